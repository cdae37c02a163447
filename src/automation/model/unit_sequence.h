// A story's units in chunks of a few hundred, each chunk knowing its length in positions and how
// many rows and tables of the story's top level end or start in it. Finding a position, a unit,
// the n-th top-level row or the n-th top-level table costs a binary search over the chunks' sums
// plus a short walk; the sums are refreshed lazily, from the first changed chunk on and only as far
// as a lookup needs, so an edit followed by a lookup near it costs what lies between them. Inserting
// or removing units anywhere moves at most one chunk's pointers. The sequence knows nothing of
// undo, live spans or tables beyond those counts: Story builds them on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "automation/model/para.h"

namespace kestrane::word::model {

struct Location {
  std::size_t index = 0;  // unit
  long offset = 0;        // within the unit; == text.size() on the mark
  long unitStart = 0;
};

class UnitSequence {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t Count() const { return count_; }
  long Length() const { return length_; }  // positions, marks included

  const Para& At(std::size_t index) const {
    const auto [c, s] = Find(index);
    return *chunks_[c].units[s];
  }
  long StartOf(std::size_t index) const;
  // The unit holding pos, which must lie in [0, Length()); unitLength receives that unit's length.
  Location Locate(long pos, long& unitLength) const;

  // Changes the unit at index through edit(Para&); the sums follow its new length and counts.
  template <typename Edit>
  void Modify(std::size_t index, Edit&& edit);
  // Puts unit in the place of the one at index and hands back the one it replaced.
  Para Replace(std::size_t index, Para&& unit);
  // Inserts units before the unit at `at` (at the end for at >= Count()).
  void Insert(std::size_t at, std::vector<std::unique_ptr<Para>>&& units);
  void Insert(std::size_t at, std::vector<Para>&& units);
  // Removes units [first, first + count); moved into out, in order, when it is given.
  void Erase(std::size_t first, std::size_t count, std::vector<Para>* out = nullptr);

  // The story's top level: a row end of a table at depth 1, the first unit of such a table.
  static std::size_t TopRow(const Para& p) { return p.mark == Mark::RowEnd && p.depth == 1 ? 1 : 0; }
  static std::size_t TopTable(const Para& p) { return p.depth >= 1 && p.tableStarts > p.depth - 1 ? 1 : 0; }
  // Top-level row ends, or table starts, before the unit at index.
  std::size_t TopRowsBefore(std::size_t index) const;
  std::size_t TopTablesBefore(std::size_t index) const;
  // The unit ending the n-th (1-based) top-level row, or starting the n-th top-level table;
  // kNone when there are fewer.
  std::size_t TopRowEnd(std::size_t n) const;
  std::size_t TopTableStart(std::size_t n) const;
  std::size_t TopTableCount() const;

 private:
  struct Chunk {
    std::vector<std::unique_ptr<Para>> units;
    long length = 0;
    std::size_t rows = 0;    // row ends of top-level tables
    std::size_t tables = 0;  // starts of top-level tables
  };

  // Chunk and slot of a unit. Walks over the units ask for the chunk of the last lookup again and
  // again: that one is answered here, the rest out of line.
  std::pair<std::size_t, std::size_t> Find(std::size_t index) const {
    const std::size_t c = lastChunk_;
    if (c < validFrom_ && c < chunks_.size() && index >= chunkFirst_[c] &&
        index < chunkFirst_[c] + chunks_[c].units.size())
      return {c, index - chunkFirst_[c]};
    return FindElsewhere(index);
  }
  std::pair<std::size_t, std::size_t> FindElsewhere(std::size_t index) const;
  void Extend(std::size_t chunk) const;
  void Changed(std::size_t chunk) { validFrom_ = std::min(validFrom_, chunk + 1); }
  void Resize();
  // Index of the unit that brings a per-unit count (rows, tables) up to n; kNone when none does.
  std::size_t NthCounted(std::size_t n, std::vector<std::size_t> UnitSequence::*sums,
                         std::size_t Chunk::*perChunk, std::size_t (*counts)(const Para&)) const;

  std::vector<Chunk> chunks_;
  std::size_t count_ = 0;
  long length_ = 0;
  mutable std::vector<std::size_t> chunkFirst_;   // index of each chunk's first unit
  mutable std::vector<long> chunkStart_;          // position of each chunk's first unit
  mutable std::vector<std::size_t> chunkRows_;    // top-level rows before each chunk
  mutable std::vector<std::size_t> chunkTables_;  // top-level tables before each chunk
  mutable std::size_t validFrom_ = 0;             // chunks before this have valid sums
  mutable std::size_t lastChunk_ = 0;             // the chunk Find found last
};

template <typename Edit>
void UnitSequence::Modify(std::size_t index, Edit&& edit) {
  const auto [c, s] = Find(index);
  Chunk& ch = chunks_[c];
  Para& p = *ch.units[s];
  const long length = p.Length();
  const std::size_t rows = TopRow(p), tables = TopTable(p);
  edit(p);
  ch.length += p.Length() - length;
  length_ += p.Length() - length;
  ch.rows += TopRow(p) - rows;
  ch.tables += TopTable(p) - tables;
  Changed(c);
}

}  // namespace kestrane::word::model
