// Tables, rows, cells and columns over the flat model: a table is found from a live position at
// its start, rows by number through the model's per-chunk row counts, cells by walking one row.
// Row operations (Rows.Add, InsertRows, MoveRight(wdCell) past the last cell, deleting whole rows)
// insert or remove the row's units only, so filling a long table row by row stays linear.
#include <algorithm>
#include <cmath>

#include "automation/om/page_setup.h"
#include "automation/om/state.h"
#include "automation/ooxml/table_format.h"

namespace kestrane::word {

using detail::DocState;
using detail::RangeState;
using detail::TableRef;
using model::Mark;
using model::Para;
using model::Story;

namespace {

[[noreturn]] void NoMember() { throw Exception("The requested member of the collection does not exist"); }

// Turns a table reference into its live anchor for the helpers below. A null reference or one
// without an anchor raises here, and Doc() is called with its result dropped, before the caller
// touches the story.
RangeState& AnchorOf(const std::shared_ptr<TableRef>& t) {
  if (!t || !t->anchor) throw Exception("The object is not connected: empty table reference");
  t->anchor->Doc();
  return *t->anchor;
}

// The counterpart of AnchorOf that answers instead of raising. The document and the application
// are held weakly, so each is locked before its alive flag is read, and a lost lock counts as
// dead.
bool Dead(const std::shared_ptr<TableRef>& t) {
  if (!t || !t->anchor || !t->anchor->span.story) return true;
  auto d = t->anchor->doc.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

Story& StoryOf(const std::shared_ptr<TableRef>& t) { return AnchorOf(t).Story(); }

// The table's first unit; raises when the table is gone.
std::size_t TableFirst(const std::shared_ptr<TableRef>& t) {
  Story& s = StoryOf(t);
  // The unit is looked up again from the live position on each call, because inserting or deleting
  // units elsewhere makes a remembered index stale.
  std::size_t u = s.Locate(t->anchor->Start()).index;
  // A position that now lies at a smaller depth than the table had is no longer inside it. For
  // example, a nested table of depth 2 whose anchor now falls on a unit of depth 1 is reported as
  // deleted.
  if (s.At(u).depth < t->depth) throw Exception("The object has been deleted: the table is gone");
  return s.TableFirst(u, t->depth);
}

// Anchors the reference with an empty range at the first unit's start. Row, last row and cell keep
// their defaults; Derived fills them in for rows, cells and columns.
std::shared_ptr<TableRef> MakeTable(const std::shared_ptr<DocState>& doc, Story* story,
                                    std::size_t firstUnit, int depth) {
  auto t = std::make_shared<TableRef>();
  long pos = story->StartOf(firstUnit);
  t->anchor = RangeState::Make(doc, story, pos, pos);
  t->depth = depth;
  return t;
}

// Makes a narrower or wider reference from an existing one. The anchor pointer is copied, so all
// references derived from one table share one anchor. Row 0 stands for the whole table, which is
// why Rows tests lastRow > 0 before treating itself as a span.
std::shared_ptr<TableRef> Derived(const std::shared_ptr<TableRef>& t, long row, long cell) {
  auto r = std::make_shared<TableRef>(*t);
  r->row = row;
  r->lastRow = row;
  r->cell = cell;
  r->columns = false;
  return r;
}

// Resolves a row number to its inclusive unit range, raising when there is no such row. Row and
// cell objects hold numbers, not units, so each operation comes through here again and an object
// names whatever row has that number now.
void RowUnits(const std::shared_ptr<TableRef>& t, long row, std::size_t& first, std::size_t& last) {
  Story& s = StoryOf(t);
  if (!s.RowByNumber(TableFirst(t), t->depth, row, first, last)) NoMember();
}

// Cell `cell` (1-based) of the row [rowFirst, rowLast]: its units [first, last].
bool CellUnits(const Story& s, std::size_t rowFirst, std::size_t rowLast, int depth, long cell,
               std::size_t& first, std::size_t& last) {
  // With row units of depth 2, 2 (row end), 1, 1 and 1 (row end) at indexes 0 to 4 and a table
  // depth of 1, cell 1 is units 0 to 2 and cell 2 is unit 3. A cell number below 1 matches
  // nothing, since n is at least 1 when compared.
  long n = 0;
  std::size_t start = rowFirst;
  for (std::size_t i = rowFirst; i <= rowLast; ++i) {
    const Para& p = s.At(i);
    // Units of a nested table are deeper, so their cell ends are not counted, yet they stay within
    // the cell that holds them.
    if (p.depth == depth && p.mark == Mark::CellEnd) {
      if (++n == cell) {
        first = start;
        last = i;
        return true;
      }
      start = i + 1;
    }
  }
  return false;
}

// Row ends and deeper cells are passed over, so the range may also cover several rows;
// Cells::Count relies on that.
long CellCount(const Story& s, std::size_t rowFirst, std::size_t rowLast, int depth) {
  long n = 0;
  for (std::size_t i = rowFirst; i <= rowLast; ++i)
    if (s.At(i).depth == depth && s.At(i).mark == Mark::CellEnd) ++n;
  return n;
}

// The position just past the unit's mark, as Length counts the mark too. The mark itself is at
// EndOf - 1.
long EndOf(const Story& s, std::size_t unit) { return s.StartOf(unit) + s.At(unit).Length(); }

// Moves the one selection of the document's window; the Select methods and Tables::Add end here.
void SelectSpan(RangeState& anchor, long start, long end) {
  auto doc = anchor.Doc();
  auto& w = *doc->window;
  // The view is switched only for the main text; for a span in another story it is left as it is.
  if (anchor.span.story == doc->doc->Main()) w.seekView = wdSeekMainDocument;
  w.selection->MoveTo(anchor.span.story, start, end);
  w.selection->activeEnd = true;
}

Range SpanRange(RangeState& anchor, long start, long end) {
  return Range(RangeState::Make(anchor.Doc(), anchor.span.story, start, end));
}

// Where a selection or range stands in tables: the unit at its start and its depth.
struct Place {
  Story* story;
  std::size_t unit;
  int depth;
};

// A depth of 0 means that the start is outside any table. Some callers drop the result and call
// this only so that an empty reference raises at once.
Place PlaceOf(const std::shared_ptr<RangeState>& r) {
  if (!r) throw Exception("The object is not connected: empty range reference");
  Story& s = r->Story();
  std::size_t u = s.Locate(r->Start()).index;
  return Place{&s, u, s.At(u).depth};
}

// Top-level tables of a story: the first unit of the index-th one (1-based).
bool StoryTable(const Story& s, long index, std::size_t& first) {
  // Checked before the cast, since a negative index would turn into a huge unsigned number.
  if (index < 1) return false;
  first = s.TopTableStart(static_cast<std::size_t>(index));
  return first != static_cast<std::size_t>(-1);
}

long StoryTableCount(const Story& s) { return static_cast<long>(s.TopTableCount()); }

}  // namespace

// ---- collections reached from documents, selections and ranges ----

Tables Document::Tables() const {
  if (!state_) throw Exception("The object is not connected: empty document reference");
  state_->Check();
  model::Story* main = state_->doc->Main();
  // The range only carries the document and story. With storyTables set, Count and Item work over
  // the whole story and ignore the 0, 0 position.
  auto r = RangeState::Make(state_, main, 0, 0);
  r->storyTables = true;
  return word::Tables(r);
}

Tables Range::Tables() const {
  // The collection shares the range's own state, so it follows the range when that moves. The
  // word:: qualifier below is needed because inside the class the name Tables means this method.
  PlaceOf(state_);
  return word::Tables(state_);
}

Tables Selection::Tables() const {
  PlaceOf(state_);
  return word::Tables(state_);
}

namespace {

// The rows a selection or range touches in its innermost table at its start.
std::shared_ptr<TableRef> TouchedRows(const std::shared_ptr<RangeState>& r) {
  // The start decides the table and its level. With the start in a nested table, the rows are
  // those of the nested table and not of the one around it.
  Place p = PlaceOf(r);
  if (p.depth == 0) throw Exception("This command is not available: the selection is not in a table");
  Story& s = *p.story;
  std::size_t first = s.TableFirst(p.unit, p.depth);
  auto t = MakeTable(r->Doc(), &s, first, p.depth);
  t->row = s.RowNumber(p.unit, p.depth);
  // End is exclusive, so the last position covered is End - 1. The maximum keeps an empty range on
  // its own start: 10 to 10 gives 10 and not 9, while 10 to 25 gives 24.
  long endPos = std::max(r->Start(), r->End() - 1);
  std::size_t endUnit = s.Locate(endPos).index;
  t->lastRow = t->row;
  // The end counts only if it lies in the same table at this level. The depth is tested first
  // because TableFirst is asked for a level the unit must have. An end inside a deeper table still
  // passes and yields the row of the outer one.
  if (s.At(endUnit).depth >= p.depth && s.TableFirst(endUnit, p.depth) == first)
    t->lastRow = std::max(t->row, s.RowNumber(endUnit, p.depth));
  return t;
}

}  // namespace

Cells Range::Cells() const { return word::Cells(TouchedRows(state_)); }
Cells Selection::Cells() const { return word::Cells(TouchedRows(state_)); }
Rows Range::Rows() const { return word::Rows(TouchedRows(state_)); }
Rows Selection::Rows() const { return word::Rows(TouchedRows(state_)); }

// ---- Tables ----

namespace {

// The same all-ones value that StoryTable compares TopTableStart with.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The first unit of the index-th table of the span's nested level that begins in the span (kNone
// when there are fewer; index 0 counts them all into n). A unit begins tables of the levels
// (depth - tableStarts, depth].
std::size_t NestedTable(RangeState& span, long index, long& n) {
  Story& s = span.Story();
  int level = span.nestedLevel;
  std::size_t first = s.Locate(span.Start()).index;
  // An empty span still examines the one unit it stands in.
  std::size_t last = span.End() > span.Start() ? s.Locate(span.End() - 1).index : first;
  for (std::size_t u = first; u <= last; ++u) {
    const Para& p = s.At(u);
    // At level 2, a unit of depth 3 with 2 table starts counts, as 3 - 2 = 1 is below 2: it opens
    // levels 2 and 3. With 1 start it opens level 3 only and is passed over. Since n is at least 1
    // when compared, index 0 never matches and the loop runs to the end.
    if (p.depth >= level && p.depth - p.tableStarts < level && ++n == index) return u;
  }
  return kNone;
}

}  // namespace

// Tests the same chain as Dead, but on a range state, as this collection holds a range and not a
// table reference.
bool Tables::IsDead() const {
  if (!state_ || !state_->span.story) return true;
  auto d = state_->doc.lock();
  return !d || !d->alive || !d->app.lock() || !d->app.lock()->alive;
}

// The state decides which of three collections this is: the top-level tables of a story, the
// tables one level down inside a table, or, for a plain range or selection, the tables around its
// start. In the last case there is one table per level, so the depth is the count. Item must make
// the same choice in the same order.
long Tables::Count() const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  if (state_->storyTables) return StoryTableCount(state_->Story());
  if (state_->nestedLevel > 0) {
    long n = 0;
    NestedTable(*state_, 0, n);
    return n;
  }
  return PlaceOf(state_).depth;
}

Table Tables::Item(long index) const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  Story& s = state_->Story();
  if (state_->storyTables) {
    std::size_t first;
    if (!StoryTable(s, index, first)) NoMember();
    return Table(MakeTable(state_->Doc(), &s, first, 1));
  }
  if (state_->nestedLevel > 0) {
    long n = 0;
    std::size_t first = NestedTable(*state_, index, n);
    // An index below 1 never matches in NestedTable, so both tests lead to the same error.
    if (index < 1 || first == kNone) NoMember();
    return Table(MakeTable(state_->Doc(), &s, first, state_->nestedLevel));
  }
  Place p = PlaceOf(state_);
  // Here the index is a nesting level. At depth 2, item 1 is the outer table and item 2 the
  // innermost one.
  if (index < 1 || index > p.depth) NoMember();
  return Table(MakeTable(state_->Doc(), &s, s.TableFirst(p.unit, static_cast<int>(index)),
                         static_cast<int>(index)));
}

