// Table navigation over a story's flat units: the cell, row and table around a unit at a depth
// (a walk to the block's ends), row numbers and counts (for top-level tables through the
// sequence's per-chunk counts, without walking the table), the top-level tables themselves, and
// empty copies of a row.
#include "automation/model/story.h"

namespace kestrane::word::model {

// ---- table structure ----

// The units around `unit` that belong to one block of the table at `depth`: backwards up to the
// table's start or the unit after one that ends a block, forwards up to the first unit that ends
// one or the table's end. For a cell a block ends at its cell or row mark, for a row at its row
// mark; for the whole table nothing ends one before the table does.
template <typename EndsBlock>
bool Story::BlockBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last,
                        EndsBlock endsBlock) const {
  if (depth <= 0 || At(unit).depth < depth) return false;
  auto startsTable = [depth](const Para& p) { return p.tableStarts > p.depth - depth; };
  std::size_t i = unit;
  while (i > 0 && !startsTable(At(i))) {
    const Para& prev = At(i - 1);
    if (prev.depth < depth || endsBlock(prev)) break;
    --i;
  }
  first = i;
  std::size_t j = unit;
  while (j + 1 < Count() && !endsBlock(At(j))) {
    const Para& next = At(j + 1);
    if (next.depth < depth || startsTable(next)) break;
    ++j;
  }
  last = j;
  return true;
}

bool Story::CellBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const {
  return BlockBounds(unit, depth, first, last,
                     [depth](const Para& p) { return p.depth == depth && p.mark != Mark::Paragraph; });
}

bool Story::RowBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const {
  return BlockBounds(unit, depth, first, last,
                     [depth](const Para& p) { return p.depth == depth && p.mark == Mark::RowEnd; });
}

bool Story::TableBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const {
  return BlockBounds(unit, depth, first, last, [](const Para&) { return false; });
}

std::size_t Story::TableFirst(std::size_t unit, int depth) const {
  std::size_t i = unit;
  while (i > 0) {
    const Para& cur = At(i);
    if (cur.tableStarts > cur.depth - depth) break;
    if (At(i - 1).depth < depth) break;
    --i;
  }
  return i;
}

long Story::RowNumber(std::size_t unit, int depth) const {
  if (depth <= 0 || At(unit).depth < depth) return -1;
  std::size_t first = TableFirst(unit, depth);
  if (depth == 1) return static_cast<long>(units_.TopRowsBefore(unit) - units_.TopRowsBefore(first)) + 1;
  long row = 1;
  for (std::size_t i = first; i < unit; ++i) {
    const Para& p = At(i);
    if (p.depth == depth && p.mark == Mark::RowEnd) ++row;
  }
  return row;
}

// ---- rows ----

bool Story::RowByNumber(std::size_t tableFirst, int depth, long row, std::size_t& first,
                        std::size_t& last) const {
  if (row < 1 || At(tableFirst).depth < depth) return false;
  std::size_t tf = TableFirst(tableFirst, depth);
  if (depth == 1) {
    std::size_t before = units_.TopRowsBefore(tf);
    std::size_t end = units_.TopRowEnd(before + static_cast<std::size_t>(row));
    if (end == static_cast<std::size_t>(-1) || !RowBounds(end, depth, first, last)) return false;
    // The row must still belong to this table, not to one after it: no table starts after
    // this one's first unit up to the row's (counted per chunk, not walked).
    return units_.TopTablesBefore(first + 1) == units_.TopTablesBefore(tf + 1);
  }
  std::size_t tl;
  TableBounds(tableFirst, depth, tf, tl);
  long n = 0;
  for (std::size_t i = tf; i <= tl; ++i) {
    const Para& p = At(i);
    if (p.depth == depth && p.mark == Mark::RowEnd && ++n == row) return RowBounds(i, depth, first, last);
  }
  return false;
}

long Story::RowCount(std::size_t tableFirst, int depth) const {
  std::size_t tf, tl;
  if (!TableBounds(tableFirst, depth, tf, tl)) return 0;
  if (depth == 1)
    return static_cast<long>(units_.TopRowsBefore(tl) + UnitSequence::TopRow(At(tl)) - units_.TopRowsBefore(tf));
  long n = 0;
  for (std::size_t i = tf; i <= tl; ++i)
    if (At(i).depth == depth && At(i).mark == Mark::RowEnd) ++n;
  return n;
}

std::vector<Para> Story::EmptyRowCopy(std::size_t rowFirst, std::size_t rowLast) const {
  // The copy keeps the row's, cells' and paragraphs' properties and the first character's
  // formatting of each cell; its cells are empty (one paragraph each).
  const Para& head = At(rowFirst);
  int depth = head.mark == Mark::RowEnd ? head.depth : At(rowLast).depth;
  std::vector<Para> row;
  std::uint32_t firstRun = 0;
  bool cellStart = true;
  for (std::size_t i = rowFirst; i <= rowLast; ++i) {
    const Para& p = At(i);
    if (p.depth != depth) continue;  // nested tables are not copied
    if (cellStart) firstRun = p.runs.empty() ? p.typingRun : p.runs.front();
    cellStart = p.mark != Mark::Paragraph;
    if (p.mark == Mark::CellEnd) {
      Para cell;
      cell.typingRun = firstRun;
      cell.props = p.props;
      cell.cellProps = p.cellProps;
      cell.mark = Mark::CellEnd;
      cell.depth = p.depth;
      row.push_back(std::move(cell));
    } else if (p.mark == Mark::RowEnd) {
      Para end;
      end.cellProps = p.cellProps;
      end.tableProps = p.tableProps;
      end.mark = Mark::RowEnd;
      end.depth = p.depth;
      row.push_back(std::move(end));
    }
  }
  return row;
}

std::size_t Story::InsertEmptyRow(std::size_t rowFirst, std::size_t rowLast, std::size_t at) {
  InsertUnitCopies(at, EmptyRowCopy(rowFirst, rowLast));
  return at;
}

// ---- top-level tables ----

std::size_t Story::TopTableCount() const { return units_.TopTableCount(); }

std::size_t Story::TopTableStart(std::size_t n) const { return units_.TopTableStart(n); }

}  // namespace kestrane::word::model
