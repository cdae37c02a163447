// The chunked sequence of a story's units (see unit_sequence.h): chunk sums brought up to date on
// demand, lookups by index, position and per-chunk count, and insertion that splits a chunk grown
// too large.
#include "automation/model/unit_sequence.h"

#include <algorithm>
#include <iterator>

namespace kestrane::word::model {

namespace {

// Insert splits a chunk only when it holds more units than this, into pieces of half the size: 128
// units stay together, while 129 become 64, 64 and 1.
constexpr std::size_t kChunkMax = 128;

}  // namespace

// Each entry is the total over the chunks before it, so it builds on its predecessor and the
// entries must be filled in order. Chunk lengths of 10, 4 and 7 give starts of 0, 10 and 14.
void UnitSequence::Extend(std::size_t c) const {
  // Entries before validFrom_ are right; edits only ever lower it.
  for (std::size_t k = validFrom_; k <= c && k < chunks_.size(); ++k) {
    if (k == 0) {
      chunkFirst_[0] = 0;
      chunkStart_[0] = 0;
      chunkRows_[0] = 0;
      chunkTables_[0] = 0;
    } else {
      chunkFirst_[k] = chunkFirst_[k - 1] + chunks_[k - 1].units.size();
      chunkStart_[k] = chunkStart_[k - 1] + chunks_[k - 1].length;
      chunkRows_[k] = chunkRows_[k - 1] + chunks_[k - 1].rows;
      chunkTables_[k] = chunkTables_[k - 1] + chunks_[k - 1].tables;
    }
  }
  // The check keeps a call for an already valid chunk from lowering the mark and discarding good
  // sums.
  if (validFrom_ <= c) validFrom_ = std::min(c + 1, chunks_.size());
}

// Keeps one sum per chunk in each array. Added entries mean nothing until Extend fills them, so
// callers lower validFrom_ first.
void UnitSequence::Resize() {
  chunkFirst_.resize(chunks_.size());
  chunkStart_.resize(chunks_.size());
  chunkRows_.resize(chunks_.size());
  chunkTables_.resize(chunks_.size());
}

// Finds the chunk and slot of a unit, by binary search where the sums are valid and otherwise by
// extending them chunk by chunk. It needs at least one chunk; an index equal to the unit count
// gives the slot just past the last unit.
std::pair<std::size_t, std::size_t> UnitSequence::FindElsewhere(std::size_t index) const {
  std::size_t c;
  if (validFrom_ > 0 && index < chunkFirst_[validFrom_ - 1] + chunks_[validFrom_ - 1].units.size()) {
    // The first chunk starting beyond index follows the one sought: with starts 0, 64 and 128,
    // index 64 stops at 128 and yields chunk 1.
    auto it = std::upper_bound(chunkFirst_.begin(), chunkFirst_.begin() + validFrom_, index);
    c = static_cast<std::size_t>(it - chunkFirst_.begin()) - 1;
  } else {
    c = validFrom_ == 0 ? 0 : validFrom_ - 1;
    Extend(c);
    while (c + 1 < chunks_.size() && index >= chunkFirst_[c] + chunks_[c].units.size()) Extend(++c);
  }
  lastChunk_ = c;
  return {c, index - chunkFirst_[c]};
}

long UnitSequence::StartOf(std::size_t index) const {
  auto [c, s] = Find(index);
  long pos = chunkStart_[c];
  for (std::size_t i = 0; i < s; ++i) pos += chunks_[c].units[i]->Length();
  return pos;
}

// Searches the chunks by position as FindElsewhere does by index, then walks the units of the one
// found.
Location UnitSequence::Locate(long pos, long& unitLength) const {
  std::size_t c;
  if (validFrom_ > 0 && pos < chunkStart_[validFrom_ - 1] + chunks_[validFrom_ - 1].length) {
    auto it = std::upper_bound(chunkStart_.begin(), chunkStart_.begin() + validFrom_, pos);
    c = static_cast<std::size_t>(it - chunkStart_.begin()) - 1;
  } else {
    c = validFrom_ == 0 ? 0 : validFrom_ - 1;
    Extend(c);
    while (c + 1 < chunks_.size() && pos >= chunkStart_[c] + chunks_[c].length) Extend(++c);
  }
  // Empty chunks never remain, so the walk below ends inside chunk c.
  long start = chunkStart_[c];
  const auto& units = chunks_[c].units;
  for (std::size_t s = 0; s < units.size(); ++s) {
    const long l = units[s]->Length();
    if (pos < start + l) {
      unitLength = l;
      return Location{chunkFirst_[c] + s, pos - start, start};
    }
    start += l;
  }
  // A position at or past the end yields the last character of the last unit, with a length of 0
  // to tell it apart. Here start is already the end of that unit, so its length is taken off
  // again.
  unitLength = 0;
  return Location{chunkFirst_[c] + units.size() - 1, units.back()->Length() - 1,
                  start - units.back()->Length()};
}

// The number of units stays the same, so only lengths and table counts change. The differences
// must be taken before the moves below, while both units still have their content.
Para UnitSequence::Replace(std::size_t index, Para&& unit) {
  auto [c, s] = Find(index);
  Chunk& ch = chunks_[c];
  Para& old = *ch.units[s];
  ch.length += unit.Length() - old.Length();
  ch.rows += TopRow(unit);
  ch.rows -= TopRow(old);
  ch.tables += TopTable(unit);
  ch.tables -= TopTable(old);
  length_ += unit.Length() - old.Length();
  Para replaced = std::move(old);
  old = std::move(unit);
  Changed(c);
  return replaced;
}

// Works one chunk at a time, with first unchanged because later units slide down to it. Removing
// 10 units from index 60 of a 64-unit chunk takes 4 there and 6 from the next.
void UnitSequence::Erase(std::size_t first, std::size_t count, std::vector<Para>* out) {
  while (count > 0) {
    auto [c, s] = Find(first);
    Chunk& ch = chunks_[c];
    std::size_t n = std::min(count, ch.units.size() - s);
    for (std::size_t i = s; i < s + n; ++i) {
      ch.length -= ch.units[i]->Length();
      ch.rows -= TopRow(*ch.units[i]);
      ch.tables -= TopTable(*ch.units[i]);
      length_ -= ch.units[i]->Length();
      if (out) out->push_back(std::move(*ch.units[i]));
    }
    ch.units.erase(ch.units.begin() + s, ch.units.begin() + s + n);
    count -= n;
    count_ -= n;
    // Locate relies on every chunk having a unit, so an emptied one goes at once.
    if (ch.units.empty()) chunks_.erase(chunks_.begin() + c);
    // Must precede the next Find, which would otherwise search outdated sums; it also keeps the
    // mark within the shortened arrays.
    validFrom_ = std::min(validFrom_, c);
    Resize();
  }
}

// Gives each unit its own allocation, so that later shifts within a chunk move pointers rather
// than paragraphs.
void UnitSequence::Insert(std::size_t at, std::vector<Para>&& units) {
  std::vector<std::unique_ptr<Para>> fresh;
  fresh.reserve(units.size());
  for (Para& p : units) fresh.push_back(std::make_unique<Para>(std::move(p)));
  Insert(at, std::move(fresh));
}

void UnitSequence::Insert(std::size_t at, std::vector<std::unique_ptr<Para>>&& fresh) {
  if (fresh.empty()) return;
  std::size_t c, s;
  if (chunks_.empty()) {
    chunks_.emplace_back();
    c = 0;
    s = 0;
  } else if (at >= count_) {
    // Any index at or past the end appends to the last chunk.
    c = chunks_.size() - 1;
    s = chunks_[c].units.size();
  } else {
    std::tie(c, s) = Find(at);
  }
  Chunk& ch = chunks_[c];
  for (const auto& p : fresh) {
    ch.length += p->Length();
    ch.rows += TopRow(*p);
    ch.tables += TopTable(*p);
    length_ += p->Length();
  }
  ch.units.insert(ch.units.begin() + s, std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
  count_ += fresh.size();
  validFrom_ = std::min(validFrom_, c);
  // Split an oversized chunk so an insertion never moves more than a chunk's pointers.
  if (chunks_[c].units.size() > kChunkMax) {
    // The pieces' totals are counted afresh, since those of the old chunk cover all its units
    // together.
    auto src = std::move(chunks_[c].units);
    std::vector<Chunk> pieces;
    for (std::size_t from = 0; from < src.size(); from += kChunkMax / 2) {
      Chunk piece;
      std::size_t to = std::min(src.size(), from + kChunkMax / 2);
      piece.units.assign(std::make_move_iterator(src.begin() + from),
                         std::make_move_iterator(src.begin() + to));
      for (auto& u : piece.units) {
        piece.length += u->Length();
        piece.rows += TopRow(*u);
        piece.tables += TopTable(*u);
      }
      pieces.push_back(std::move(piece));
    }
    chunks_[c] = std::move(pieces.front());
    // This can reallocate chunks_, so the reference ch must not be used afterwards.
    chunks_.insert(chunks_.begin() + c + 1, std::make_move_iterator(pieces.begin() + 1),
                   std::make_move_iterator(pieces.end()));
  }
  Resize();
}

// The unit at index is not counted itself, which is why RowNumber adds one to the difference of
// two such counts.
std::size_t UnitSequence::TopRowsBefore(std::size_t index) const {
  auto [c, slot] = Find(index);
  std::size_t rows = chunkRows_[c];
  for (std::size_t k = 0; k < slot; ++k) rows += TopRow(*chunks_[c].units[k]);
  return rows;
}

std::size_t UnitSequence::TopTablesBefore(std::size_t index) const {
  auto [c, slot] = Find(index);
  std::size_t tables = chunkTables_[c];
  for (std::size_t k = 0; k < slot; ++k) tables += TopTable(*chunks_[c].units[k]);
  return tables;
}

// Here n counts from one through the whole story, not within a table: with 7 rows before a table,
// its second row is number 9.
std::size_t UnitSequence::TopRowEnd(std::size_t n) const {
  return NthCounted(n, &UnitSequence::chunkRows_, &Chunk::rows, TopRow);
}

std::size_t UnitSequence::TopTableStart(std::size_t n) const {
  return NthCounted(n, &UnitSequence::chunkTables_, &Chunk::tables, TopTable);
}

std::size_t UnitSequence::TopTableCount() const {
  if (chunks_.empty()) return 0;
  Extend(chunks_.size() - 1);
  return chunkTables_.back() + chunks_.back().tables;
}

// Finds the unit at which the running count reaches n, or kNone if there are fewer. The arguments
// sums, perChunk and counts must all describe the same kind of unit.
std::size_t UnitSequence::NthCounted(std::size_t n, std::vector<std::size_t> UnitSequence::*sums,
                                     std::size_t Chunk::*perChunk, std::size_t (*counts)(const Para&)) const {
  if (n == 0 || chunks_.empty()) return kNone;
  // The sums before each chunk are brought up to date only as far as the unit sought.
  const std::vector<std::size_t>& before = this->*sums;
  std::size_t c;
  if (validFrom_ > 0 && n <= before[validFrom_ - 1] + chunks_[validFrom_ - 1].*perChunk) {
    // Takes the last chunk with fewer than n before it. With sums 0, 3, 3 and 8, n = 3 gives chunk
    // 0 and n = 4 gives chunk 2, passing over chunk 1, which has none. As n is at least 1 and the
    // first sum is 0, the subtraction cannot go below zero.
    auto it = std::lower_bound(before.begin(), before.begin() + validFrom_, n);
    c = static_cast<std::size_t>(it - before.begin()) - 1;
  } else {
    c = validFrom_ == 0 ? 0 : validFrom_ - 1;
    Extend(c);
    while (c + 1 < chunks_.size() && before[c] + chunks_[c].*perChunk < n) Extend(++c);
  }
  std::size_t seen = before[c];
  const auto& units = chunks_[c].units;
  for (std::size_t k = 0; k < units.size(); ++k) {
    seen += counts(*units[k]);
    if (seen == n) return chunkFirst_[c] + k;
  }
  return kNone;
}

}  // namespace kestrane::word::model