// Replaces the range's content with an empty table and selects its start. Row and column limits
// are checked before the edit step opens, so a refused call changes nothing.
Table Tables::Add(const word::Range& range, long numRows, long numColumns) {
  if (!state_) throw Exception("The object is not connected: empty reference");
  const auto& target = range.State();
  if (!target) throw Exception("The object is not connected: empty range reference");
  if (numRows < 1 || numColumns < 1 || numRows > 32767 || numColumns > 63)
    throw Exception("Value out of range: a table has 1 to 32767 rows and 1 to 63 columns");
  auto doc = target->Doc();
  Story& s = target->Story();
  model::DocModel& m = s.Doc();
  // Measured before the deletion and the split below change the text the range stands on.
  const long textWidth = detail::TextWidthAt(*target);
  model::EditStep step(m);
  doc->doc->EnsureTableGridStyle();
  long start = target->Start();
  long end = target->End();
  if (end > start) s.Delete(start, end);
  // Split the paragraph so that the table stands on its own between the two halves.
  model::Location loc = s.Locate(start);
  const Para& here = s.At(loc.index);
  // One level below the paragraph the table lands in: 1 in body text, 2 inside a cell of a
  // top-level table. It is taken before the split, as InsertText may move the units that the
  // reference points into.
  int depth = here.depth + 1;
  if (loc.offset > 0) {
    // Only a position inside a paragraph needs the split. At offset 0 the table goes in front of
    // the paragraph as it is.
    start = s.InsertText(start, u"\r", detail::RunForInsertion(s, start, start));
    loc = s.Locate(start);
  }
  // Columns share the text width where the table stands (the cell's, else the page's) equally.
  long width = textWidth / numColumns;
  // The division drops the remainder: 9026 over 4 columns gives 2256 each and leaves 2 unused. One
  // table, one cell and one row shell are stored and shared by id among all the new units.
  std::uint32_t tableProps = m.AddBlob(ooxml::NewTableShell(numColumns, width));
  std::uint32_t cellProps = m.AddBlob(ooxml::NewCellShell(width));
  std::uint32_t rowProps = m.AddBlob(ooxml::NewRowShell());
  std::vector<Para> units;
  // Each row is numColumns cell ends followed by one row end, so 2 rows of 3 columns make 2 * (3 +
  // 1) = 8 units. The table's shell hangs on the row ends, where CellShells and Column::Width look
  // for it.
  for (long r = 0; r < numRows; ++r) {
    for (long c = 0; c < numColumns; ++c) {
      Para cell;
      cell.mark = Mark::CellEnd;
      cell.depth = static_cast<std::uint8_t>(depth);
      cell.cellProps = cellProps;
      units.push_back(std::move(cell));
    }
    Para rowEnd;
    rowEnd.mark = Mark::RowEnd;
    rowEnd.depth = static_cast<std::uint8_t>(depth);
    rowEnd.cellProps = rowProps;
    rowEnd.tableProps = tableProps;
    units.push_back(std::move(rowEnd));
  }
  // Marks where the table begins, which keeps it apart from another table of the same level
  // directly before it.
  units.front().tableStarts = 1;
  // Each new unit holds nothing but its mark, so the number of units is also the number of
  // characters inserted.
  long inserted = static_cast<long>(units.size());
  std::size_t at = loc.index;
  long pos = s.StartOf(at);
  // Replacing zero units is a plain insertion, so the table's first unit is at index `at`
  // afterwards.
  s.ReplaceUnits(at, 0, std::move(units), pos, 0, inserted);
  // The paragraph after the table starts a table no more.
  SelectSpan(*target, pos, pos);
  return Table(MakeTable(doc, &s, at, depth));
}

