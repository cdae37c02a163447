// Copies that Word accepts: units about to be put into a document get fresh ids for what Word wants
// unique (drawings, bookmarks, paragraph ids, notes), their floating shapes are copied with the text
// box stories they hold, and a bookmark whose start or end did not come along is left out. A note
// copied for a copied reference is a story of its own, under a new id of its part.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/unique_ids.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {

namespace {

// The bookmarks whose start and end are both in the units.
std::set<std::string> WholeBookmarks(const model::DocModel& m, const std::vector<Para>& units) {
  std::set<std::string> starts, ends, whole;
  for (const Para& p : units)
    for (const model::Anchor& a : p.anchors) {
      if (a.kind != AnchorKind::Opaque) continue;
      BookmarkMark b = BookmarkOf(m.Blob(a.blob));
      if (!b.id.empty()) (b.start ? starts : ends).insert(b.id);
    }
  for (const std::string& id : starts)
    if (ends.count(id)) whole.insert(id);
  return whole;
}

// A copy of a story's units with fresh ids, as a new story of the same kind.
Story* CopyStory(OoxmlDocument& doc, StoryPart* part, const Story& from) {
  std::vector<Para> units;
  units.reserve(from.Count());
  for (std::size_t i = 0; i < from.Count(); ++i) units.push_back(from.At(i));
  RenumberUnits(doc, part, units);
  Story* to = doc.Model().NewStory(from.GetKind());
  to->InsertUnits(0, std::move(units));
  to->dirty = true;
  return to;
}

}  // namespace

std::uint32_t CopyShape(OoxmlDocument& doc, StoryPart* part, std::uint32_t shape) {
  model::DocModel& m = doc.Model();
  model::ShapeEntry copy = m.Shape(shape);
  std::map<std::string, std::string> bookmarks;
  copy.blob = m.AddBlob(doc.Ids().Fresh(m.Blob(copy.blob), bookmarks));
  std::map<const Story*, Story*> storyOf;
  for (Story*& s : copy.stories) {
    Story* to = CopyStory(doc, part, *s);
    if (part) doc.AdoptStory(to, part);
    storyOf[s] = to;
    s = to;
  }
  for (Story*& s : copy.contents) s = storyOf.at(s);
  const std::uint32_t id = m.AddShape(std::move(copy));
  for (Story* s : m.Shape(id).stories) s->shapeOwner = id;
  return id;
}

void RenumberUnits(OoxmlDocument& doc, StoryPart* part, std::vector<Para>& units,
                   const std::unordered_set<std::uint32_t>& made) {
  model::DocModel& m = doc.Model();
  UniqueIds& ids = doc.Ids();
  const std::set<std::string> whole = WholeBookmarks(m, units);
  std::map<std::string, std::string> bookmarks;  // old id to new, for all the units
  for (Para& p : units) {
    if (p.props && UniqueIds::HasIds(m.Blob(p.props)))
      p.props = m.AddBlob(ids.Fresh(m.Blob(p.props), bookmarks));
    // Each picture of the copy is a drawing of its own, even where the source used one run twice.
    for (std::uint32_t& run : p.runs) {
      const model::RunEntry& e = m.Run(run);
      if (e.object.empty() || !UniqueIds::HasIds(e.object)) continue;
      const std::string props = e.props;
      const std::string object = e.object;
      run = m.AddObjectRun(props, ids.Fresh(object, bookmarks));
    }
    if (p.anchors.empty()) continue;
    std::vector<model::Anchor> anchors;
    for (model::Anchor a : p.anchors) {
      if (a.kind == AnchorKind::Shape) {
        if (!made.count(a.blob)) a.blob = CopyShape(doc, part, a.blob);
      } else if (a.blob != 0 && UniqueIds::HasIds(m.Blob(a.blob))) {
        BookmarkMark b = BookmarkOf(m.Blob(a.blob));
        if (!b.id.empty() && !whole.count(b.id)) continue;
        const std::string blob = m.Blob(a.blob);
        a.blob = m.AddBlob(ids.Fresh(blob, bookmarks));
      }
      anchors.push_back(a);
    }
    p.anchors = std::move(anchors);
  }
  // A link or a field inside the copy that names a bookmark the copy renamed follows it, whether
  // it stands before or after the bookmark.
  if (!RenamesBookmarks(bookmarks)) return;
  for (Para& p : units) {
    if (p.anchors.empty()) continue;
    bool changed = false;
    std::vector<model::Anchor> anchors(p.anchors.begin(), p.anchors.end());
    for (model::Anchor& a : anchors) {
      if (a.kind != AnchorKind::WrapOpen && a.kind != AnchorKind::FieldCode) continue;
      const std::string& blob = m.Blob(a.blob);
      std::string followed = FollowRenamedBookmarks(blob, bookmarks);
      if (followed == blob) continue;
      a.blob = m.AddBlob(std::move(followed));
      changed = true;
    }
    if (changed) p.anchors = anchors;
  }
}

