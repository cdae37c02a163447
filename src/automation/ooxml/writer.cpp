// Writing the model back as WordprocessingML. Only parts whose stories changed are rewritten, and
// they are printed as text straight from the model: the part's XML around its story container is
// kept as read (cut once, at load, into what comes before the container's content and what comes
// after), and the story between the two is printed unit by unit: tables from the cell and row
// marks, containers from the block events, runs from stretches of equal properties. No tree of the
// part is built, so a save costs its output, not a second copy of the document. Characters that
// XML 1.0 cannot hold are dropped here, so every part written is well-formed whatever the text.
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/unique_ids.h"
#include "automation/ooxml/xml.h"
#include "host/utf8.h"

namespace kestrane::word::ooxml {

namespace {

constexpr unsigned kFragment =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
// Printed where content goes, then cut out: a processing instruction no document uses.
constexpr const char* kMarkName = "kestrane-content-here";
constexpr std::string_view kMark = "<?kestrane-content-here?>";

bool Is(pugi::xml_node n, const char* local) { return std::strcmp(LocalName(n.name()), local) == 0; }

// Where a container's content goes: inside w:sdtContent for a content control, else at its end.
pugi::xml_node ContentNode(pugi::xml_node n) {
  if (Is(n, "sdt")) {
    pugi::xml_node c = n.child("w:sdtContent");
    return c ? c : n.append_child("w:sdtContent");
  }
  return n;
}

// The printed text of a node with marks in it, cut at the marks.
std::vector<std::string> CutAtMarks(const std::string& printed) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at = printed.find(kMark); at != std::string::npos; at = printed.find(kMark, from)) {
    pieces.push_back(printed.substr(from, at - from));
    from = at + kMark.size();
  }
  pieces.push_back(printed.substr(from));
  return pieces;
}

void PlaceMark(pugi::xml_node where) { where.append_child(pugi::node_pi).set_name(kMarkName); }

void CollectBoxes(pugi::xml_node n, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Is(c, "txbxContent")) {
      out.push_back(c);
      continue;  // a text box inside a text box belongs to the inner story
    }
    CollectBoxes(c, out);
  }
}

// Appends text as XML character data: UTF-16 to UTF-8, markup characters escaped. U+FFFE and
// U+FFFF are dropped and an unpaired surrogate becomes U+FFFD: XML 1.0 has no place for them.
// Most text is ASCII with nothing to escape: such a stretch goes over in one narrowing copy.
void AppendXmlText(std::string& out, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && s[j] < 0x80 && s[j] != u'<' && s[j] != u'>' && s[j] != u'&') ++j;
    if (j > i) {
      const std::size_t at = out.size();
      out.resize(at + (j - i));
      char* to = out.data() + at;
      for (std::size_t k = i; k < j; ++k) *to++ = static_cast<char>(s[k]);
      i = j;
      if (i == s.size()) break;
    }
    const char32_t cp = NextUtf16(s, i);
    if (cp == '<') {
      out += "&lt;";
    } else if (cp == '>') {
      out += "&gt;";
    } else if (cp == '&') {
      out += "&amp;";
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp != 0xFFFE && cp != 0xFFFF) {
      AppendUtf8(out, cp);
    }
  }
}

class Writer {
 public:
  explicit Writer(model::DocModel& m) : m_(m) {}

  void SetOutput(std::string& out) { out_ = &out; }