// ---- Table ----

bool Table::IsDead() const { return Dead(state_); }

// The lookup's result is dropped; it is there to raise when the table is gone.
Rows Table::Rows() const {
  TableFirst(state_);
  return word::Rows(Derived(state_, 0, 0));
}

Columns Table::Columns() const {
  TableFirst(state_);
  auto c = Derived(state_, 0, 0);
  c->columns = true;
  return word::Columns(c);
}

// Looks the cell up only to raise when it does not exist. The returned object keeps the two
// numbers and finds the units again at each use.
Cell Table::Cell(long row, long column) const {
  std::size_t rf, rl, cf, cl;
  RowUnits(state_, row, rf, rl);
  if (!CellUnits(StoryOf(state_), rf, rl, state_->depth, column, cf, cl)) NoMember();
  return word::Cell(Derived(state_, row, column));
}

Range Table::Range() const {
  Story& s = StoryOf(state_);
  std::size_t tf, tl;
  s.TableBounds(TableFirst(state_), state_->depth, tf, tl);
  return SpanRange(*state_->anchor, s.StartOf(tf), EndOf(s, tl));
}

// Spans the whole table and sets the level to one deeper, so that NestedTable finds the tables
// directly inside it. Tables nested deeper still are reached through those.
Tables Table::Tables() const {
  Story& s = StoryOf(state_);
  std::size_t tf, tl;
  s.TableBounds(TableFirst(state_), state_->depth, tf, tl);
  auto r = RangeState::Make(state_->anchor->Doc(), &s, s.StartOf(tf), EndOf(s, tl));
  r->nestedLevel = state_->depth + 1;
  return word::Tables(r);
}
int Table::NestingLevel() const {
  TableFirst(state_);
  return state_->depth;
}

