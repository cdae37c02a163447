// Sections and their headers and footers: Document.Sections, Section.Headers/Footers and each
// HeaderFooter's Exists, LinkToPrevious and Range. A section that names no header of a kind uses
// the one of the previous section (as Word links it), so LinkToPrevious is read off the stories:
// the same story as the previous section's. The section list is read from the document each time,
// as sections change with the main text.
#include "automation/om/state.h"
#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word {

namespace detail {

// Carries a section's place through Section, HeadersFooters and HeaderFooter, with header and kind
// filled in on the way. The section is remembered by position, so after a join an older reference
// addresses whatever now stands at that index.
struct SectionRef {
  std::weak_ptr<DocState> doc;
  long section = 0;  // 0-based
  bool header = true;
  int kind = wdHeaderFooterPrimary;
};

}  // namespace detail

namespace {

using detail::DocState;
using detail::SectionRef;

std::shared_ptr<DocState> Live(const std::weak_ptr<DocState>& weak) {
  auto d = weak.lock();
  if (!d) throw Exception("The object is not connected: the document has been closed");
  d->Check();
  return d;
}

bool DeadDoc(const std::shared_ptr<DocState>& d) {
  if (!d || !d->alive) return true;
  auto app = d->app.lock();
  return !app || !app->alive;
}

bool DeadRef(const std::shared_ptr<SectionRef>& s) { return !s || DeadDoc(s->doc.lock()); }

// Vouches for the document but not for the index, since sections may have gone meanwhile. StoryOf
// and Section::Range therefore compare it with the current list.
const SectionRef& Ref(const std::shared_ptr<SectionRef>& s) {
  if (!s) throw Exception("The object is not connected: empty section reference");
  Live(s->doc);
  return *s;
}

// The story of a header or footer of a section (nullptr when it has none, inherited included).
model::Story* StoryOf(DocState& d, long section, bool header, int kind) {
  const auto& sections = d.doc->Sections();
  if (section < 0 || section >= static_cast<long>(sections.size()))
    throw Exception("The requested member of the collection does not exist");
  const ooxml::SectionStories& s = sections[section];
  // Kinds count from 1 and the arrays from 0: primary (1) reads slot 0, even pages (3) slot 2.
  // This relies on HeadersFooters::Item having refused other kinds.
  return (header ? s.header : s.footer)[kind - 1];
}

}  // namespace

Sections Document::Sections() const {
  if (DeadDoc(state_)) throw Exception("The object is not connected: the document has been closed");
  return word::Sections(state_);
}

bool Sections::IsDead() const { return DeadDoc(state_); }

long Sections::Count() const {
  auto d = Live(state_);
  return static_cast<long>(d->doc->Sections().size());
}

Section Sections::Item(long index) const {
  auto d = Live(state_);
  if (index < 1 || index > static_cast<long>(d->doc->Sections().size()))
    throw Exception("The requested member of the collection does not exist");
  auto ref = std::make_shared<SectionRef>();
  ref->doc = d;
  ref->section = index - 1;
  return word::Section(ref);
}

bool Section::IsDead() const { return DeadRef(state_); }
long Section::Index() const { return Ref(state_).section + 1; }

Range Section::Range() const {
  const SectionRef& s = Ref(state_);
  auto d = Live(s.doc);
  const auto& sections = d->doc->Sections();
  if (s.section >= static_cast<long>(sections.size()))
    throw Exception("The requested member of the collection does not exist");
  model::Story* main = d->doc->Main();
  const std::size_t last = sections[s.section].lastUnit;
  // A section begins with the unit after the previous one's last. With last units 4 and 9, the
  // second section runs from the start of unit 5 through unit 9, its mark included.
  const long start = s.section == 0 ? 0 : main->StartOf(sections[s.section - 1].lastUnit + 1);
  const long end = main->StartOf(last) + main->At(last).Length();
  return word::Range(detail::RangeState::Make(d, main, start, end));
}