  // Prints a story's blocks: the content of its container.
  void WriteStory(const Story& story) {
    std::vector<Open> stack;
    int level = 0;
    std::string& out = *out_;

    auto pop = [&]() {
      out += *stack.back().close;
      if (stack.back().kind != Open::Wrap) --level;
      stack.pop_back();
    };
    auto popTo = [&](int l) {
      while (!stack.empty() && ((stack.back().kind != Open::Wrap && level > l) ||
                                (stack.back().kind == Open::Wrap && stack.back().level > l)))
        pop();
    };
    auto openTo = [&](int l, std::size_t unit) {
      while (level < l) {
        auto kind = static_cast<Open::Kind>(level % 3);
        const Shell& shell = StructureShell(kind, ShellAhead(story, unit, kind, level / 3 + 1));
        out += shell.open;
        ++level;
        stack.push_back(Open{kind, level, &shell.close});
      }
    };
    auto apply = [&](const BlockEvent& e, std::size_t unit) {
      if (e.kind == BlockEvent::Close) {
        std::size_t k = stack.size();
        while (k > 0 && !(stack[k - 1].kind == Open::Wrap && stack[k - 1].level == e.level)) --k;
        if (k == 0) return;  // nothing to close: an edit dropped its opening
        while (stack.size() >= k) pop();
        return;
      }
      popTo(e.level);
      openTo(e.level, unit);
      if (e.kind == BlockEvent::Opaque) {
        out += m_.Blob(e.blob);
        return;
      }
      const Shell& shell = ShellOf(m_.Blob(e.blob));
      out += shell.open;
      stack.push_back(Open{Open::Wrap, level, &shell.close});
    };

    for (std::size_t i = 0; i < story.Count(); ++i) {
      const Para& p = story.At(i);
      int d = p.depth;
      int keep = 3 * (d - p.tableStarts);
      if (level > keep) popTo(keep);
      for (const BlockEvent& e : p.before) apply(e, i);
      int target = p.mark == Mark::RowEnd ? 3 * d - 1 : 3 * d;
      if (target < 0) target = 0;
      popTo(target);
      openTo(target, i);
      if (p.mark != Mark::RowEnd) WriteParagraph(p);
      for (const BlockEvent& e : p.after) apply(e, i);
      if (p.mark == Mark::CellEnd) popTo(3 * d - 1);
      if (p.mark == Mark::RowEnd) popTo(3 * d - 2);
    }
    while (!stack.empty()) pop();
  }

 private:
  // What opens a container and what closes it, around its content.
  struct Shell {
    std::string open, close;
    std::string empty;  // the container with no content, as it prints then
  };
  struct Open {
    enum Kind { Tbl, Tr, Tc, Wrap } kind;
    int level;
    const std::string* close;
  };
  // Lookup by a blob's text without copying it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // The table, row or cell properties of the container opened at `unit`: they stand on the mark
  // that ends it (a cell's end mark, a row's end), found by reading ahead to it. Each unit is read
  // ahead over once per container around it, so a story still prints in linear time.
  static std::uint32_t ShellAhead(const Story& story, std::size_t unit, Open::Kind kind, int depth) {
    for (std::size_t j = unit; j < story.Count(); ++j) {
      const Para& p = story.At(j);
      if (p.depth < depth) return 0;
      if (p.depth != depth || p.mark == Mark::Paragraph) continue;
      if (kind == Open::Tc) return p.mark == Mark::CellEnd ? p.cellProps : 0;
      if (p.mark == Mark::RowEnd) return kind == Open::Tr ? p.cellProps : p.tableProps;
    }
    return 0;
  }

  const Shell& StructureShell(Open::Kind kind, std::uint32_t blob) {
    if (blob) return ShellOf(m_.Blob(blob));
    return ShellOf(kind == Open::Tbl ? "<w:tbl/>" : kind == Open::Tr ? "<w:tr/>" : "<w:tc/>");
  }

  // The shell of a container blob, parsed once per distinct text.
  const Shell& ShellOf(std::string_view xml) {
    auto it = shells_.find(xml);
    if (it != shells_.end()) return it->second;
    Shell shell;
    pugi::xml_document d;
    if (d.load_buffer(xml.data(), xml.size(), kFragment) && d.document_element()) {
      pugi::xml_node root = d.document_element();
      shell.empty = NodeXml(root);
      PlaceMark(ContentNode(root));
      std::vector<std::string> pieces = CutAtMarks(NodeXml(root));
      shell.open = std::move(pieces.front());
      shell.close = std::move(pieces.back());
    }
    return shells_.emplace(std::string(xml), std::move(shell)).first->second;
  }