void Table::Select() {
  Story& s = StoryOf(state_);
  std::size_t tf, tl;
  s.TableBounds(TableFirst(state_), state_->depth, tf, tl);
  SelectSpan(*state_->anchor, s.StartOf(tf), EndOf(s, tl));
}

// The bounds are inclusive, hence the + 1. The row ends go with the cells, so nothing of the table
// is left.
void Table::Delete() {
  Story& s = StoryOf(state_);
  std::size_t tf, tl;
  s.TableBounds(TableFirst(state_), state_->depth, tf, tl);
  model::EditStep step(s.Doc());
  s.DeleteUnits(tf, tl - tf + 1);
}

// ---- Rows ----

bool Rows::IsDead() const { return Dead(state_); }

// A lastRow above 0 means a span of rows taken from a selection or range: rows 3 to 5 count 3.
// Otherwise the model counts the rows of the whole table.
long Rows::Count() const {
  if (state_ && state_->lastRow > 0) {
    AnchorOf(state_);
    return state_->lastRow - state_->row + 1;
  }
  return StoryOf(state_).RowCount(TableFirst(state_), state_->depth);
}

// In a span the index is relative to its first row. With rows 3 to 5, item 2 is row 4, and item 4
// would be row 6 and raises. For a whole table RowUnits does the range check.
Row Rows::Item(long index) const {
  long row = state_ && state_->lastRow > 0 ? state_->row + index - 1 : index;
  if (state_ && state_->lastRow > 0 && (index < 1 || row > state_->lastRow)) NoMember();
  std::size_t rf, rl;
  RowUnits(state_, row, rf, rl);
  return Row(Derived(state_, row, 0));
}

// Appends to the table even when this collection covers only some rows, because the count comes
// from the model. The last row serves as the pattern for the new one.
Row Rows::Add() {
  long count = StoryOf(state_).RowCount(TableFirst(state_), state_->depth);
  std::size_t rf, rl;
  RowUnits(state_, count, rf, rl);
  Story& s = StoryOf(state_);
  model::EditStep step(s.Doc());
  s.InsertEmptyRow(rf, rl, rl + 1);
  return Row(Derived(state_, count + 1, 0));
}

// A dead row reference stands for an omitted argument and leads to the appending form.
Row Rows::Add(const Row& beforeRow) {
  if (beforeRow.IsDead()) return Add();
  const auto& before = beforeRow.State();
  std::size_t rf, rl;
  RowUnits(before, before->row, rf, rl);
  Story& s = StoryOf(before);
  model::EditStep step(s.Doc());
  // The new row goes in at the pattern row's own first unit and so takes over its number. Added
  // before row 3 it becomes row 3 and the old one row 4; the caller's beforeRow, which keeps the
  // number 3, then names the new row.
  s.InsertEmptyRow(rf, rl, rf);
  return Row(Derived(before, before->row, 0));
}

