// Formatted content put into a story as native units: Range.InsertMarkup (HTML or Markdown read
// into formatted content, automation/formats/rich.h), Hyperlinks.Add and Cell.Merge. The content's
// runs take interned run shells, its lists fresh list instances, its links relationships of the
// story's part, its tables the "Table Grid" style (automation/ooxml/rich_parts.h).
#include <algorithm>

#include "automation/formats/image.h"
#include "automation/formats/rich.h"
#include "automation/model/utf.h"
#include "automation/om/page_setup.h"
#include "automation/om/state.h"
#include "automation/ooxml/pictures.h"
#include "automation/ooxml/rich_parts.h"
#include "automation/ooxml/unique_ids.h"
#include "automation/ooxml/table_format.h"

namespace kestrane::word {

using model::Anchor;
using model::AnchorKind;
using model::Mark;
using model::Para;
using model::Story;

namespace {

// What Word's default cell margins (108 twips at each side) take from a cell's text.
constexpr long kCellPaddingTwips = 216;
constexpr long kNarrowestCellTwips = 144;

// The text of a run as the model holds it: tabs and line breaks kept, other controls dropped.
std::u16string RunText(const std::string& utf8) {
  std::u16string out = Utf8ToUtf16(utf8);
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](char16_t c) { return c < 0x20 && c != u'\t' && c != u'\v'; }),
            out.end());
  return out;
}

// Makes units of a document's model from formatted content.
class UnitMaker {
 public:
  UnitMaker(ooxml::OoxmlDocument& od, Story& story, std::uint32_t baseRun, long long maxPixels)
      : od_(od), m_(story.Doc()), rich_(od.Rich()), base_(baseRun), maxPixels_(maxPixels) {
    if (ooxml::StoryPart* part = od.PartOf(&story)) part_ = part->name;
  }

  // The characters, run ids and hyperlink anchors of one paragraph, anchors at offsets from 0.
  void Inline(const RichDocument& doc, const RichParagraph& p, Para& out) {
    int open = -1;  // the link whose anchor is open
    const std::uint32_t closeBlob = m_.InternBlob("");
    // The paragraph stays in the story as made: room for its text (UTF-8 bytes bound its UTF-16
    // units) from the start, not what doubling as it grows leaves over.
    std::size_t bytes = out.text.size();
    for (const RichRun& run : p.runs) bytes += run.text.size();
    out.text.reserve(bytes);
    out.runs.reserve(bytes);
    for (const RichRun& run : p.runs) {
      const int link = run.link >= 0 && !part_.empty() ? run.link : -1;
      std::uint32_t pictureRun = 0;
      if (run.picture >= 0 && (pictureRun = PictureRun(doc.pictures[run.picture], run, link)) == 0) continue;
      const std::u16string text = pictureRun != 0 ? std::u16string(1, u'\x01') : RunText(run.text);
      if (text.empty()) continue;
      const auto offset = static_cast<std::uint32_t>(out.text.size());
      if (open >= 0 && link != open) {
        out.anchors.push_back(Anchor{offset, AnchorKind::WrapClose, closeBlob});
        open = -1;
      }
      if (link >= 0 && link != open) {
        const std::string id = rich_.HyperlinkRelationship(part_, doc.links[link]);
        out.anchors.push_back(Anchor{offset, AnchorKind::WrapOpen,
                                     m_.InternBlob("<w:hyperlink r:id=\"" + id + "\" w:history=\"1\"/>")});
        open = link;
      }
      std::uint32_t id = pictureRun != 0 ? pictureRun : StyledRun(p, run, link);
      if (m_.markWrites) id = m_.ValueRun(id);
      out.text += text;
      out.runs.insert(out.runs.end(), text.size(), id);
    }
    if (open >= 0)
      out.anchors.push_back(Anchor{static_cast<std::uint32_t>(out.text.size()), AnchorKind::WrapClose, closeBlob});
  }

  // Headings take their style's size and weight, not the tag's.
  std::uint32_t StyledRun(const RichParagraph& p, const RichRun& run, int link) {
    return rich_.StyledRun(p.heading > 0 ? ooxml::RichParts::kNoBase : base_, run.style, link >= 0);
  }

  // A run of an inline picture of these bytes, stored beside the story's part at its own size;
  // 0 for bytes that are no picture the engine knows, or a story that holds none.
  std::uint32_t PictureRun(const std::string& bytes, const RichRun& run, int link) {
    if (part_.empty()) return 0;
    ImageInfo info;
    try {
      info = ProbeImage(bytes);
    } catch (const std::exception&) {
      return 0;
    }
    // Over the application's bound, a picture stays out as one of no known kind does.
    if (maxPixels_ > 0 && static_cast<long long>(info.widthPx) * info.heightPx > maxPixels_) return 0;
    const std::string object = ooxml::AddPicture(od_, part_, bytes, info, od_.Ids().NextDrawingId());
    return m_.AddObjectRun(m_.Run(rich_.StyledRun(base_, run.style, link >= 0)).props, object);
  }

