// The outline of a document: its stories under their users' names, each paragraph with its table
// cells, text and the boundaries inside it, and the place of a range named the same way. Table
// paths come from one walk over a story's units: each unit knows its depth and how many tables
// start at it, and cell and row marks end cells and rows. Each paragraph with text also tells the
// room a picture has there.
#include "kestrane/automation/outline.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "automation/model/utf.h"
#include "automation/om/page_setup.h"
#include "automation/om/state.h"
#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/shape_markup.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word {
namespace {

using model::Mark;
using model::Para;
using model::Story;

// Walks a story's units, keeping the table path of the unit it stands on and the paragraph number.
class UnitWalk {
 public:
  // Steps onto a unit; false for a row end, which is no paragraph.
  bool Enter(const Para& p) {
    const int depth = p.depth;
    if (static_cast<int>(tables_.size()) < depth + 1) tables_.resize(depth + 1, 0);
    path_.resize(depth);
    for (int level = depth - p.tableStarts + 1; level <= depth; ++level) {
      if (level < 1) continue;
      path_[level - 1] = CellPath{++tables_[level - 1], 1, 1};
      tables_[level] = 0;
    }
    if (p.mark == Mark::RowEnd) return false;
    ++paragraph_;
    return true;
  }
  // Steps off the unit entered last.
  void Leave(const Para& p) {
    const int depth = p.depth;
    if (depth == 0 || p.mark == Mark::Paragraph) return;
    CellPath& here = path_[depth - 1];
    if (p.mark == Mark::RowEnd) {
      ++here.row;
      here.cell = 1;
    } else {
      ++here.cell;
    }
    tables_[depth] = 0;
  }
  long Paragraph() const { return paragraph_; }
  const std::vector<CellPath>& Path() const { return path_; }

 private:
  std::vector<CellPath> path_;
  std::vector<long> tables_;  // tables met so far at each level, within the current cell
  long paragraph_ = 0;
};

// The UTF-8 text of a paragraph and where each of its UTF-16 offsets falls in it.
std::string TextWithOffsets(const std::u16string& text, std::vector<std::size_t>& byteAt) {
  byteAt.assign(text.size() + 1, 0);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    byteAt[i] = out.size();
    std::size_t n = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) n = 2;
    out += Utf16ToUtf8(std::u16string_view(text).substr(i, n));
    if (n == 2) byteAt[++i] = out.size();
  }
  byteAt[text.size()] = out.size();
  return out;
}

// A content control's names, from its container's properties.
OutlineParagraph::Control ControlOf(const std::string& shell, std::size_t offset) {
  OutlineParagraph::Control c;
  c.offset = offset;
  pugi::xml_document d;
  d.load_buffer(shell.data(), shell.size());
  pugi::xml_node pr = ooxml::FindLocal(d.first_child(), "sdtPr");
  auto attr = [](pugi::xml_node n, const char* local) {
    for (pugi::xml_attribute a : n.attributes())
      if (std::strcmp(ooxml::LocalName(a.name()), local) == 0) return std::string(a.value());
    return std::string();
  };
  for (pugi::xml_node n : pr.children()) {
    const std::string name = ooxml::LocalName(n);
    if (name == "tag") c.tag = attr(n, "val");
    if (name == "alias") c.title = attr(n, "val");
    if (name == "dataBinding") c.xpath = attr(n, "xpath");
  }
  return c;
}

