// Document.Footnotes, Endnotes and Comments: each note or comment of the document's notes parts
// is a story of its own, reached by its index among those of its part that hold text (separator
// notes are left out). The list is read from the part at each call, as copies add notes.
#include "automation/om/state.h"

namespace kestrane::word {

namespace detail {

struct NoteRef {
  std::weak_ptr<DocState> doc;
  const char* kind = "footnotes";  // the part's kind
  long index = 0;                  // a note: 1-based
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

std::vector<model::Story*> NoteStories(DocState& d, const char* kind) {
  std::vector<model::Story*> out;
  if (const ooxml::StoryPart* part = d.doc->NotesPart(kind))
    for (const ooxml::NotePiece& piece : part->notes)
      if (piece.story != nullptr) out.push_back(piece.story);
  return out;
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

bool Notes::IsDead() const { return DeadRef(state_); }

long Notes::Count() const {
  auto d = Live(state_);
  return static_cast<long>(NoteStories(*d, state_->kind).size());
}

Note Notes::Item(long index) const {
  auto d = Live(state_);
  if (index < 1 || index > static_cast<long>(NoteStories(*d, state_->kind).size()))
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
  const std::vector<model::Story*> stories = NoteStories(*d, state_->kind);
  if (state_->index < 1 || state_->index > static_cast<long>(stories.size()))
    throw Exception("The requested member of the collection does not exist");
  model::Story* story = stories[static_cast<std::size_t>(state_->index - 1)];
  return word::Range(detail::RangeState::Make(d, story, 0, story->Length()));
}

}  // namespace kestrane::word