  // `width`: the twips the content has where it goes. A table shares it equally among its grid
  // columns; a table in one of its cells shares what that cell leaves for text.
  std::vector<Para> Units(const RichDocument& doc, int depth, long width) {
    std::vector<std::string> numIds(doc.lists.size());
    std::vector<Para> units;
    units.reserve(doc.paragraphs.size());
    // Each cell as wide as its table's grid column: the columns of the rows that hold a cell, read
    // backwards (a row's end comes after what it holds).
    std::vector<long> cellTwipsOf(doc.paragraphs.size(), width);
    int columns[kMaxTableDepth + 2] = {};
    for (std::size_t i = doc.paragraphs.size(); i-- > 0;) {
      const RichParagraph& p = doc.paragraphs[i];
      const int d = std::min(p.depth, kMaxTableDepth + 1);
      if (p.mark == RichParagraph::Mark::RowEnd) columns[d] = std::max(1, p.columns);
      long twips = width;
      for (int level = 1; level <= d; ++level) {
        if (level > 1) twips -= kCellPaddingTwips;
        twips /= std::max(1, columns[level]);
      }
      cellTwipsOf[i] = std::max(kNarrowestCellTwips, twips);
    }
    std::size_t index = 0;
    for (const RichParagraph& p : doc.paragraphs) {
      const long cellTwips = cellTwipsOf[index++];
      Para u;
      u.depth = static_cast<std::uint8_t>(std::min(255, depth + p.depth));
      u.tableStarts = static_cast<std::uint8_t>(p.tableStarts);
      if (p.mark == RichParagraph::Mark::RowEnd) {
        u.mark = Mark::RowEnd;
        u.cellProps = m_.InternBlob(ooxml::NewRowShell());
        u.tableProps = m_.InternBlob(ooxml::NewTableShell(std::max(1, p.columns), cellTwips));
        units.push_back(std::move(u));
        continue;
      }
      std::string numId;
      if (p.list >= 0) {
        if (numIds[p.list].empty()) numIds[p.list] = rich_.NewList(doc.lists[p.list]);
        numId = numIds[p.list];
      }
      const std::string shell = rich_.ParagraphShell(p, numId);
      if (!shell.empty()) u.props = m_.InternBlob(shell);
      if (p.mark == RichParagraph::Mark::CellEnd) {
        u.mark = Mark::CellEnd;
        u.cellProps = m_.InternBlob(ooxml::NewCellShell(cellTwips));
      }
      Inline(doc, p, u);
      units.push_back(std::move(u));
    }
    if (std::any_of(units.begin(), units.end(), [](const Para& u) { return u.mark == Mark::RowEnd; }))
      od_.EnsureTableGridStyle();
    return units;
  }

 private:
  ooxml::OoxmlDocument& od_;
  model::DocModel& m_;
  ooxml::RichParts& rich_;
  std::uint32_t base_;  // the run whose shell the content's formatting goes over
  long long maxPixels_;  // the most pixels a picture may have (0: any)
  std::string part_;  // the story's part, which holds the links' relationships
};

// Anchors of content written at `at` in a paragraph, put among the paragraph's own: an opening
// one after those already at its offset, a closing one before them.
void AddAnchors(Para& p, std::size_t at, const model::CompactList<Anchor>& added) {
  std::vector<Anchor> all(p.anchors.begin(), p.anchors.end());
  for (Anchor a : added) {
    a.offset += static_cast<std::uint32_t>(at);
    auto pos = a.kind == AnchorKind::WrapOpen
                   ? std::upper_bound(all.begin(), all.end(), a.offset,
                                      [](std::uint32_t o, const Anchor& x) { return o < x.offset; })
                   : std::lower_bound(all.begin(), all.end(), a.offset,
                                      [](const Anchor& x, std::uint32_t o) { return x.offset < o; });
    all.insert(pos, a);
  }
  p.anchors = all;
}

// The application's bound on a picture's pixels (AddPicture's).
long long MaxPixels(detail::RangeState& r) {
  auto app = r.Doc()->app.lock();
  return app ? app->maxPicturePixels : 0;
}

