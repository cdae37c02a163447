// Document.Footnotes, Endnotes and Comments: each note or comment of the document's notes parts
// is a story of its own, reached by its index among those of its part that hold text (separator
// notes are left out). The list is read from the part at each call, as copies add notes.
// Range.Footnotes and Endnotes: the notes whose references stand in the range, as they stood when
// the collection was made; Range.Comments: the comments whose range start or reference stands
// there.
#include <algorithm>
#include <functional>

#include "automation/om/state.h"

namespace kestrane::word {

namespace detail {

struct NoteRef {
  std::weak_ptr<DocState> doc;
  const char* kind = "footnotes";  // the part's kind
  long index = 0;                  // a note: 1-based
  bool scoped = false;             // a range's notes: those of `ids`, in that order
  std::vector<std::string> ids;
};

}  // namespace detail

namespace {

using detail::DocState;
using detail::NoteRef;

bool DeadRef(const std::shared_ptr<NoteRef>& r) {
  if (!r) return true;
  auto d = r->doc.lock();
  if (!d || !d->alive) return true;
  auto app = d->app.lock();
  return !app || !app->alive;
}

std::shared_ptr<DocState> Live(const std::shared_ptr<NoteRef>& r) {
  if (!r) throw Exception("The object is not connected: empty note reference");
  auto d = r->doc.lock();
  if (!d) throw Exception("The object is not connected: the document has been closed");
  d->Check();
  return d;
}

// The notes of a range: those its references name that the part holds, in their order.
std::vector<model::Story*> ScopedStories(const ooxml::StoryPart& part, const NoteRef& ref) {
  std::vector<model::Story*> out;
  for (const std::string& id : ref.ids)
    if (const ooxml::NotePiece* piece = part.Note(id)) out.push_back(piece->story);
  return out;
}

long NoteCount(DocState& d, const NoteRef& ref) {
  const ooxml::StoryPart* part = d.doc->NotesPart(ref.kind);
  if (part == nullptr) return 0;
  return static_cast<long>(ref.scoped ? ScopedStories(*part, ref).size() : part->NoteCount());
}

// The index-th (1-based) note of ref; null when there is none. A document's notes are reached
// through the part's index: a walk over them all per note would make reading every note quadratic.
model::Story* NoteStory(DocState& d, const NoteRef& ref, long index) {
  const ooxml::StoryPart* part = d.doc->NotesPart(ref.kind);
  if (part == nullptr || index < 1) return nullptr;
  const std::size_t i = static_cast<std::size_t>(index - 1);
  if (!ref.scoped) return i < part->NoteCount() ? part->NoteStoryAt(i) : nullptr;
  const std::vector<model::Story*> stories = ScopedStories(*part, ref);
  return i < stories.size() ? stories[i] : nullptr;
}

// The id of the first element named `element` in xml ("" when there is none).
std::string IdOf(const std::string& xml, const char* element) {
  const std::size_t e = xml.find(element);
  const std::size_t v = e == std::string::npos ? e : xml.find(" w:id=\"", e);
  if (v == std::string::npos) return "";
  const std::size_t from = v + 7;
  return xml.substr(from, xml.find('"', from) - from);
}

// Calls fn(paragraph, its first position) for each unit of s that reaches into [start, end).
void ForEachUnit(const model::Story& s, long start, long end,
                 const std::function<void(const model::Para&, long)>& fn) {
  const model::Location first = s.Locate(start);
  long unitStart = first.unitStart;
  for (std::size_t i = first.index; i < s.Count() && unitStart < end; ++i) {
    const model::Para& p = s.At(i);
    fn(p, unitStart);
    unitStart += p.Length();
  }
}

// The ids named by the note references (footnoteReference or endnoteReference) in [start, end).
std::vector<std::string> ReferencedIds(const model::Story& s, long start, long end, const char* kind) {
  const std::string element = std::string("<w:") + (std::string(kind) == "footnotes" ? "footnote" : "endnote") +
                              "Reference";
  std::vector<std::string> ids;
  ForEachUnit(s, start, end, [&](const model::Para& p, long unitStart) {
    for (std::size_t k = 0; k < p.text.size(); ++k) {
      const long at = unitStart + static_cast<long>(k);
      if (at < start || at >= end || p.text[k] != u'\x02') continue;
      std::string id = IdOf(s.Doc().Run(p.runs[k]).object, element.c_str());
      if (!id.empty()) ids.push_back(std::move(id));
    }
  });
  return ids;
}

// The ids of the comments whose range start or reference stands in [start, end), each once.
std::vector<std::string> CommentIds(const model::Story& s, long start, long end) {
  std::vector<std::string> ids;
  ForEachUnit(s, start, end, [&](const model::Para& p, long unitStart) {
    for (const model::Anchor& a : p.anchors) {
      const long at = unitStart + static_cast<long>(a.offset);
      if (a.kind != model::AnchorKind::Opaque || at < start || at >= end) continue;
      const std::string& xml = s.Doc().Blob(a.blob);
      std::string id = IdOf(xml, "<w:commentRangeStart");
      if (id.empty()) id = IdOf(xml, "<w:commentReference");
      if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
  });
  return ids;
}

Notes RangeNotes(const std::shared_ptr<detail::RangeState>& r, const char* kind) {
  if (!r) throw Exception("The object is not connected: empty range");
  auto ref = std::make_shared<NoteRef>();
  ref->doc = r->Doc();
  ref->kind = kind;
  ref->scoped = true;
  ref->ids = std::string(kind) == "comments" ? CommentIds(r->Story(), r->Start(), r->End())
                                             : ReferencedIds(r->Story(), r->Start(), r->End(), kind);
  return Notes(ref);
}

Notes Make(const std::shared_ptr<DocState>& state, const char* kind) {
  if (!state) throw Exception("The object is not connected: empty document reference");
  state->Check();
  auto ref = std::make_shared<NoteRef>();
  ref->doc = state;
  ref->kind = kind;
  return Notes(ref);
}

}  // namespace

Notes Document::Footnotes() const { return Make(state_, "footnotes"); }
Notes Document::Endnotes() const { return Make(state_, "endnotes"); }
Notes Document::Comments() const { return Make(state_, "comments"); }
Notes Range::Footnotes() const { return RangeNotes(state_, "footnotes"); }
Notes Range::Endnotes() const { return RangeNotes(state_, "endnotes"); }
Notes Range::Comments() const { return RangeNotes(state_, "comments"); }

bool Notes::IsDead() const { return DeadRef(state_); }

long Notes::Count() const {
  auto d = Live(state_);
  return NoteCount(*d, *state_);
}

Note Notes::Item(long index) const {
  auto d = Live(state_);
  if (index < 1 || index > NoteCount(*d, *state_))
    throw Exception("The requested member of the collection does not exist");
  auto ref = std::make_shared<NoteRef>(*state_);
  ref->index = index;
  return Note(ref);
}

bool Note::IsDead() const { return DeadRef(state_); }

long Note::Index() const {
  Live(state_);
  return state_->index;
}

Range Note::Range() const {
  auto d = Live(state_);
  model::Story* story = NoteStory(*d, *state_, state_->index);
  if (story == nullptr) throw Exception("The requested member of the collection does not exist");
  return word::Range(detail::RangeState::Make(d, story, 0, story->Length()));
}

}  // namespace kestrane::word