// Inserts many rows before beforeRow in one go, with the texts given row after row. Building all
// units first and inserting them once avoids one insertion per row or cell.
void Rows::AddFilled(const Row& beforeRow, const std::vector<std::string>& texts) {
  if (beforeRow.IsDead()) throw Exception("The object is not connected: empty row reference");
  const auto& before = beforeRow.State();
  std::size_t rf, rl;
  RowUnits(before, before->row, rf, rl);
  Story& s = StoryOf(before);
  const int depth = s.At(rl).depth;
  // What a text put on each cell of beforeRow would take: its first character's formatting.
  std::vector<std::uint32_t> runs;
  std::size_t cellFirst = rf;
  for (std::size_t i = rf; i <= rl; ++i) {
    const Para& p = s.At(i);
    // Cells of nested tables are skipped, so runs gets one entry per cell of this row, in order.
    if (p.depth != depth || p.mark != Mark::CellEnd) continue;
    runs.push_back(detail::RunForInsertion(s, s.StartOf(cellFirst), EndOf(s, i)));
    cellFirst = i + 1;
  }
  // The texts are written text: values when the document marks them (InsertText does the same).
  model::DocModel& m = s.Doc();
  for (std::uint32_t& run : runs) run = m.markWrites ? m.ValueRun(run) : m.BaseRun(run);
  const std::size_t cells = runs.size();
  // The test for zero must come first, as the remainder by zero is undefined.
  if (cells == 0 || texts.size() % cells != 0)
    throw Exception("The number of texts is not a multiple of the row's cells");
  const std::vector<Para> prototype = s.EmptyRowCopy(rf, rl);
  // Entry c here must belong to the same cell as runs[c], since the filling loop below uses one
  // index for both.
  std::vector<std::size_t> cellUnit;  // the unit of each cell within a copy
  for (std::size_t u = 0; u < prototype.size(); ++u)
    if (prototype[u].mark == Mark::CellEnd) cellUnit.push_back(u);

  std::vector<std::unique_ptr<Para>> units;
  // For 6 texts, 3 cells and a pattern of 4 units this reserves 6 / 3 * 4 = 8.
  units.reserve(texts.size() / cells * prototype.size());
  // Texts that hold paragraph marks are put in afterwards, as a text put would split the cell.
  struct Split {
    std::size_t unit, cell;
    std::u16string text;
  };
  std::vector<Split> split;
  for (std::size_t t = 0; t < texts.size(); t += cells) {
    const std::size_t rowStart = units.size();
    for (const Para& p : prototype) units.push_back(std::make_unique<Para>(p));
    for (std::size_t c = 0; c < cells; ++c) {
      std::u16string text = detail::NormalizeText(texts[t + c]);
      Para& p = *units[rowStart + cellUnit[c]];
      // The cell stays empty in its copy for now, and only its unit, column and text are noted.
      if (text.find(u'\r') != std::u16string::npos) {
        split.push_back({rowStart + cellUnit[c], c, std::move(text)});
        continue;
      }
      // There is one run id per character. The runs are sized before the text is moved away.
      p.runs.assign(text.size(), runs[c]);
      p.text = std::move(text);
    }
  }
  model::EditStep step(s.Doc());
  s.InsertUnitCopies(rf, std::move(units));
  // From the last up, so that the units before each stay where they were.
  for (auto it = split.rbegin(); it != split.rend(); ++it)
    s.InsertText(s.StartOf(rf + it->unit), it->text, runs[it->cell]);
}

void Rows::Select() {
  // Goes from the start of the first row to the end of the last, so the rows between are included.
  // A whole-table collection hands over to Table::Select.
  if (state_ && state_->lastRow > 0) {
    std::size_t f1, l1, f2, l2;
    RowUnits(state_, state_->row, f1, l1);
    RowUnits(state_, state_->lastRow, f2, l2);
    Story& s = StoryOf(state_);
    SelectSpan(*state_->anchor, s.StartOf(f1), EndOf(s, l2));
    return;
  }
  Table(Derived(state_, 0, 0)).Select();
}

void Rows::Delete() {
  if (state_ && state_->lastRow > 0) {
    std::size_t f1, l1, f2, l2;
    RowUnits(state_, state_->row, f1, l1);
    RowUnits(state_, state_->lastRow, f2, l2);
    Story& s = StoryOf(state_);
    // Both rows are looked up before anything is deleted, and the span goes in a single call, so
    // no row number has to be adjusted for rows already removed.
    model::EditStep step(s.Doc());
    s.DeleteUnits(f1, l2 - f1 + 1);
    return;
  }
  Table(Derived(state_, 0, 0)).Delete();
}

// ---- Row ----

bool Row::IsDead() const { return Dead(state_); }
// Returns the stored number after checking the connection only; it does not test whether the row
// still exists.
long Row::Index() const {
  AnchorOf(state_);
  return state_->row;
}
Cells Row::Cells() const {
  std::size_t rf, rl;
  RowUnits(state_, state_->row, rf, rl);
  return word::Cells(Derived(state_, state_->row, 0));
}
Range Row::Range() const {
  std::size_t rf, rl;
  RowUnits(state_, state_->row, rf, rl);
  Story& s = StoryOf(state_);
  return SpanRange(*state_->anchor, s.StartOf(rf), EndOf(s, rl));
}
void Row::Select() {
  std::size_t rf, rl;
  RowUnits(state_, state_->row, rf, rl);
  Story& s = StoryOf(state_);
  SelectSpan(*state_->anchor, s.StartOf(rf), EndOf(s, rl));
}
// The object keeps its row number afterwards, so it then names the row that moved up into this
// place, if there is one.
void Row::Delete() {
  std::size_t rf, rl;
  RowUnits(state_, state_->row, rf, rl);
  Story& s = StoryOf(state_);
  model::EditStep step(s.Doc());
  s.DeleteUnits(rf, rl - rf + 1);
}

