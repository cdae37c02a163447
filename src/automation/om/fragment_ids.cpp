// Copies that Word accepts: a fragment about to be put into a document gets fresh ids for what
// Word wants unique (drawings, bookmarks, paragraph ids), its floating shapes are copied with
// the text box stories they hold, and a bookmark whose start or end did not come along is left
// out. Every copy the engine makes (rows, formatted text, inserted files) passes through here.
#include <set>

#include "automation/om/formatted_text.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/unique_ids.h"

namespace kestrane::word::detail {

using model::AnchorKind;
using model::Para;
using model::Story;

namespace {

// The bookmarks whose start and end are both in the units.
std::set<std::string> WholeBookmarks(const model::DocModel& m, const std::vector<Para>& units) {
  std::set<std::string> starts, ends, whole;
  for (const Para& p : units)
    for (const model::Anchor& a : p.anchors) {
      if (a.kind != AnchorKind::Opaque) continue;
      ooxml::BookmarkMark b = ooxml::BookmarkOf(m.Blob(a.blob));
      if (!b.id.empty()) (b.start ? starts : ends).insert(b.id);
    }
  for (const std::string& id : starts)
    if (ends.count(id)) whole.insert(id);
  return whole;
}

}  // namespace

std::uint32_t CopyShape(ooxml::OoxmlDocument& doc, ooxml::StoryPart* part, std::uint32_t shape) {
  model::DocModel& m = doc.Model();
  model::ShapeEntry copy = m.Shape(shape);
  std::map<std::string, std::string> bookmarks;
  copy.blob = m.AddBlob(doc.Ids().Fresh(m.Blob(copy.blob), bookmarks));
  std::map<const Story*, Story*> storyOf;
  for (Story*& s : copy.stories) {
    Fragment inner;
    inner.model = &m;
    for (std::size_t i = 0; i < s->Count(); ++i) inner.units.push_back(s->At(i));
    Renumber(inner, doc, part);
    Story* to = m.NewStory(Story::Kind::TextBox);
    to->InsertUnits(0, std::move(inner.units));
    to->dirty = true;
    if (part) doc.AdoptStory(to, part);
    storyOf[s] = to;
    s = to;
  }
  for (Story*& s : copy.contents) s = storyOf.at(s);
  const std::uint32_t id = m.AddShape(std::move(copy));
  for (Story* s : m.Shape(id).stories) s->shapeOwner = id;
  return id;
}

void Renumber(Fragment& f, ooxml::OoxmlDocument& doc, ooxml::StoryPart* part,
              const std::unordered_set<std::uint32_t>& made) {
  model::DocModel& m = doc.Model();
  if (f.model != &m) throw Exception("A fragment is renumbered in the model it belongs to");
  ooxml::UniqueIds& ids = doc.Ids();
  const std::set<std::string> whole = WholeBookmarks(m, f.units);
  std::map<std::string, std::string> bookmarks;  // old id to new, for the whole fragment
  for (Para& p : f.units) {
    if (p.props && ooxml::UniqueIds::HasIds(m.Blob(p.props)))
      p.props = m.AddBlob(ids.Fresh(m.Blob(p.props), bookmarks));
    // Each picture of the copy is a drawing of its own, even where the source used one run twice.
    for (std::uint32_t& run : p.runs) {
      const model::RunEntry& e = m.Run(run);
      if (e.object.empty() || !ooxml::UniqueIds::HasIds(e.object)) continue;
      const std::string props = e.props;
      run = m.AddObjectRun(props, ids.Fresh(e.object, bookmarks));
    }
    if (p.anchors.empty()) continue;
    std::vector<model::Anchor> anchors;
    for (model::Anchor a : p.anchors) {
      if (a.kind == AnchorKind::Shape) {
        if (!made.count(a.blob)) a.blob = CopyShape(doc, part, a.blob);
      } else if (a.blob != 0 && ooxml::UniqueIds::HasIds(m.Blob(a.blob))) {
        ooxml::BookmarkMark b = ooxml::BookmarkOf(m.Blob(a.blob));
        if (!b.id.empty() && !whole.count(b.id)) continue;
        a.blob = m.AddBlob(ids.Fresh(m.Blob(a.blob), bookmarks));
      }
      anchors.push_back(a);
    }
    p.anchors = std::move(anchors);
  }
}

}  // namespace kestrane::word::detail
