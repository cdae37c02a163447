// FormattedText: formatted content copied out of a story (characters with their run and paragraph
// properties, or whole table rows) and put somewhere else, in the same document or another one,
// whose model then gets its own ids for what the content refers to.
#include "automation/om/formatted_text.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word::detail {

using model::Mark;
using model::Para;
using model::Story;

namespace {

bool IsField(model::AnchorKind k) {
  return k == model::AnchorKind::FieldBegin || k == model::AnchorKind::FieldCode ||
         k == model::AnchorKind::FieldSeparate || k == model::AnchorKind::FieldEnd;
}

// A comment's range start ('s'), range end ('e') or reference ('r') with its id; kind 0 for other
// markup.
struct CommentMark {
  char kind = 0;
  std::string id;
};
CommentMark CommentOf(const std::string& xml) {
  CommentMark c;
  for (auto [tag, kind] : {std::pair{"<w:commentRangeStart", 's'}, {"<w:commentRangeEnd", 'e'},
                           {"<w:commentReference", 'r'}}) {
    const std::size_t at = xml.find(tag);
    const std::size_t v = at == std::string::npos ? at : xml.find(" w:id=\"", at);
    if (v == std::string::npos) continue;
    c.kind = kind;
    c.id = xml.substr(v + 7, xml.find('"', v + 7) - v - 7);
    return c;
  }
  return c;
}

// Whole rows come with what stands between their characters, as Word's copy of rows does: floating
// shapes, bookmarks, inline containers (hyperlinks, content controls: opened and closed within a
// paragraph), comments (a range only with both its ends; the copy is renumbered into a comment
// of its own) and fields, unless a field reaches out of the rows.
void KeepRowAnchors(const Story& src, std::size_t first, std::vector<Para>& units) {
  const model::DocModel& m = src.Doc();
  int open = 0;
  bool fieldsWhole = true;
  std::map<std::string, int> commentEnds;  // per comment: 1 its start came, 2 its end, 3 both
  for (std::size_t k = 0; k < units.size(); ++k) {
    for (const model::Anchor& a : src.At(first + k).anchors) {
      if (a.kind == model::AnchorKind::FieldBegin) ++open;
      if (a.kind == model::AnchorKind::FieldEnd && --open < 0) fieldsWhole = false;
      if (a.kind != model::AnchorKind::Opaque) continue;
      const CommentMark c = CommentOf(m.Blob(a.blob));
      if (c.kind == 's' || c.kind == 'e') commentEnds[c.id] |= c.kind == 's' ? 1 : 2;
    }
  }
  fieldsWhole = fieldsWhole && open == 0;
  auto comment = [&](const std::string& xml) {
    const CommentMark c = CommentOf(xml);
    return c.kind == 'r' || (c.kind != 0 && commentEnds[c.id] == 3);
  };
  for (std::size_t k = 0; k < units.size(); ++k) {
    for (const model::Anchor& a : src.At(first + k).anchors) {
      const bool keep = a.kind == model::AnchorKind::Shape || a.kind == model::AnchorKind::WrapOpen ||
                        a.kind == model::AnchorKind::WrapClose || (IsField(a.kind) && fieldsWhole) ||
                        (a.kind == model::AnchorKind::Opaque &&
                         (ooxml::IsBookmark(m.Blob(a.blob)) || comment(m.Blob(a.blob))));
      if (keep) units[k].anchors.push_back(a);
    }
  }
}

}  // namespace

Fragment Take(const Story& src, long a, long b) {
  Fragment f;
  f.model = &src.Doc();
  if (a >= b) {
    f.units.emplace_back();
    return f;
  }
  model::Location la = src.Locate(a);
  model::Location lb = src.Locate(b - 1);
  int depth = src.At(la.index).depth;
  std::size_t rf, rl;
  f.depth = depth;
  f.rows = depth > 0 && la.offset == 0 && src.RowBounds(la.index, depth, rf, rl) &&
           rf == la.index && src.At(lb.index).mark == Mark::RowEnd &&
           src.At(lb.index).depth == depth;
  if (f.rows) {
    f.units = src.CopyUnits(la.index, lb.index);
    KeepRowAnchors(src, la.index, f.units);
    return f;
  }
  for (std::size_t i = la.index; i <= lb.index; ++i) {
    const Para& p = src.At(i);
    if (p.depth != depth || (i < lb.index && p.mark != Mark::Paragraph))
      NotImplemented("copying parts of tables");
  }
  f.units = src.CopyText(a, b);
  return f;
}