// ---- Cells ----

bool Cells::IsDead() const { return Dead(state_); }

// For several rows the count runs from the first row's first unit to the last row's last one. Two
// rows of 3 cells give 6, as the row ends between them are not counted.
long Cells::Count() const {
  std::size_t rf, rl;
  RowUnits(state_, state_->row, rf, rl);
  long n = CellCount(StoryOf(state_), rf, rl, state_->depth);
  if (state_->lastRow > state_->row) {
    std::size_t f2, l2;
    RowUnits(state_, state_->lastRow, f2, l2);
    n = CellCount(StoryOf(state_), rf, l2, state_->depth);
  }
  return n;
}

Cell Cells::Item(long index) const {
  std::size_t rf, rl, cf, cl;
  RowUnits(state_, state_->row, rf, rl);
  if (!CellUnits(StoryOf(state_), rf, rl, state_->depth, index, cf, cl)) NoMember();
  return Cell(Derived(state_, state_->row, index));
}

// Removes whole rows, and any other way of closing the gap raises before a change is made.
void Cells::Delete(int shiftCells) {
  if (shiftCells != wdDeleteCellsEntireRow)
    throw Exception("Not supported: Cells.Delete(" + std::to_string(shiftCells) + ")");
  std::size_t f1, l1, f2, l2;
  RowUnits(state_, state_->row, f1, l1);
  RowUnits(state_, std::max(state_->row, state_->lastRow), f2, l2);
  Story& s = StoryOf(state_);
  model::EditStep step(s.Doc());
  // Taken before the deletion, because afterwards f1 may be a different unit or none. The text
  // before the rows does not move, so the position stays right.
  long pos = s.StartOf(f1);
  s.DeleteUnits(f1, l2 - f1 + 1);
  // The insertion point stands where the rows were: the row that followed, or after the table.
  auto doc = state_->anchor->Doc();
  RangeState& sel = *doc->window->selection;
  // A selection in another story has nothing to do with these rows and is left alone.
  if (sel.span.story == &s) sel.Set(pos, pos);
}

// ---- Cell ----

bool Cell::IsDead() const { return Dead(state_); }
long Cell::RowIndex() const {
  AnchorOf(state_);
  return state_->row;
}
long Cell::ColumnIndex() const {
  AnchorOf(state_);
  return state_->cell;
}

namespace {
// The span includes the cell's mark, and any nested tables and extra paragraphs of the cell lie
// within it.
void CellSpan(const std::shared_ptr<TableRef>& t, long& start, long& end) {
  std::size_t rf, rl, cf, cl;
  RowUnits(t, t->row, rf, rl);
  Story& s = StoryOf(t);
  if (!CellUnits(s, rf, rl, t->depth, t->cell, cf, cl)) NoMember();
  start = s.StartOf(cf);
  end = EndOf(s, cl);
}
}  // namespace

Range Cell::Range() const {
  long start, end;
  CellSpan(state_, start, end);
  return SpanRange(*state_->anchor, start, end);
}

namespace {
// The shells of a cell and of its row's table, and the grid column the cell starts at.
void CellShells(const std::shared_ptr<TableRef>& t, std::string& cell, std::string& table, long& gridColumn) {
  std::size_t rf, rl, cf, cl;
  RowUnits(t, t->row, rf, rl);
  Story& s = StoryOf(t);
  if (!CellUnits(s, rf, rl, t->depth, t->cell, cf, cl)) NoMember();
  const model::DocModel& m = s.Doc();
  // The table's shell is read from this row's own row end, and the cell's from its cell end, which
  // is the last unit of the cell.
  table = m.Blob(s.At(rl).tableProps);
  cell = m.Blob(s.At(cl).cellProps);
  gridColumn = 1;
  // Cells before this one may cover several grid columns. If the first cell spans 2, the second
  // starts at grid column 1 + 2 = 3, although it is cell 2.
  for (std::size_t i = rf; i < cf; ++i) {
    const Para& p = s.At(i);
    if (p.depth != t->depth || p.mark != Mark::CellEnd) continue;
    long span = 1;
    // Called for the span it reports; the width it returns is not used here.
    ooxml::CellWidth(m.Blob(p.cellProps), table, gridColumn, span);
    gridColumn += span;
  }
}
}  // namespace

// The cell's number is not enough for the lookup, so the grid column worked out by CellShells is
// passed along.
double Cell::Width() const {
  std::string cell, table;
  long gridColumn, span;
  CellShells(state_, cell, table, gridColumn);
  return ooxml::CellWidth(cell, table, gridColumn, span);
}

double Cell::LeftPadding() const {
  std::string cell, table;
  long gridColumn;
  CellShells(state_, cell, table, gridColumn);
  return ooxml::CellPadding(cell, table, true);
}

double Cell::RightPadding() const {
  std::string cell, table;
  long gridColumn;
  CellShells(state_, cell, table, gridColumn);
  return ooxml::CellPadding(cell, table, false);
}

void Cell::Select() {
  long start, end;
  CellSpan(state_, start, end);
  SelectSpan(*state_->anchor, start, end);
}