// Merges the next section into this one and keeps this one's page settings. Word's format stores
// those settings at a section's end, so they are first written over the next section's, and then
// the break between the two is removed. With no next section or no break to remove, it returns
// before opening an undo step.
void Section::JoinNext() {
  const SectionRef& s = Ref(state_);
  auto d = Live(s.doc);
  auto sections = d->doc->Sections();
  if (s.section + 1 >= static_cast<long>(sections.size())) return;
  model::Story* main = d->doc->Main();
  model::DocModel& m = main->Doc();
  const std::size_t last = sections[s.section].lastUnit;
  const std::string sect = ooxml::SectionBreakOf(m.Blob(main->At(last).props));
  if (sect.empty()) return;
  model::EditStep step(m);
  // Replaces one unit by one, so the unit indexes read earlier still hold for the second call. A
  // paragraph without properties starts from a bare paragraph element, and an empty sectPr takes
  // the break out.
  auto reprop = [&](std::size_t unit, const std::string& sectPr) {
    model::Para p = main->At(unit);
    p.props = m.AddBlob(ooxml::WithSectionBreak(p.props ? m.Blob(p.props) : "<w:p/>", sectPr));
    std::vector<model::Para> one;
    one.push_back(std::move(p));
    main->ReplaceUnits(unit, 1, std::move(one), main->StartOf(unit), 0, 0);
  };
  // The document's final section may keep its settings apart from its paragraphs. If it does, they
  // are replaced there; otherwise the next section's last unit receives them.
  const bool nextIsFinal = s.section + 2 == static_cast<long>(sections.size());
  if (nextIsFinal && !d->doc->FinalSection().empty()) d->doc->SetFinalSection(sect);
  else reprop(sections[s.section + 1].lastUnit, sect);
  reprop(last, "");
}

HeadersFooters Section::Headers() const {
  // Works on a copy, so the Section object's own reference keeps its values.
  auto ref = std::make_shared<SectionRef>(Ref(state_));
  ref->header = true;
  return word::HeadersFooters(ref);
}

HeadersFooters Section::Footers() const {
  auto ref = std::make_shared<SectionRef>(Ref(state_));
  ref->header = false;
  return word::HeadersFooters(ref);
}

bool HeadersFooters::IsDead() const { return DeadRef(state_); }

long HeadersFooters::Count() const {
  Ref(state_);
  // The three kinds are primary, first page and even pages. They count whether or not the section
  // has a story for them, which Exists tells.
  return 3;
}

HeaderFooter HeadersFooters::Item(int index) const {
  const SectionRef& s = Ref(state_);
  if (index < wdHeaderFooterPrimary || index > wdHeaderFooterEvenPages)
    throw Exception("The requested member of the collection does not exist");
  auto ref = std::make_shared<SectionRef>(s);
  ref->kind = index;
  return word::HeaderFooter(ref);
}

bool HeaderFooter::IsDead() const { return DeadRef(state_); }
int HeaderFooter::Index() const { return Ref(state_).kind; }
bool HeaderFooter::IsHeader() const { return Ref(state_).header; }

bool HeaderFooter::Exists() const {
  const SectionRef& s = Ref(state_);
  return StoryOf(*Live(s.doc), s.section, s.header, s.kind) != nullptr;
}

bool HeaderFooter::LinkToPrevious() const {
  const SectionRef& s = Ref(state_);
  // The first section has no predecessor to link to. After it, two missing stories also compare
  // equal, so a kind that neither section has reads as linked.
  if (s.section == 0) return false;
  auto d = Live(s.doc);
  return StoryOf(*d, s.section, s.header, s.kind) ==
         StoryOf(*d, s.section - 1, s.header, s.kind);
}

Shapes HeaderFooter::Shapes() const {
  const SectionRef& s = Ref(state_);
  return word::Shapes(Live(s.doc), true);
}

// Spans the whole story, its last mark included. An inherited header gives the story it shares
// with the earlier section, so edits through this range show in both.
Range HeaderFooter::Range() const {
  const SectionRef& s = Ref(state_);
  auto d = Live(s.doc);
  model::Story* story = StoryOf(*d, s.section, s.header, s.kind);
  if (story == nullptr)
    throw Exception(std::string("This section has no such ") + (s.header ? "header" : "footer"));
  return word::Range(detail::RangeState::Make(d, story, 0, story->Length()));
}

}  // namespace kestrane::word
