// Range.PageSetup and Selection.PageSetup: the page of the section that holds a range, and the
// width content has there (a table cell's text width, else a text column's), which new tables,
// markup tables and the report's pictures fit themselves to. A story outside the main text takes
// the page of the first section that shows it, or the first section's.
#include "automation/om/page_setup.h"

#include <algorithm>

#include "automation/om/state.h"

namespace kestrane::word {

namespace detail {

struct PageSetupRef {
  std::weak_ptr<DocState> doc;
  ooxml::SectionStories section;  // as read when asked for
};

namespace {

ooxml::SectionStories SectionOf(const RangeState& r) {
  auto d = r.Doc();
  const std::vector<ooxml::SectionStories> sections = d->doc->Sections();
  if (sections.empty()) return {};
  const model::Story& s = r.Story();
  if (&s == d->doc->Main()) {
    const std::size_t unit = s.Locate(r.Start()).index;
    for (const ooxml::SectionStories& x : sections)
      if (x.lastUnit >= unit) return x;
    return sections.back();
  }
  for (const ooxml::SectionStories& x : sections)
    for (int k = 0; k < 3; ++k)
      if (x.header[k] == &s || x.footer[k] == &s) return x;
  return sections.front();
}

long ColumnTwips(const ooxml::SectionStories& s) {
  const long text = s.pageWidth - s.leftMargin - s.rightMargin - s.gutter;
  return (text - (s.columns - 1) * s.columnSpace) / std::max(1, s.columns);
}

constexpr long kNarrowest = 1440;

}  // namespace

long TextWidthAt(const RangeState& at) {
  word::Range range(RangeState::Make(at.Doc(), &at.Story(), at.Start(), at.Start()));
  if (range.Information(wdWithInTable) != 0) {
    const word::Cell cell = range.Cells().Item(range.Information(wdStartOfRangeColumnNumber));
    const double points = cell.Width() - cell.LeftPadding() - cell.RightPadding();
    return std::max(kNarrowest, static_cast<long>(points * 20));
  }
  return std::max(kNarrowest, ColumnTwips(SectionOf(at)));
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
