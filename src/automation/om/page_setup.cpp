// Range.PageSetup and Selection.PageSetup: the page of the section that holds a range, and the
// width content has there (a table cell's text width, else a text box's, else a text column's),
// which new tables, markup tables and the report's pictures fit themselves to. A story outside
// the main text takes the page of the first section that shows it, or the first section's.
#include "automation/om/page_setup.h"

#include <algorithm>

#include "automation/om/state.h"
#include "automation/ooxml/shape_markup.h"
#include "automation/ooxml/table_format.h"

namespace kestrane::word {

namespace detail {

struct PageSetupRef {
  std::weak_ptr<DocState> doc;
  ooxml::SectionStories section;  // as read when asked for
};

namespace {

const ooxml::SectionStories kDefaultSection;
constexpr long kNarrowest = 1440;
constexpr long kTextBoxInsetTwips = 144;

ooxml::SectionStories SectionOf(const RangeState& r) {
  auto d = r.Doc();
  const std::vector<ooxml::SectionStories> sections = d->doc->Sections();
  const model::Story& s = r.Story();
  return SectionAt(sections, s, d->doc->Main(), s.Locate(r.Start()).index);
}

}  // namespace

const ooxml::SectionStories& SectionAt(const std::vector<ooxml::SectionStories>& sections,
                                       const model::Story& story, const model::Story* main, std::size_t unit) {
  if (sections.empty()) return kDefaultSection;
  if (&story == main) {
    for (const ooxml::SectionStories& x : sections)
      if (x.lastUnit >= unit) return x;
    return sections.back();
  }
  for (const ooxml::SectionStories& x : sections)
    for (int k = 0; k < 3; ++k)
      if (x.header[k] == &story || x.footer[k] == &story) return x;
  return sections.front();
}

long ColumnTwips(const ooxml::SectionStories& s) {
  const long text = s.pageWidth - s.leftMargin - s.rightMargin - s.gutter;
  return std::max(kNarrowest, (text - (s.columns - 1) * s.columnSpace) / std::max(1, s.columns));
}

long TextWidthAt(const RangeState& at) {
  const model::Story& s = at.Story();
  const std::size_t unit = s.Locate(at.Start()).index;
  const int depth = s.At(unit).depth;
  if (depth == 0 && s.GetKind() == model::Story::Kind::TextBox) {
    // The box less its default insets (a tenth of an inch at each side).
    model::DocModel& m = at.Doc()->Model();
    const double points = ooxml::ShapeSize(m.Blob(m.Shape(s.shapeOwner).blob), ooxml::Dimension::Width);
    return std::max(kNarrowest, static_cast<long>(points * 20) - 2 * kTextBoxInsetTwips);
  }
  if (depth == 0) return ColumnTwips(SectionOf(at));
  // The innermost cell's own units, read off the story: its end, its row's end (which holds the
  // table's properties) and the cells before it in the row. This costs a row, not a table, as
  // every value written into a long table asks.
  using model::Mark;
  auto is = [&](std::size_t i, Mark mark) { return s.At(i).depth == depth && s.At(i).mark == mark; };
  std::size_t cellEnd = unit;
  while (cellEnd + 1 < s.Count() && !is(cellEnd, Mark::CellEnd)) ++cellEnd;
  std::size_t rowEnd = cellEnd;
  while (rowEnd + 1 < s.Count() && !is(rowEnd, Mark::RowEnd)) ++rowEnd;
  std::size_t rowStart = unit;
  while (rowStart > 0 && s.At(rowStart - 1).depth >= depth && !is(rowStart - 1, Mark::RowEnd)) --rowStart;
  const model::DocModel& m = s.Doc();
  const std::string& table = m.Blob(s.At(rowEnd).tableProps);
  long gridColumn = 1, span = 1;
  for (std::size_t i = rowStart; i < cellEnd; ++i)
    if (is(i, Mark::CellEnd)) {
      ooxml::CellWidth(m.Blob(s.At(i).cellProps), table, gridColumn, span);
      gridColumn += span;
    }
  const std::string& cell = m.Blob(s.At(cellEnd).cellProps);
  const double points = ooxml::CellWidth(cell, table, gridColumn, span) - ooxml::CellPadding(cell, table, true) -
                        ooxml::CellPadding(cell, table, false);
  return std::max(kNarrowest, static_cast<long>(points * 20));
}

}  // namespace detail

namespace {

using detail::PageSetupRef;

const PageSetupRef& Ref(const std::shared_ptr<PageSetupRef>& p) {
  if (!p) throw Exception("The object is not connected: empty page setup reference");
  auto d = p->doc.lock();
  if (!d) throw Exception("The object is not connected: the document has been closed");
  d->Check();
  return *p;
}

word::PageSetup Make(const std::shared_ptr<detail::RangeState>& r) {
  if (!r) throw Exception("The object is not connected: empty range reference");
  auto ref = std::make_shared<PageSetupRef>();
  ref->doc = r->Doc();
  ref->section = detail::SectionOf(*r);
  return word::PageSetup(ref);
}

}  // namespace

bool PageSetup::IsDead() const {
  if (!state_) return true;
  auto d = state_->doc.lock();
  return !d || !d->alive;
}
double PageSetup::PageWidth() const { return Ref(state_).section.pageWidth / 20.0; }
double PageSetup::LeftMargin() const { return Ref(state_).section.leftMargin / 20.0; }
double PageSetup::RightMargin() const { return Ref(state_).section.rightMargin / 20.0; }
double PageSetup::Gutter() const { return Ref(state_).section.gutter / 20.0; }
long PageSetup::TextColumnsCount() const { return Ref(state_).section.columns; }
double PageSetup::TextColumnsWidth() const { return detail::ColumnTwips(Ref(state_).section) / 20.0; }

PageSetup Range::PageSetup() const { return Make(state_); }
PageSetup Selection::PageSetup() const { return Make(state_); }

}  // namespace kestrane::word