// Merges downwards within one column. The lower cells stay as empty units in their rows, so each
// row keeps its number of cells; the merge itself is recorded in the cell shells.
void Cell::Merge(const word::Cell& mergeTo) {
  const auto& to = mergeTo.State();
  if (!to) throw Exception("The object is not connected: empty cell reference");
  Story& s = StoryOf(state_);
  // Unit indexes can be compared only within one story, so the story is tested before the tables'
  // first units.
  if (&StoryOf(to) != &s || to->depth != state_->depth || TableFirst(to) != TableFirst(state_))
    throw Exception("Cells of different tables cannot be merged");
  if (to->cell != state_->cell || to->row < state_->row)
    throw Exception("Not supported: Cell.Merge merges cells of one column, from the top down");
  if (to->row == state_->row) return;
  model::DocModel& m = s.Doc();
  model::EditStep step(m);
  std::u16string carried;  // the text of the cells merged away, a paragraph each
  // From the bottom up, so that the rows above keep their units' places.
  for (long row = to->row; row > state_->row; --row) {
    std::size_t rf, rl, cf, cl;
    RowUnits(state_, row, rf, rl);
    if (!CellUnits(s, rf, rl, state_->depth, state_->cell, cf, cl)) NoMember();
    std::u16string text;
    for (std::size_t i = cf; i <= cl; ++i) {
      const Para& p = s.At(i);
      // Empty paragraphs and the row ends of nested tables bring no text. Text in nested cells is
      // carried over as ordinary paragraphs.
      if (p.mark == Mark::RowEnd || p.text.empty()) continue;
      if (!text.empty()) text += u'\r';
      text += p.text;
    }
    // The rows are visited upwards, so each text is put in front of what was collected. With "b"
    // in row 2 and "c" in row 3, carried is first "c" and then "b", a paragraph mark, "c".
    if (!text.empty()) carried = carried.empty() ? text : text + u'\r' + carried;
    // The emptied cell is made from its own end unit, which keeps the cell's shell and paragraph
    // formatting.
    Para cell = s.At(cl);
    cell.text.clear();
    cell.runs.clear();
    cell.anchors.clear();
    // What opens before the cell hangs on its first unit, which is about to go, so it is moved to
    // the one that remains.
    cell.before = s.At(cf).before;
    // This cell is below the top row, so it cannot open the table itself; starts counted here
    // could only be those of nested tables that go with the content.
    cell.tableStarts = 0;
    cell.depth = static_cast<std::uint8_t>(state_->depth);
    cell.cellProps = m.AddBlob(ooxml::WithVerticalMerge(m.Blob(cell.cellProps), false));
    // The old length is measured before the replacement. The new length is 1, the mark alone.
    const long start = s.StartOf(cf);
    const long removed = EndOf(s, cl) - start;
    s.ReplaceUnits(cf, cl - cf + 1, {std::move(cell)}, start, removed, 1);
  }
  std::size_t rf, rl, cf, cl;
  RowUnits(state_, state_->row, rf, rl);
  if (!CellUnits(s, rf, rl, state_->depth, state_->cell, cf, cl)) NoMember();
  Para first = s.At(cl);
  first.cellProps = m.AddBlob(ooxml::WithVerticalMerge(m.Blob(first.cellProps), true));
  const long length = first.Length();
  // Decided before the unit is moved away below. A cell counts as empty only when it is one unit
  // without text.
  const bool empty = cf == cl && first.text.empty();
  // Only the shell changes, so the removed and inserted lengths are equal.
  s.ReplaceUnits(cl, 1, {std::move(first)}, s.StartOf(cl), length, length);
  if (carried.empty()) return;
  const long at = EndOf(s, cl) - 1;  // before the cell's mark
  // An empty top cell takes the carried text directly, which avoids a blank first paragraph. A
  // cell with "a" gets a paragraph mark first and ends up as "a", "b", "c" on three paragraphs.
  s.InsertText(at, empty ? carried : u"\r" + carried, detail::RunForInsertion(s, at, at));
}

// ---- Columns ----

bool Columns::IsDead() const { return Dead(state_); }

// The first row's cells stand for the table's columns.
long Columns::Count() const {
  std::size_t rf, rl;
  RowUnits(state_, 1, rf, rl);
  return CellCount(StoryOf(state_), rf, rl, state_->depth);
}

// Row 0 together with the columns flag marks a reference to a column, and the cell field holds its
// number.
Column Columns::Item(long index) const {
  if (index < 1 || index > Count()) NoMember();
  auto c = Derived(state_, 0, index);
  c->columns = true;
  return Column(c);
}

double Columns::Width() const {
  std::size_t rf, rl;
  RowUnits(state_, 1, rf, rl);
  Story& s = StoryOf(state_);
  bool same;
  // Asks about all columns at once through column 0. When `same` comes back false there is no
  // common width, and the 9999999 below is returned in its place.
  double w = ooxml::GridColumnWidth(s.Doc().Blob(s.At(rl).tableProps), 0, same);
  return same ? w : 9999999;
}

bool Column::IsDead() const { return Dead(state_); }

double Column::Width() const {
  std::size_t rf, rl;
  RowUnits(state_, 1, rf, rl);
  Story& s = StoryOf(state_);
  bool same;
  return ooxml::GridColumnWidth(s.Doc().Blob(s.At(rl).tableProps), state_->cell, same);
}

