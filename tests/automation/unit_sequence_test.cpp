// The chunked sequence of a story's units against a plain vector of the same units: lookups by
// index, position and top-level row or table after every kind of change, with enough units to
// split chunks and lookups that come before, after and far from the last change (the sums are
// refreshed lazily, so a stale one shows only there).
#include "automation/model/unit_sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrane::word::model {
namespace {

// A unit of `chars` characters; kind 0: a paragraph, 1: a top-level row end, 2: the first unit of
// a top-level table, 3: a row end of a nested table.
Para Unit(std::size_t chars, int kind = 0) {
  Para p;
  p.text.assign(chars, u'x');
  p.runs.assign(chars, 1);
  if (kind == 1) p.mark = Mark::RowEnd, p.depth = 1;
  if (kind == 2) p.mark = Mark::CellEnd, p.depth = 1, p.tableStarts = 1;
  if (kind == 3) p.mark = Mark::RowEnd, p.depth = 2;
  return p;
}

// Checks every lookup of the sequence against the reference.
void ExpectSame(const UnitSequence& seq, const std::vector<Para>& ref) {
  ASSERT_EQ(seq.Count(), ref.size());
  long pos = 0;
  std::size_t rows = 0, tables = 0;
  std::vector<std::size_t> rowEnds, tableStarts;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(seq.At(i).text.size(), ref[i].text.size()) << "unit " << i;
    ASSERT_EQ(seq.At(i).mark, ref[i].mark) << "unit " << i;
    ASSERT_EQ(seq.StartOf(i), pos) << "unit " << i;
    ASSERT_EQ(seq.TopRowsBefore(i), rows) << "unit " << i;
    ASSERT_EQ(seq.TopTablesBefore(i), tables) << "unit " << i;
    for (long k = 0; k < ref[i].Length(); ++k) {
      long length = -1;
      const Location loc = seq.Locate(pos + k, length);
      ASSERT_EQ(loc.index, i) << "position " << pos + k;
      ASSERT_EQ(loc.offset, k) << "position " << pos + k;
      ASSERT_EQ(loc.unitStart, pos) << "position " << pos + k;
      ASSERT_EQ(length, ref[i].Length()) << "position " << pos + k;
    }
    pos += ref[i].Length();
    if (UnitSequence::TopRow(ref[i])) rowEnds.push_back(i), ++rows;
    if (UnitSequence::TopTable(ref[i])) tableStarts.push_back(i), ++tables;
  }
  ASSERT_EQ(seq.Length(), pos);
  ASSERT_EQ(seq.TopTableCount(), tables);
  for (std::size_t n = 1; n <= rowEnds.size(); ++n) ASSERT_EQ(seq.TopRowEnd(n), rowEnds[n - 1]) << "row " << n;
  for (std::size_t n = 1; n <= tableStarts.size(); ++n)
    ASSERT_EQ(seq.TopTableStart(n), tableStarts[n - 1]) << "table " << n;
  EXPECT_EQ(seq.TopRowEnd(0), UnitSequence::kNone);
  EXPECT_EQ(seq.TopRowEnd(rowEnds.size() + 1), UnitSequence::kNone);
  EXPECT_EQ(seq.TopTableStart(tableStarts.size() + 1), UnitSequence::kNone);
}

TEST(UnitSequence, LookupsFollowEveryKindOfChange) {
  std::mt19937 random(7);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  UnitSequence seq;
  std::vector<Para> ref;
  ExpectSame(seq, ref);
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Half the changes insert, so the sequence grows to some thousand units (a few dozen chunks).
    const std::size_t op = ref.size() < 50 ? 0 : below(6);
    if (op <= 2) {  // insert a few units anywhere, the end included
      const std::size_t at = below(ref.size() + 1);
      std::vector<Para> units, copy;
      for (std::size_t k = below(40) + 1; k > 0; --k) units.push_back(Unit(below(6), static_cast<int>(below(4))));
      copy = units;
      seq.Insert(at, std::move(units));
      ref.insert(ref.begin() + static_cast<long>(at), copy.begin(), copy.end());
    } else if (op == 3) {  // erase a stretch, possibly across chunks
      const std::size_t first = below(ref.size());
      const std::size_t count = std::min(ref.size() - first, below(60) + 1);
      std::vector<Para> out;
      seq.Erase(first, count, &out);
      ASSERT_EQ(out.size(), count);
      for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(out[k].Length(), ref[first + k].Length());
      ref.erase(ref.begin() + static_cast<long>(first), ref.begin() + static_cast<long>(first + count));
    } else if (op == 4) {  // replace one unit, its kind and length changing
      const std::size_t at = below(ref.size());
      Para unit = Unit(below(9), static_cast<int>(below(4)));
      ref[at] = unit;
      seq.Replace(at, std::move(unit));
    } else {  // change one in place
      const std::size_t at = below(ref.size());
      const std::size_t chars = below(9);
      const bool rowEnd = below(2) == 0;
      auto edit = [&](Para& p) {
        p.text.assign(chars, u'y');
        p.runs.assign(chars, 2);
        p.mark = rowEnd ? Mark::RowEnd : Mark::Paragraph;
        p.depth = rowEnd ? 1 : 0;
        p.tableStarts = 0;
      };
      edit(ref[at]);
      seq.Modify(at, edit);
    }
    // The sums are checked at a random unit first, then everywhere.
    if (!ref.empty()) {
      const std::size_t probe = below(ref.size());
      long start = 0;
      for (std::size_t i = 0; i < probe; ++i) start += ref[i].Length();
      ASSERT_EQ(seq.StartOf(probe), start);
    }
    if (step % 20 == 0 || step == 399) ExpectSame(seq, ref);
    if (HasFatalFailure()) return;
  }
}

TEST(UnitSequence, ErasingEverythingLeavesAnEmptySequenceThatTakesUnitsAgain) {
  UnitSequence seq;
  std::vector<Para> units;
  for (int i = 0; i < 300; ++i) units.push_back(Unit(2, i % 3 == 0 ? 1 : 0));
  seq.Insert(0, std::move(units));
  seq.Erase(0, 300);
  ExpectSame(seq, {});
  std::vector<Para> again;
  again.push_back(Unit(3, 2));
  again.push_back(Unit(0, 1));
  seq.Insert(5, std::move(again));  // past the end: appended
  ExpectSame(seq, {Unit(3, 2), Unit(0, 1)});
}

}  // namespace
}  // namespace kestrane::word::model