OutlineParagraph ParagraphOf(const model::DocModel& m, const Para& p, const UnitWalk& walk) {
  OutlineParagraph out;
  out.number = walk.Paragraph();
  out.cells = walk.Path();
  std::vector<std::size_t> byteAt;
  out.text = TextWithOffsets(p.text, byteAt);
  for (const model::BlockEvent& e : p.before)
    if (e.kind == model::BlockEvent::Open && ooxml::IsContentControl(m.Blob(e.blob))) out.controls.push_back(ControlOf(m.Blob(e.blob), 0));
  std::vector<TextBreak> wraps;  // the inline containers open at each point
  struct OpenField {
    std::size_t index;
    bool inCode;
  };
  std::vector<OpenField> open;  // the fields opened in this paragraph and not yet closed
  for (const model::Anchor& a : p.anchors) {
    const std::size_t at = byteAt[std::min<std::size_t>(a.offset, p.text.size())];
    switch (a.kind) {
      case model::AnchorKind::FieldBegin:
        open.push_back(OpenField{out.fields.size(), true});
        out.fields.emplace_back(at, std::string());
        out.breaks.emplace_back(at, TextBreak::Field);
        break;
      case model::AnchorKind::FieldCode:
        if (!open.empty() && open.back().inCode) out.fields[open.back().index].second += ooxml::FieldInstruction(m.Blob(a.blob));
        break;
      case model::AnchorKind::FieldSeparate:
      case model::AnchorKind::FieldEnd:
        if (!open.empty() && a.kind == model::AnchorKind::FieldSeparate) open.back().inCode = false;
        if (!open.empty() && a.kind == model::AnchorKind::FieldEnd) open.pop_back();
        out.breaks.emplace_back(at, TextBreak::Field);
        break;
      case model::AnchorKind::WrapOpen: {
        const std::string& shell = m.Blob(a.blob);
        if (ooxml::IsSimpleField(shell)) out.fields.emplace_back(at, ooxml::FieldInstruction(shell));
        if (ooxml::IsContentControl(shell)) out.controls.push_back(ControlOf(shell, at));
        const TextBreak kind = shell.find(":hyperlink") != std::string::npos &&
                                       shell.find(":hyperlink") < shell.find_first_of(" >")
                                   ? TextBreak::Hyperlink
                                   : TextBreak::ContentControl;
        const bool counts = kind == TextBreak::Hyperlink || shell.find(":sdt") != std::string::npos;
        wraps.push_back(counts ? kind : TextBreak::Field);
        if (counts) out.breaks.emplace_back(at, kind);
        break;
      }
      case model::AnchorKind::WrapClose:
        if (!wraps.empty()) {
          if (wraps.back() != TextBreak::Field) out.breaks.emplace_back(at, wraps.back());
          wraps.pop_back();
        }
        break;
      default:
        break;
    }
  }
  return out;
}

// The names of a document's stories: headers and footers by the first section that uses them,
// text boxes by their number, notes and comments as read.
std::map<const Story*, OutlineStory> StoryNames(ooxml::OoxmlDocument& d) {
  std::map<const Story*, OutlineStory> names;
  names[d.Main()].name = StoryName{"body", 0, 0};
  static const char* const kKinds[] = {"", "first-page ", "even-page "};
  const std::vector<ooxml::SectionStories> sections = d.Sections();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      for (bool header : {true, false}) {
        const Story* s = header ? sections[i].header[k] : sections[i].footer[k];
        if (s == nullptr || names.count(s) != 0) continue;
        OutlineStory& o = names[s];
        o.name = StoryName{std::string(kKinds[k]) + (header ? "header" : "footer"),
                           static_cast<long>(i + 1), 0};
        o.headerFooter = true;
      }
    }
  }
  long boxes = 0;
  for (const auto& part : d.Parts()) {
    for (const Story* s : part->stories) {
      if (names.count(s) != 0) continue;
      OutlineStory& o = names[s];
      o.headerFooter = part->kind == "header" || part->kind == "footer";
      switch (s->GetKind()) {
        case Story::Kind::Footnote:
        case Story::Kind::Endnote:
        case Story::Kind::Comment: {
          const std::size_t space = s->name.rfind(' ');
          const char* kind = s->GetKind() == Story::Kind::Footnote  ? "footnote"
                             : s->GetKind() == Story::Kind::Endnote ? "endnote"
                                                                    : "comment";
          o.name = StoryName{kind, 0, space == std::string::npos ? 0 : std::atol(s->name.c_str() + space + 1)};
          continue;
        }
        case Story::Kind::TextBox:
          break;
        default:
          o.name = StoryName{s->GetKind() == Story::Kind::Header ? "header" : "footer", 0, 0};
          continue;
      }
      ++boxes;
      const long n = s->name.rfind("Text box ", 0) == 0 ? std::atol(s->name.c_str() + 9) : 0;
      o.name = StoryName{"text box", 0, n > 0 ? n : boxes};
    }
  }
  return names;
}