// Writes the width in two places, the shell of this column's cell in each row that has one and the
// grid in the table shell on the row ends, so that the two agree.
void Column::SetWidth(double columnWidth, int rulerStyle) {
  if (rulerStyle != wdAdjustNone)
    throw Exception("Not supported: Column.SetWidth rule " + std::to_string(rulerStyle));
  if (columnWidth <= 0 || columnWidth > 1584) throw Exception("Value out of range: column width");
  // A twip is a twentieth of a point, so 72 points become 1440 and the upper limit of 1584 becomes
  // 31680.
  long twips = std::lround(columnWidth * 20);
  Story& s = StoryOf(state_);
  model::DocModel& m = s.Doc();
  std::size_t tf, tl;
  s.TableBounds(TableFirst(state_), state_->depth, tf, tl);
  std::vector<Para> units;
  std::uint32_t oldGrid = 0, newGrid = 0;
  long cell = 0;
  for (std::size_t i = tf; i <= tl; ++i) {
    Para p = s.At(i);
    // The counter goes up only at this table's own cell ends, because the tests before it fail for
    // nested units. It starts again at each row end.
    if (p.depth == state_->depth && p.mark == Mark::CellEnd && ++cell == state_->cell)
      p.cellProps = m.AddBlob(ooxml::WithCellWidth(m.Blob(p.cellProps), twips));
    if (p.depth == state_->depth && p.mark == Mark::RowEnd) {
      cell = 0;
      // Rows usually share one table shell, so a changed shell is made only when the id differs
      // from the last one seen. The test for newGrid == 0 covers the first row, whose id could
      // equal the initial 0.
      if (p.tableProps != oldGrid || newGrid == 0) {
        oldGrid = p.tableProps;
        newGrid = m.AddBlob(ooxml::WithGridColumnWidth(m.Blob(p.tableProps), state_->cell, twips));
      }
      p.tableProps = newGrid;
    }
    // Each unit is copied, nested ones unchanged, so the replacement below has as many units as
    // before.
    units.push_back(std::move(p));
  }
  model::EditStep step(m);
  // No text changes, so both lengths are 0 and positions after the table do not shift.
  s.ReplaceUnits(tf, tl - tf + 1, std::move(units), s.StartOf(tf), 0, 0);
}

// ---- Selection: rows and cells ----

void detail::MoveToNextCell(RangeState& sel, long count) {
  // Repeats a one-cell move `count` times within a single edit step, starting each time from the
  // selection the last move left. The depth at the start picks the table, so inside a nested table
  // the moves stay in it.
  Story& s = sel.Story();
  model::EditStep step(s.Doc());
  for (long k = 0; k < count; ++k) {
    model::Location loc = s.Locate(sel.Start());
    int depth = s.At(loc.index).depth;
    if (depth == 0) throw Exception("This command is not available: the selection is not in a table");
    // The end of the current cell; the next unit is the next cell or the row's end.
    std::size_t i = loc.index;
    while (!(s.At(i).depth == depth && s.At(i).mark != Mark::Paragraph)) ++i;
    // Cell and row ends of deeper tables do not end the search above; only a mark at this depth
    // does.
    if (s.At(i).mark == Mark::RowEnd) --i;  // standing on a row end: its row's last cell
    std::size_t next = i + 1;
    if (s.At(next).mark == Mark::RowEnd) {
      // The row is the last when nothing follows, when the next unit is shallower, or when it
      // opens another table at this level. At depth 1, a next unit of depth 1 with 1 start gives 1
      // > 0, another table. One of depth 2 with 1 start gives 1 > 1, which is false: a nested
      // table in this table's next row.
      bool lastRow = next + 1 >= s.Count() || s.At(next + 1).depth < depth ||
                     s.At(next + 1).tableStarts > s.At(next + 1).depth - depth;
      if (lastRow) {
        std::size_t rf, rl;
        s.RowBounds(next, depth, rf, rl);
        s.InsertEmptyRow(rf, rl, rl + 1);
      }
      // Steps over the row end to the first unit of the following row, which is the new row if one
      // was just added.
      next = next + 1;
    }
    std::size_t cf = next, cl = next;
    while (!(s.At(cl).depth == depth && s.At(cl).mark == Mark::CellEnd)) ++cl;
    long start = s.StartOf(cf);
    // Selects the content without the cell's mark, so an empty cell gives a plain insertion point.
    sel.Set(start, s.StartOf(cl) + static_cast<long>(s.At(cl).text.size()));
  }
}

void Selection::InsertRows(long numRows) {
  // Only the first touched row matters here, both as the pattern and as the place of the new rows.
  auto t = TouchedRows(state_);
  std::size_t rf, rl;
  RowUnits(t, t->row, rf, rl);
  Story& s = StoryOf(t);
  model::EditStep step(s.Doc());
  for (long i = 0; i < numRows; ++i) s.InsertEmptyRow(rf + (rl - rf + 1) * static_cast<std::size_t>(i), rl + (rl - rf + 1) * static_cast<std::size_t>(i), rf);
  // The new rows are selected.
  std::size_t f, l;
  // The new rows take over the numbers from t->row on. Three rows put in at row 2 are rows 2 to 4,
  // and the last is 2 + 3 - 1 = 4.
  RowUnits(t, t->row + numRows - 1, f, l);
  state_->Set(s.StartOf(rf), EndOf(s, l));
}

}  // namespace kestrane::word