  const Shell& RunShell(std::uint32_t run) {
    auto it = runShells_.find(run);
    if (it != runShells_.end()) return *it->second;
    const std::string& props = m_.Run(run).props;
    const Shell& shell = ShellOf(props.empty() ? std::string_view("<w:r/>") : std::string_view(props));
    runShells_.emplace(run, &shell);
    return shell;
  }

  void AppendText(std::u16string_view text) {
    std::string& out = *out_;
    std::size_t i = 0;
    while (i < text.size()) {
      // Plain characters go over as one w:t; of the control characters only these have markup,
      // the others cannot be stored and are dropped.
      std::size_t j = i;
      while (j < text.size() && text[j] >= 0x20) ++j;
      if (j > i) {
        std::u16string_view piece = text.substr(i, j - i);
        bool preserve = piece.front() == u' ' || piece.back() == u' ' || piece.find(u"  ") != piece.npos;
        out += preserve ? "<w:t xml:space=\"preserve\">" : "<w:t>";
        AppendXmlText(out, piece);
        out += "</w:t>";
      }
      if (j == text.size()) break;
      switch (text[j]) {
        case u'\t': out += "<w:tab/>"; break;
        case u'\v': out += "<w:br/>"; break;
        case u'\f': out += "<w:br w:type=\"page\"/>"; break;
        case u'\x0e': out += "<w:br w:type=\"column\"/>"; break;
        default: break;
      }
      i = j + 1;
    }
  }

  void WriteShape(std::uint32_t id) {
    const model::ShapeEntry& shape = m_.Shape(id);
    auto it = shapePieces_.find(shape.blob);
    if (it == shapePieces_.end()) {
      // The shape's markup with a mark in each text box content: the stories go there.
      const std::string& xml = m_.Blob(shape.blob);
      pugi::xml_document d;
      std::string printed;
      if (d.load_buffer(xml.data(), xml.size(), kFragment)) {
        std::vector<pugi::xml_node> boxes;
        CollectBoxes(d, boxes);
        for (pugi::xml_node box : boxes) PlaceMark(box);
        for (pugi::xml_node c : d.children()) printed += NodeXml(c);
      }
      it = shapePieces_.emplace(shape.blob, CutAtMarks(printed)).first;
    }
    const std::vector<std::string>& pieces = it->second;
    *out_ += pieces.front();
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      if (k - 1 < shape.contents.size()) WriteStory(*shape.contents[k - 1]);
      *out_ += pieces[k];
    }
  }

  // A paragraph split from another, a row copied empty, a text box written as its choice and its
  // fallback: each keeps the paragraph properties, and with them a paragraph id that Word wants
  // once in the document. The first paragraph written with an id keeps it; later ones are written
  // without (Word gives them ids of their own).
  const Shell& ParagraphShell(std::uint32_t props) {
    if (!props) return ShellOf("<w:p/>");
    const std::string& xml = m_.Blob(props);
    const std::size_t attr = xml.find(" w14:paraId=\"");
    if (attr == std::string::npos || attr > xml.find('>')) return ShellOf(xml);
    const std::size_t value = attr + std::strlen(" w14:paraId=\"");
    const std::string id = xml.substr(value, xml.find('"', value) - value);
    if (paragraphIds_.insert(id).second) return ShellOf(xml);
    auto it = withoutIds_.find(props);
    if (it == withoutIds_.end()) {
      std::string bare = xml;
      for (const char* name : {" w14:paraId=\"", " w14:textId=\""}) {
        const std::size_t at = bare.find(name);
        if (at == std::string::npos || at > bare.find('>')) continue;
        const std::size_t end = bare.find('"', at + std::strlen(name));
        if (end != std::string::npos) bare.erase(at, end + 1 - at);
      }
      it = withoutIds_.emplace(props, std::move(bare)).first;
    }
    return ShellOf(it->second);
  }

  void WriteParagraph(const Para& p) {
    std::string& out = *out_;
    const Shell& paragraph = ParagraphShell(p.props);
    if (p.text.empty() && p.anchors.empty()) {
      out += paragraph.empty;
      return;
    }
    out += paragraph.open;
    std::vector<const Shell*> wrappers;  // inline containers open at this point
    std::size_t ai = 0;
    const std::size_t n = p.text.size();
    auto emit = [&](const Anchor& a) {
      switch (a.kind) {
        case AnchorKind::WrapOpen: {
          const Shell& w = ShellOf(m_.Blob(a.blob));
          out += w.open;
          wrappers.push_back(&w);
          break;
        }
        case AnchorKind::WrapClose:
          if (!wrappers.empty()) {
            out += wrappers.back()->close;
            wrappers.pop_back();
          }
          break;
        case AnchorKind::Shape:
          WriteShape(a.blob);
          break;
        default:
          out += m_.Blob(a.blob);
      }
    };
    std::size_t pos = 0;
    while (true) {
      while (ai < p.anchors.size() && p.anchors[ai].offset <= pos) emit(p.anchors[ai++]);
      if (pos >= n) break;
      std::uint32_t run = p.runs[pos];
      const Shell& shell = RunShell(run);
      const model::RunEntry& entry = m_.Run(run);
      out += shell.open;
      if (!entry.object.empty()) {
        out += entry.object;
        out += shell.close;
        ++pos;
        continue;
      }
      std::size_t limit = ai < p.anchors.size() ? p.anchors[ai].offset : n;
      std::size_t end = pos + 1;
      // A value and the template text around it with the same formatting are one run.
      const std::uint32_t base = m_.BaseRun(run);
      while (end < limit && (p.runs[end] == run || m_.BaseRun(p.runs[end]) == base)) ++end;
      AppendText(std::u16string_view(p.text).substr(pos, end - pos));
      out += shell.close;
      pos = end;
    }
    while (!wrappers.empty()) {
      out += wrappers.back()->close;
      wrappers.pop_back();
    }
    out += paragraph.close;
  }

  model::DocModel& m_;
  std::string* out_ = nullptr;
  std::unordered_map<std::string, Shell, TextHash, std::equal_to<>> shells_;  // nodes never move
  std::unordered_map<std::uint32_t, const Shell*> runShells_;
  std::unordered_map<std::uint32_t, std::vector<std::string>> shapePieces_;
  std::unordered_set<std::string> paragraphIds_;                // written so far in this save
  std::unordered_map<std::uint32_t, std::string> withoutIds_;  // paragraph shells without their ids
};

}  // namespace