// The room of a paragraph with text (see OutlineParagraph::width): a text box's size read from
// its shape, anything else from where the engine would put a picture.
struct Room {
  const std::shared_ptr<detail::DocState>& doc;
  const std::vector<ooxml::SectionStories>& sections;
};

void SetRoom(const Room& room, Story& story, std::size_t unit, long start, const Para& p, OutlineParagraph& out) {
  if (out.text.empty()) return;
  model::DocModel& m = room.doc->Model();
  if (p.depth > 0) {
    out.width = detail::TextWidthAt(*detail::RangeState::Make(room.doc, &story, start, start)) / 20.0;
  } else if (story.GetKind() == Story::Kind::TextBox) {
    const std::string& shape = m.Blob(m.Shape(story.shapeOwner).blob);
    out.width = ooxml::ShapeSize(shape, ooxml::Dimension::Width);
    out.height = ooxml::ShapeSize(shape, ooxml::Dimension::Height);
  } else {
    out.width = detail::ColumnTwips(detail::SectionAt(room.sections, story, room.doc->doc->Main(), unit)) / 20.0;
  }
}

void AddParagraphs(const Room& room, Story& story, OutlineStory& out) {
  UnitWalk walk;
  out.paragraphs.reserve(story.Count());
  long start = 0;
  for (std::size_t i = 0; i < story.Count(); ++i) {
    const Para& p = story.At(i);
    if (walk.Enter(p)) {
      out.paragraphs.push_back(ParagraphOf(room.doc->Model(), p, walk));
      SetRoom(room, story, i, start, p, out.paragraphs.back());
    }
    walk.Leave(p);
    start += p.Length();
  }
}

}  // namespace

std::vector<OutlineStory> DocumentOutline(const Document& document) {
  if (document.IsDead()) throw Exception("The object is not connected: the document is closed");
  ooxml::OoxmlDocument& d = *document.State()->doc;
  std::map<const Story*, OutlineStory> names = StoryNames(d);
  const std::vector<ooxml::SectionStories> sections = d.Sections();
  const Room room{document.State(), sections};
  std::vector<OutlineStory> out;
  auto add = [&](Story* s) {
    auto it = names.find(s);
    if (it == names.end()) return;
    OutlineStory o = std::move(it->second);
    names.erase(it);
    AddParagraphs(room, *s, o);
    out.push_back(std::move(o));
  };
  add(d.Main());
  for (const auto& part : d.Parts())
    if (part->story != nullptr && part->story != d.Main()) add(part->story);
  for (const auto& part : d.Parts())
    for (Story* s : part->stories) add(s);
  return out;
}

TextPlace PlaceOf(const Range& range) {
  if (range.IsDead()) throw Exception("The object is not connected");
  const std::shared_ptr<detail::RangeState>& state = range.State();
  const std::shared_ptr<detail::DocState> doc = state->doc.lock();
  const Story* story = state->span.story;
  TextPlace place;
  if (!doc || story == nullptr) return place;
  ooxml::OoxmlDocument& d = *doc->doc;
  std::map<const Story*, OutlineStory> names = StoryNames(d);
  if (auto it = names.find(story); it != names.end()) place.name = it->second.name;
  const model::Location at = story->Locate(state->span.start);
  UnitWalk walk;
  for (std::size_t i = 0; i <= at.index && i < story->Count(); ++i) {
    const Para& p = story->At(i);
    const bool paragraph = walk.Enter(p);
    if (i == at.index) {
      if (!paragraph) break;
      OutlineParagraph para = ParagraphOf(d.Model(), p, walk);
      std::vector<std::size_t> byteAt;
      TextWithOffsets(p.text, byteAt);
      place.paragraph = para.number;
      place.cells = para.cells;
      place.text = std::move(para.text);
      place.offset = byteAt[std::min<std::size_t>(static_cast<std::size_t>(at.offset), p.text.size())];
      break;
    }
    walk.Leave(p);
  }
  return place;
}

}  // namespace kestrane::word