void PutInline(detail::RangeState& r, ooxml::OoxmlDocument& od, const RichDocument& doc) {
  Story& s = r.Story();
  const long start = r.Start();
  const std::uint32_t base = detail::RunForInsertion(s, start, r.End());
  Para content;
  if (!doc.paragraphs.empty()) UnitMaker(od, s, base, MaxPixels(r)).Inline(doc, doc.paragraphs.front(), content);
  model::EditStep step(s.Doc());
  r.hasPending = false;
  const long end = s.ReplaceText(start, r.End(), content.text, base);
  long at = start;
  for (std::size_t i = 0; i < content.runs.size();) {
    std::size_t j = i;
    while (j < content.runs.size() && content.runs[j] == content.runs[i]) ++j;
    const std::uint32_t id = content.runs[i];
    s.MapRuns(at, at + static_cast<long>(j - i), [id](std::uint32_t) { return id; });
    at += static_cast<long>(j - i);
    i = j;
  }
  if (!content.anchors.empty()) {
    const model::Location loc = s.Locate(start);
    Para p = s.At(loc.index);
    AddAnchors(p, static_cast<std::size_t>(loc.offset), content.anchors);
    const long length = p.Length();
    s.ReplaceUnits(loc.index, 1, {std::move(p)}, s.StartOf(loc.index), length, length);
  }
  r.Set(start, end);
}

void PutBlocks(detail::RangeState& r, ooxml::OoxmlDocument& od, const RichDocument& doc) {
  Story& s = r.Story();
  long start = r.Start();
  const std::uint32_t base = detail::RunForInsertion(s, start, r.End());
  const long width = detail::TextWidthAt(r);
  model::EditStep step(s.Doc());
  r.hasPending = false;
  if (r.End() > start) s.Delete(start, r.End());
  model::Location loc = s.Locate(start);
  if (s.At(loc.index).mark == Mark::RowEnd) throw Exception("Content cannot be put at the end of a row");
  if (loc.offset > 0) {
    // The text before the tag stays a paragraph of its own.
    start = s.InsertText(start, u"\r", detail::RunForInsertion(s, start, start));
    loc = s.Locate(start);
  }
  Para here = s.At(loc.index);
  std::vector<Para> units = UnitMaker(od, s, base, MaxPixels(r)).Units(doc, here.depth, width);
  long length = 0;
  for (const Para& u : units) length += u.Length();
  // A paragraph left empty by the tag gives its mark (a cell's end, say) to the content's last
  // paragraph; one with text after the tag stays after the content.
  const bool absorb = here.text.empty() && here.anchors.empty() && !units.empty() &&
                      units.back().mark == Mark::Paragraph && units.back().depth == here.depth;
  units.front().tableStarts = static_cast<std::uint8_t>(units.front().tableStarts + here.tableStarts);
  units.front().before = here.before;
  if (absorb) {
    Para& last = units.back();
    last.mark = here.mark;
    last.cellProps = here.cellProps;
    last.tableProps = here.tableProps;
    last.after = here.after;
  } else {
    here.tableStarts = 0;
    here.before.clear();
    units.push_back(here);
  }
  const long removed = here.Length();
  const long inserted = absorb ? length : length + here.Length();
  s.ReplaceUnits(loc.index, 1, std::move(units), start, removed, inserted);
  // The range covers the content; the paragraph after it (if any) is not part of it.
  r.Set(start, start + length - (absorb ? 1 : 0));
}

void PutRich(detail::RangeState& r, const RichDocument& doc) {
  auto d = r.Doc();
  ooxml::OoxmlDocument& od = *d->doc;
  if (doc.inlineOnly)
    PutInline(r, od, doc);
  else
    PutBlocks(r, od, doc);
}

}  // namespace

void Range::InsertMarkup(const std::string& text, Markup markup) {
  if (!state_) throw Exception("The object is not connected: empty range reference");
  state_->Doc();
  PutRich(*state_, markup == Markup::Html ? ReadHtml(text) : ReadMarkdown(text));
}

Hyperlinks Document::Hyperlinks() const {
  if (!state_) throw Exception("The object is not connected: empty document reference");
  state_->Check();
  return word::Hyperlinks(state_);
}

bool Hyperlinks::IsDead() const {
  if (!state_ || !state_->alive) return true;
  auto a = state_->app.lock();
  return !a || !a->alive;
}

bool Hyperlinks::Add(const word::Range& anchor, const std::string& address, const std::string&,
                     const std::string&, const std::string& textToDisplay) {
  if (!state_) throw Exception("The object is not connected: empty reference");
  state_->Check();
  const auto& r = anchor.State();
  if (!r) throw Exception("The object is not connected: empty range reference");
  RichBuilder b(false);
  const int link = b.Link(address);
  b.Text(textToDisplay.empty() ? anchor.Text() : textToDisplay, RichStyle{}, link);
  RichDocument doc = b.Take();
  doc.inlineOnly = true;  // the anchor's text, line breaks and all, stays where it is
  PutRich(*r, doc);
  return link >= 0;
}

}  // namespace kestrane::word