std::string PartText(pugi::xml_document& dom) {
  // The part is written as UTF-8, whatever its declaration said when it was read.
  pugi::xml_node decl = dom.first_child();
  if (decl.type() == pugi::node_declaration && decl.attribute("encoding"))
    decl.attribute("encoding").set_value("UTF-8");
  StringWriter out;
  dom.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(out.out);
}

std::pair<std::string, std::string> TagsAround(pugi::xml_node element) {
  pugi::xml_document tmp;
  pugi::xml_node copy = tmp.append_child(element.name());
  for (pugi::xml_attribute a : element.attributes()) copy.append_attribute(a.name()) = a.value();
  PlaceMark(copy);
  std::vector<std::string> pieces = CutAtMarks(NodeXml(copy));
  return {std::move(pieces.front()), std::move(pieces.back())};
}

void CutAroundContainer(StoryPart& part) {
  // The story's content now lives in the model: only the text around it is kept.
  pugi::xml_node c = part.xml->container;
  while (c.first_child()) c.remove_child(c.first_child());
  PlaceMark(c);
  std::vector<std::string> pieces = CutAtMarks(PartText(part.xml->dom));
  part.head = std::move(pieces.front());
  part.foot = std::move(pieces.back());
  part.xml.reset();
}

// Bytes of markup around a unit (paragraph, cell and row elements with their properties), on the
// generous side.
constexpr std::size_t kUnitMarkupEstimate = 256;