void StoryPart::IndexNotes() const {
  for (; notesIndexed_ < notes.size(); ++notesIndexed_) {
    const NotePiece& piece = notes[notesIndexed_];
    if (piece.story != nullptr) storyAt_.push_back(notesIndexed_);
    if (piece.id.empty()) continue;
    maxNoteId_ = std::max(maxNoteId_, std::atol(piece.id.c_str()));
    if (piece.story != nullptr) noteAt_[piece.id] = notesIndexed_;
  }
}

const NotePiece* StoryPart::Note(const std::string& id) const {
  IndexNotes();
  auto it = noteAt_.find(id);
  return it == noteAt_.end() ? nullptr : &notes[it->second];
}

long StoryPart::MaxNoteId() const {
  IndexNotes();
  return maxNoteId_;
}

std::size_t StoryPart::NoteCount() const {
  IndexNotes();
  return storyAt_.size();
}

model::Story* StoryPart::NoteStoryAt(std::size_t i) const {
  IndexNotes();
  return notes[storyAt_.at(i)].story;
}

StoryPart* OoxmlDocument::NotesPart(const std::string& kind) const {
  for (const auto& part : parts_)
    if (part->kind == kind) return part.get();
  return nullptr;
}

std::string OoxmlDocument::CopyNote(const std::string& kind, const std::string& id) {
  StoryPart* part = NotesPart(kind);
  if (part == nullptr) return "";
  const NotePiece* from = part->Note(id);
  if (from == nullptr) return "";
  // The note's own content gets fresh ids too, its bookmarks apart from the copy's.
  const NotePiece like = *from;
  return AddNote(kind, like, CopyStory(*this, part, *like.story));
}

std::string OoxmlDocument::AddNote(const std::string& kind, const NotePiece& like, model::Story* story) {
  StoryPart* part = NotesPart(kind);
  if (part == nullptr) return "";
  const long maxId = part->MaxNoteId();
  const std::size_t number = part->NoteCount() + 1;
  NotePiece copy;
  copy.xml = like.xml;
  copy.close = like.close;
  copy.id = std::to_string(maxId + 1);
  copy.story = story;
  const std::string attr = " w:id=\"" + like.id + "\"";
  const std::size_t at = copy.xml.find(attr);
  if (at != std::string::npos) copy.xml.replace(at, attr.size(), " w:id=\"" + copy.id + "\"");
  part->notes.push_back(std::move(copy));
  part->stories.push_back(story);
  partOf_[story] = part;
  // Text boxes inside the note belong to the notes part as well.
  for (std::size_t i = 0; i < story->Count(); ++i)
    for (const model::Anchor& a : story->At(i).anchors)
      if (a.kind == AnchorKind::Shape)
        for (Story* box : model_.Shape(a.blob).stories)
          if (partOf_.count(box) == 0) AdoptStory(box, part);
  story->dirty = true;
  const std::string& name = like.story != nullptr ? like.story->name : std::string();
  story->name = name.substr(0, name.rfind(' ') + 1) + std::to_string(number);
  return part->notes.back().id;
}

}  // namespace kestrane::word::ooxml