void Remap(Fragment& f, model::DocModel& to, const Carry& carry, const ShapeCarry& shape) {
  if (f.model == &to) return;
  const model::DocModel& from = *f.model;
  auto same = [&](const std::string& xml) { return carry ? carry(xml) : xml; };
  std::map<std::uint32_t, std::uint32_t> runs, blobs;
  auto blob = [&](std::uint32_t id) -> std::uint32_t {
    if (id == 0) return 0;
    auto it = blobs.find(id);
    if (it != blobs.end()) return it->second;
    return blobs[id] = to.AddBlob(same(from.Blob(id)));
  };
  for (Para& p : f.units) {
    std::u16string text;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> dropped;  // offsets of objects left behind, for the anchors
    for (std::size_t k = 0; k < p.text.size(); ++k) {
      const model::RunEntry& e = from.Run(p.runs[k]);
      auto it = runs.find(p.runs[k]);
      if (it == runs.end()) {
        std::uint32_t id = 0;
        if (e.object.empty()) {
          id = to.InternRun(same(e.props));
        } else if (carry) {
          // An object the carry cannot give a meaning here comes back empty and stays behind.
          const std::string object = carry(e.object);
          if (!object.empty()) id = to.AddObjectRun(same(e.props), object);
        }
        if (id != 0 && e.value) id = to.ValueRun(id);
        it = runs.emplace(p.runs[k], id).first;
      }
      const std::uint32_t id = it->second;
      if (id == 0 && !e.object.empty()) {
        dropped.push_back(static_cast<std::uint32_t>(k));
        continue;
      }
      text += p.text[k];
      ids.push_back(id);
    }
    p.text = std::move(text);
    p.runs = std::move(ids);
    p.typingRun = 0;
    p.props = blob(p.props);
    p.cellProps = blob(p.cellProps);
    p.tableProps = blob(p.tableProps);
    std::vector<model::Anchor> anchors;
    for (model::Anchor a : p.anchors) {
      if (a.kind == model::AnchorKind::Shape && !shape) continue;  // a shape entry of the other model
      a.offset -= static_cast<std::uint32_t>(std::lower_bound(dropped.begin(), dropped.end(), a.offset) - dropped.begin());
      if (a.kind == model::AnchorKind::Shape) {
        a.blob = shape(a.blob);
      } else {
        a.blob = blob(a.blob);
      }
      anchors.push_back(a);
    }
    p.anchors = std::move(anchors);
  }
  f.model = &to;
}

void Put(RangeState& target, Fragment f) {
  Story& dst = target.Story();
  Remap(f, dst.Doc());
  ooxml::OoxmlDocument& doc = *target.Doc()->doc;
  Renumber(f, doc, doc.PartOf(&dst));
  if (f.rows) {
    model::Location lt = dst.Locate(target.Start());
    int tdepth = dst.At(lt.index).depth;
    std::size_t at;
    if (tdepth == f.depth) {
      std::size_t tf, tl;
      dst.RowBounds(lt.index, f.depth, tf, tl);
      at = tf;
    } else if (tdepth == f.depth - 1 && lt.offset == 0) {
      f.units.front().tableStarts = 1;
      at = lt.index;
    } else {
      NotImplemented("rows into a place that is not a row of that depth");
    }
    long pos = dst.StartOf(at);
    long len = 0;
    for (const Para& p : f.units) len += p.Length();
    dst.InsertUnitCopies(at, std::move(f.units));
    target.Set(pos, pos + len);
    return;
  }
  long start = target.Start();
  if (target.End() > start) dst.Delete(start, target.End());
  long end = dst.InsertCopy(start, f.units);
  target.Set(start, end);
}

void PutFormattedText(RangeState& target, const std::shared_ptr<RangeState>& source) {
  if (!source) throw Exception("The object is not connected: empty range reference");
  target.Doc();
  Story& src = source->Story();
  model::EditStep step(target.Story().Doc());
  if (source->Start() >= source->End()) return;
  Put(target, Take(src, source->Start(), source->End()));
}

}  // namespace kestrane::word::detail