namespace {

// The ids of the footnotes or endnotes that a reference in one of the stories names.
std::unordered_set<std::string> ReferencedNotes(const model::DocModel& m, const std::vector<std::unique_ptr<StoryPart>>& parts,
                                                const std::string& kind) {
  const std::string element = kind == "footnotes" ? "<w:footnoteReference" : "<w:endnoteReference";
  std::unordered_set<std::string> ids;
  for (const auto& part : parts) {
    if (part->kind == "footnotes" || part->kind == "endnotes" || part->kind == "comments") continue;
    for (const Story* s : part->stories)
      for (std::size_t i = 0; i < s->Count(); ++i) {
        const model::Para& p = s->At(i);
        for (std::size_t k = 0; k < p.text.size(); ++k) {
          if (p.text[k] != u'\x02') continue;
          const std::string& object = m.Run(p.runs[k]).object;
          const std::size_t at = object.find(element);
          if (at == std::string::npos) continue;
          const std::size_t v = object.find(" w:id=\"", at);
          if (v == std::string::npos) continue;
          ids.insert(object.substr(v + 7, object.find('"', v + 7) - v - 7));
        }
      }
  }
  return ids;
}

// A note Word numbers (not a separator), which a reference in the text must name.
bool IsNumberedNote(const NotePiece& piece) {
  if (piece.story == nullptr || piece.id.empty()) return false;
  const std::size_t type = piece.xml.find(" w:type=\"");
  return type == std::string::npos || piece.xml.compare(type + 9, 7, "normal\"") == 0;
}

}  // namespace

void OoxmlDocument::Flush() {
  WriteRichParts();
  WriteCommentParts();
  Writer writer(model_);
  for (auto& part : parts_) {
    bool dirty = false;
    for (Story* s : part->stories) dirty = dirty || s->dirty;
    if (!dirty) continue;
    // A note whose reference went with deleted text (a repeated block's own, once its copies
    // have notes of their own) is not written: Word deletes a note with its reference.
    std::unordered_set<std::string> referenced;
    const bool notes = part->kind == "footnotes" || part->kind == "endnotes";
    if (notes) referenced = ReferencedNotes(model_, parts_, part->kind);
    // Room for the whole part at once: a string of tens of megabytes grown by doubling is
    // copied each time, and each copy touches fresh pages. Space reserved and never written
    // costs address space only.
    std::size_t estimate = part->head.size() + part->tail.size() + part->foot.size();
    for (const Story* s : part->stories)
      estimate += s->Count() * kUnitMarkupEstimate + static_cast<std::size_t>(s->Length()) * 3;
    std::string out;
    out.reserve(estimate);
    out = part->head;
    writer.SetOutput(out);
    if (part->story != nullptr) writer.WriteStory(*part->story);
    for (const NotePiece& piece : part->notes) {
      if (notes && IsNumberedNote(piece) && !referenced.count(piece.id)) continue;
      out += piece.xml;
      if (piece.story == nullptr) continue;
      writer.WriteStory(*piece.story);
      out += piece.close;
    }
    out += part->tail;
    out += part->foot;
    package_.Write(part->name, std::move(out));
    for (Story* s : part->stories) s->dirty = false;
  }
}

void OoxmlDocument::Save(const std::string& path) {
  Flush();
  package_.SaveAs(path);
}

std::string OoxmlDocument::SaveToBytes() {
  Flush();
  return package_.SaveToBytes();
}

std::unique_ptr<OoxmlDocument> OoxmlDocument::SavedCopy() {
  Flush();
  std::unique_ptr<OoxmlDocument> copy = Load(package_.Copy());
  copy->MakeDocument();
  return copy;
}

void OoxmlDocument::MakeDocument() {
  std::string type = package_.ContentType(mainPart_);
  if (type == "application/vnd.ms-word.template.macroEnabledTemplate.main+xml") {
    package_.SetContentTypeOverride(mainPart_, "application/vnd.ms-word.document.macroEnabled.main+xml");
    return;
  }
  auto pos = type.find(".template.");
  if (pos == std::string::npos) return;
  type.replace(pos, std::strlen(".template."), ".document.");
  package_.SetContentTypeOverride(mainPart_, type);
}

}  // namespace kestrane::word::ooxml
