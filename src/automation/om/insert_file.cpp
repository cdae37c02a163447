// InsertFile: another document's main text, tables included, inserted at the selection with the
// styles, lists, pictures, links, notes and comments it needs, and the headers and footers of its
// section breaks, its references carried into this document's package.
#include <functional>
#include <map>
#include <unordered_set>

#include "automation/om/formatted_text.h"
#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/unique_ids.h"

namespace kestrane::word {

using model::Mark;
using model::Para;
using model::Story;

namespace {

// A story's units as a fragment with the anchors `keep` accepts, without the block events
// (content controls around paragraphs stay in their own document).
detail::Fragment Units(const Story& src, const std::function<bool(const model::Anchor&)>& keep) {
  detail::Fragment f;
  f.model = &src.Doc();
  for (std::size_t i = 0; i < src.Count(); ++i) {
    Para p = src.At(i);
    std::vector<model::Anchor> kept;
    for (const model::Anchor& a : p.anchors)
      if (keep(a)) kept.push_back(a);
    p.anchors = std::move(kept);
    p.before.clear();
    p.after.clear();
    f.units.push_back(std::move(p));
  }
  return f;
}

// The main text's or a text box's units: anchors of what can come along into another document.
// A comment's range and reference come along where the other document has the comment.
detail::Fragment StoryFragment(const Story& src, const ooxml::StoryPart* comments) {
  return Units(src, [&src, comments](const model::Anchor& a) {
    bool field = a.kind == model::AnchorKind::FieldBegin || a.kind == model::AnchorKind::FieldCode ||
                 a.kind == model::AnchorKind::FieldSeparate || a.kind == model::AnchorKind::FieldEnd;
    bool wrap = a.kind == model::AnchorKind::WrapOpen || a.kind == model::AnchorKind::WrapClose;
    if (field || wrap || a.kind == model::AnchorKind::Shape) return true;
    if (a.kind != model::AnchorKind::Opaque) return false;
    const std::string& xml = src.Doc().Blob(a.blob);
    if (ooxml::IsBookmark(xml)) return true;
    const std::string comment = ooxml::CommentIdOf(xml);
    return !comment.empty() && comments != nullptr && comments->Note(comment) != nullptr;
  });
}

// A note's units: all it holds (its reference mark included) but comment ranges, as comments stay
// in their own document.
detail::Fragment NoteFragment(const Story& src) {
  return Units(src, [&src](const model::Anchor& a) {
    return a.kind != model::AnchorKind::Opaque || src.Doc().Blob(a.blob).find("<w:comment") == std::string::npos;
  });
}

}  // namespace

namespace {

// The main text of source (a document loaded for the purpose) inserted at the selection.
void InsertMainText(detail::RangeState& at, ooxml::OoxmlDocument& loaded, bool lastSection = false) {
  auto doc = at.Doc();
  ooxml::OoxmlDocument* source = &loaded;
  detail::RangeState* state_ = &at;
  Story& src = *source->Main();
  Story& dst = state_->Story();
  model::EditStep step(dst.Doc());
  // The whole main text, tables included, with its fields, bookmarks, hyperlinks, pictures, lists,
  // floating shapes, footnotes, endnotes and comments (each a note or comment of this document).
  detail::Fragment f = StoryFragment(src, source->NotesPart("comments"));
  f.rows = true;
  // The final section as a break at the end of the text before the last paragraph, carried as
  // any other section break is (its headers and footers along).
  if (lastSection && f.units.size() >= 2 && !source->FinalSection().empty()) {
    Para& end = f.units[f.units.size() - 2];
    const std::string shell = end.props ? src.Doc().Blob(end.props) : "<w:p/>";
    if (end.mark == Mark::Paragraph && end.depth == 0 && ooxml::SectionBreakOf(shell).empty())
      end.props = src.Doc().AddBlob(ooxml::WithSectionBreak(shell, source->FinalSection()));
  }
  // Checked before anything changes, so that a refused insertion leaves the document as it was.
  if (state_->Start() == state_->End() && dst.At(dst.Locate(state_->Start()).index).mark == Mark::RowEnd)
    throw Exception("A file cannot be inserted at the end of a row");
  std::function<std::string(const std::string&)> carry;
  // The source's shapes become shapes of this document, their text boxes stories of the part the
  // text goes into, with fresh ids from the start.
  ooxml::StoryPart* part = doc->doc->PartOf(&dst);
  const ooxml::StoryPart* sourcePart = source->PartOf(&src);
  // The relationships the text names are made the receiving part's (a header's, say), and the
  // part's root binds every prefix the source's markup uses.
  ooxml::Importer importer(*doc->doc, *source, part->name, sourcePart->name);
  ooxml::DeclareNamespacesOf(part->head, sourcePart->head);
  std::unordered_set<std::uint32_t> made;
  detail::ShapeCarry shape;
  // A note or comment's content, carried as the text is (its links and pictures are the notes
  // part's own), as a new story of this document.
  auto copyNoteStory = [&](const ooxml::StoryPart& from, ooxml::StoryPart& to, const Story& content) {
    ooxml::Importer noteImporter(*doc->doc, *source, to.name, from.name);
    ooxml::DeclareNamespacesOf(to.head, from.head);
    detail::Fragment inner = NoteFragment(content);
    ooxml::StoryPart* const textPart = part;
    part = &to;
    detail::Remap(inner, dst.Doc(), [&](const std::string& xml) { return noteImporter.Carry(xml); }, shape);
    detail::Renumber(inner, *doc->doc, &to, made);
    part = textPart;
    noteImporter.Finish();
    Story* story = dst.Doc().NewStory(content.GetKind());
    story->InsertUnits(0, std::move(inner.units));
    return story;
  };
  // A note reference brings its note along: copied into this document's notes part (made when
  // there is none) under a new id. A reference to a note the other document lacks stays behind.
  auto carryNote = [&](const std::string& kind, const std::string& id) -> std::string {
    const ooxml::StoryPart* from = source->NotesPart(kind);
    const ooxml::NotePiece* piece = from != nullptr ? from->Note(id) : nullptr;
    if (piece == nullptr) return "";
    ooxml::StoryPart* to = doc->doc->EnsureNotesPart(kind, from);
    if (to == nullptr) return "";
    const std::string copy = doc->doc->AddNote(kind, *piece, copyNoteStory(*from, *to, *piece->story));
    if (!copy.empty()) doc->doc->Ids().AwaitReference(kind, copy);
    return copy;
  };
  // A comment comes along with its range and reference, once for all three: a comment of this
  // document under a new id, with its entries in the parts beside the comments part. The comments
  // of one insertion are one copy, so that a reply answers the copy of its comment.
  std::map<std::string, std::string> comments;
  ooxml::CommentSource commentSource(*source);
  unsigned commentGroup = 0;
  auto carryComment = [&](const std::string& id) -> std::string {
    auto it = comments.find(id);
    if (it != comments.end()) return it->second;
    const ooxml::StoryPart* from = source->NotesPart("comments");
    const ooxml::NotePiece* piece = from != nullptr ? from->Note(id) : nullptr;
    ooxml::StoryPart* to = piece != nullptr ? doc->doc->EnsureNotesPart("comments", from) : nullptr;
    if (to == nullptr) return comments[id] = "";
    const std::string copy = doc->doc->AddNote("comments", *piece, copyNoteStory(*from, *to, *piece->story));
    if (!copy.empty()) {
      doc->doc->Ids().AwaitReference("comments", copy);
      if (commentGroup == 0) commentGroup = doc->doc->NewCommentGroup();
      doc->doc->CommentImported(commentSource.Entries(id), copy, commentGroup);
    }
    return comments[id] = copy;
  };
  // A section break brings its headers and footers along: each part it names is copied once per
  // insertion, as a new part of this document (its text as the other document has it now).
  // Looked up only when a section break names one, as most insertions hold none.
  std::map<std::string, std::string> headerIds;  // the source's relationship id to the copy's
  importer.CarryHeadersWith([&](const std::string& id) -> std::string {
    auto known = headerIds.find(id);
    if (known != headerIds.end()) return known->second;
    std::string& copy = headerIds[id];
    const ooxml::StoryPart* from = nullptr;
    for (const Relationship& rel : source->GetPackage().Relationships(sourcePart->name)) {
      if (rel.id != id || rel.external) continue;
      const std::string name = source->GetPackage().ResolveTarget(sourcePart->name, rel.target);
      for (const auto& p : source->Parts())
        if (p->name == name && (p->kind == "header" || p->kind == "footer") && p->story != nullptr) from = p.get();
    }
    if (from == nullptr) return copy;
    Story* story = dst.Doc().NewStory(from->story->GetKind());
    copy = doc->doc->AddHeaderFooterPart(*from, story);
    ooxml::StoryPart* to = doc->doc->PartOf(story);
    ooxml::Importer headerImporter(*doc->doc, *source, to->name, from->name);
    ooxml::DeclareNamespacesOf(to->head, from->head);
    detail::Fragment inner = StoryFragment(*from->story, nullptr);
    ooxml::StoryPart* const textPart = part;
    part = to;
    detail::Remap(inner, dst.Doc(), [&](const std::string& xml) { return headerImporter.Carry(xml); }, shape);
    detail::Renumber(inner, *doc->doc, to, made);
    part = textPart;
    headerImporter.Finish();
    story->InsertUnits(0, std::move(inner.units));
    return copy;
  });
  carry = [&](const std::string& xml) -> std::string {
    std::string out = importer.Carry(xml);
    for (const char* kind : {"footnote", "endnote"}) {
      const std::size_t at = out.find(std::string("<w:") + kind + "Reference");
      if (at == std::string::npos) continue;
      const std::size_t v = out.find(" w:id=\"", at);
      if (v == std::string::npos) return "";
      const std::size_t from = v + 7;
      const std::size_t end = out.find('"', from);
      const std::string copy = carryNote(std::string(kind) + "s", out.substr(from, end - from));
      if (copy.empty()) return "";
      out.replace(from, end - from, copy);
    }
    const std::string comment = ooxml::CommentIdOf(out);
    if (comment.empty()) return out;
    const std::string copy = carryComment(comment);
    if (copy.empty()) return "";
    const std::size_t v = out.find(" w:id=\"", out.find("<w:comment")) + 7;
    out.replace(v, comment.size(), copy);
    return out;
  };
  shape = [&](std::uint32_t id) -> std::uint32_t {
    model::DocModel& to = dst.Doc();
    const model::ShapeEntry& from = src.Doc().Shape(id);
    model::ShapeEntry copy;
    copy.kind = from.kind;
    std::map<std::string, std::string> noBookmarks;
    copy.blob = to.AddBlob(doc->doc->Ids().Fresh(carry(src.Doc().Blob(from.blob)), noBookmarks));
    std::map<const Story*, Story*> storyOf;
    for (const Story* s : from.stories) {
      detail::Fragment inner = StoryFragment(*s, source->NotesPart("comments"));
      detail::Remap(inner, to, carry, shape);
      detail::Renumber(inner, *doc->doc, part, made);
      Story* story = to.NewStory(Story::Kind::TextBox);
      story->InsertUnits(0, std::move(inner.units));
      story->dirty = true;
      if (part) doc->doc->AdoptStory(story, part);
      storyOf[s] = story;
      copy.stories.push_back(story);
    }
    for (const Story* s : from.contents) copy.contents.push_back(storyOf.at(s));
    const std::uint32_t copied = to.AddShape(std::move(copy));
    for (Story* s : to.Shape(copied).stories) s->shapeOwner = copied;
    made.insert(copied);
    return copied;
  };
  detail::Remap(f, dst.Doc(), carry, shape);
  detail::Renumber(f, *doc->doc, part, made);
  doc->doc->MergeStylesFrom(*source, carry);
  importer.Finish();
  long start = state_->Start();
  if (state_->End() > start) dst.Delete(start, state_->End());
  // Nothing stands after a story's last paragraph mark (a range collapsed to the story's end is
  // there): the text goes in before the mark, as in Word.
  start = std::max(0L, std::min(start, static_cast<long>(dst.Length()) - 1));
  model::Location loc = dst.Locate(start);
  // Inside a paragraph the units go in between its two halves; a first unit that is a plain
  // paragraph then joins the text before the insertion point, as a paste does.
  const bool split = loc.offset > 0;
  const bool join = split && !f.units.empty() && f.units.front().mark == Mark::Paragraph &&
                    f.units.front().depth == 0;
  if (split) {
    start = dst.InsertText(start, u"\r", detail::RunForInsertion(dst, start, start));
    loc = dst.Locate(start);
  }
  const Para& here = dst.At(loc.index);
  if (here.mark == Mark::RowEnd) throw Exception("A file cannot be inserted at the end of a row");
  int depth = here.depth;
  for (Para& p : f.units) p.depth = static_cast<std::uint8_t>(p.depth + depth);
  long len = 0;
  for (const Para& p : f.units) len += p.Length();
  dst.InsertUnitCopies(loc.index, std::move(f.units));
  if (join) {
    dst.Delete(start - 1, start);
    --start;
  }
  state_->Set(start + len, start + len);
}

}  // namespace

void Selection::InsertFile(const std::string& fileName, const std::string& range, bool, bool,
                           bool) {
  if (!state_) throw Exception("The object is not connected: empty selection");
  if (!range.empty()) detail::NotImplemented("InsertFile of a named range");
  auto app = state_->Doc()->app.lock();
  std::unique_ptr<ooxml::OoxmlDocument> source = detail::LoadFile(app ? app->Resolve(fileName) : fileName);
  InsertMainText(*state_, *source);
}

void Selection::InsertDocument(const word::Document& source, bool lastSection) {
  if (!state_) throw Exception("The object is not connected: empty selection");
  if (!source.State()) throw Exception("The object is not connected: empty document reference");
  source.State()->Check();
  ooxml::OoxmlDocument& from = *source.State()->doc;
  if (&from == state_->Doc()->doc.get()) {
    // Into itself: from what a save would write, so that the text read does not change as it goes in.
    std::unique_ptr<ooxml::OoxmlDocument> saved = from.SavedCopy();
    InsertMainText(*state_, *saved, lastSection);
    return;
  }
  // Straight from the other document's model and package, as a save would leave them: what
  // formatted content added to its lists goes into its numbering part first.
  from.WriteRichParts();
  from.WriteCommentParts();
  InsertMainText(*state_, from, lastSection);
}

}  // namespace kestrane::word
