// Tables of contents: the headings of the main text (by outline level, by direct outline level or
// by a list of styles) become the entries of a TOC field's result, each a paragraph in the "TOC N"
// style of its level, with its page number after a tab stop (or a separator of the field's own) and,
// for a field with \h, a link to a "_Toc" bookmark around the heading.
#include "automation/om/toc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "automation/model/doc_model.h"
#include "automation/model/utf.h"
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"
#include "util/ascii.h"

namespace kestrane::word::detail {

namespace {

using model::Anchor;
using model::AnchorKind;
using model::Para;

// The value of the first `attr="..."` after `element` in markup ("" when there is none).
std::string AttrAfter(const std::string& xml, const char* element, const char* attr = "w:val=\"") {
  // Works on the raw markup without parsing it. The element is matched as a prefix, so
  // "<w:bookmark" finds both the start and the end of a bookmark. An attribute found beyond the
  // element's closing bracket belongs to a later element and is not taken.
  std::size_t at = xml.find(element);
  if (at == std::string::npos) return "";
  std::size_t close = xml.find('>', at);
  std::size_t v = xml.find(attr, at);
  if (v == std::string::npos || v > close) return "";
  v += std::strlen(attr);
  std::size_t e = xml.find('"', v);
  return e == std::string::npos ? "" : xml.substr(v, e - v);
}

// The default page ranges run from 0 to -1 and are empty, so no level falls into them until a
// switch sets them.
struct Switches {
  int from = 0, to = -1;        // \o levels (1-based); to < 0: no \o
  bool outline = false;         // \u
  std::map<std::string, int> styles;  // \t: lower-case style name -> level
  bool links = false;           // \h
  int noPagesFrom = 0, noPagesTo = -1;  // \n
  std::string separator = "\t";  // \p
  bool keepTabs = false;        // \w
  bool keepBreaks = false;      // \x
};

// "1-3" gives 1 to 3 and "2" gives 2 to 2. Text that is no number reads as 0 and is raised to 1. A
// reversed range such as "5-2" becomes 5 to 5. The start must be clamped first, because it is the
// lower bound for the end.
void LevelRange(const std::string& text, int& from, int& to) {
  std::size_t dash = text.find('-');
  from = std::atoi(text.c_str());
  to = dash == std::string::npos ? from : std::atoi(text.c_str() + dash + 1);
  from = std::clamp(from, 1, 9);
  to = std::clamp(to, from, 9);
}

Switches ReadSwitches(const std::string& code) {
  Switches sw;
  std::vector<std::string> w = FieldCodeWords(code);
  // A word that begins with a backslash is the next switch and not this one's argument.
  auto argument = [&](std::size_t k) { return k + 1 < w.size() && w[k + 1].rfind('\\', 0) != 0; };
  // Starts at 1 because the first word is the field's name.
  for (std::size_t k = 1; k < w.size(); ++k) {
    std::string s = AsciiLower(w[k]);
    if (s == "\\o") {
      if (argument(k)) LevelRange(w[++k], sw.from, sw.to);
      else sw.from = 1, sw.to = 9;
    } else if (s == "\\u") {
      sw.outline = true;
    } else if (s == "\\t" && argument(k)) {
      // "Style,level,Style,level" (a semicolon separates them where the list separator is one).
      std::string list = w[++k];
      std::vector<std::string> parts;
      std::string cur;
      for (char c : list) {
        if (c == ',' || c == ';') parts.push_back(cur), cur.clear();
        else cur += c;
      }
      parts.push_back(cur);
      // Names and levels alternate. "Intro,1,Part,2" gives two styles, and a last name without a
      // level gets level 1.
      for (std::size_t i = 0; i < parts.size(); i += 2) {
        std::string name = parts[i];
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        int level = i + 1 < parts.size() ? std::clamp(std::atoi(parts[i + 1].c_str()), 1, 9) : 1;
        // Stored in lower case, to match the lower-case names that Styles keeps.
        if (!name.empty()) sw.styles[AsciiLower(name)] = level;
      }
    } else if (s == "\\h") {
      sw.links = true;
    } else if (s == "\\n") {
      if (argument(k)) LevelRange(w[++k], sw.noPagesFrom, sw.noPagesTo);
      else sw.noPagesFrom = 1, sw.noPagesTo = 9;
    } else if (s == "\\p" && argument(k)) {
      sw.separator = w[++k];
    } else if (s == "\\w") {
      sw.keepTabs = true;
    } else if (s == "\\x") {
      sw.keepBreaks = true;
    }
  }
  // A field that names no source at all uses the outline levels 1 to 9, as if \o stood there
  // without an argument.
  if (sw.to < 0 && !sw.outline && sw.styles.empty()) sw.from = 1, sw.to = 9;
  return sw;
}

struct StyleInfo {
  std::string name;  // lower case
  int outline = -1;  // 0-based, -1: none
  std::string basedOn;
};

// Finds the part through the main part's relationships instead of assuming its name. A
// relationship whose target does not exist in the package is passed over.
std::string StylesPart(ooxml::OoxmlDocument& doc) {
  Package& pkg = doc.GetPackage();
  for (const Relationship& rel : pkg.Relationships(doc.MainPartName()))
    if (!rel.external && rel.type == std::string(ooxml::kRelBase) + "styles") {
      std::string part = pkg.ResolveTarget(doc.MainPartName(), rel.target);
      if (pkg.Has(part)) return part;
    }
  return "";
}

// An index over the document's paragraph and other styles that can also add missing "toc N"
// styles. Additions stay in the parsed tree until Write is called.
class Styles {
 public:
  explicit Styles(ooxml::OoxmlDocument& doc) : doc_(doc) {
    part_ = StylesPart(doc);
    if (part_.empty()) {
      doc.EnsureTableGridStyle();  // makes a styles part with Word's defaults
      part_ = StylesPart(doc);
    }
    // Without a styles part the maps stay empty: levels are then 0, names are "" and Toc adds
    // nothing.
    if (part_.empty()) return;
    const std::string& bytes = doc.GetPackage().Read(part_);
    // These flags keep the declaration, white space and comments, which would otherwise be lost
    // when Write puts the tree back.
    if (!dom_.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration |
                                                          pugi::parse_ws_pcdata | pugi::parse_comments))
      return;
    for (pugi::xml_node st : dom_.document_element().children("w:style")) {
      StyleInfo info;
      info.name = AsciiLower(st.child("w:name").attribute("w:val").value());
      pugi::xml_node lvl = st.child("w:pPr").child("w:outlineLvl");
      if (lvl) info.outline = lvl.attribute("w:val").as_int(-1);
      info.basedOn = st.child("w:basedOn").attribute("w:val").value();
      std::string id = st.attribute("w:styleId").value();
      // The default paragraph style stands in for paragraphs that name no style.
      if (std::string(st.attribute("w:type").value()) == "paragraph" && st.attribute("w:default").as_bool())
        defaultId_ = id;
      // If two styles share a name, the later one wins. The map entry must be made before info is
      // moved away.
      byName_[info.name] = id;
      styles_[id] = std::move(info);
    }
  }

  // The outline level (1-based, 0: body text) a paragraph of style id has.
  int Level(const std::string& id) const {
    std::string cur = id.empty() ? defaultId_ : id;
    // The walk up the basedOn chain stops after 16 styles, so styles based on each other in a
    // circle cannot hang it.
    for (int hop = 0; hop < 16 && !cur.empty(); ++hop) {
      auto it = styles_.find(cur);
      if (it == styles_.end()) break;
      // The file counts outline levels from 0, so 0 becomes 1 and 8 becomes 9; anything higher is
      // body text. A level found here ends the walk, so a style's own level wins over that of its
      // base.
      if (it->second.outline >= 0) return it->second.outline <= 8 ? it->second.outline + 1 : 0;
      const std::string& n = it->second.name;
      // A style without an outline level can still be a heading by name: "heading 3" has 9
      // characters and gives 3.
      if (n.size() == 9 && n.compare(0, 8, "heading ") == 0 && n[8] >= '1' && n[8] <= '9') return n[8] - '0';
      cur = it->second.basedOn;
    }
    return 0;
  }
  std::string Name(const std::string& id) const {
    auto it = styles_.find(id.empty() ? defaultId_ : id);
    return it == styles_.end() ? "" : it->second.name;
  }

  // The id of "toc N", added (indented by level, based on the default paragraph style) when missing.
  std::string Toc(int level) {
    const std::string name = "toc " + std::to_string(level);
    auto found = byName_.find(name);
    if (found != byName_.end()) return found->second;
    // With no parsed tree there is nowhere to add a style; the caller then writes the entry
    // without one.
    if (!dom_.document_element()) return "";
    std::string id = "TOC" + std::to_string(level);
    // The usual id may already belong to a style of another name. If TOC1 is taken, TOC1_2 is
    // tried, then TOC1_3 and so on.
    for (int i = 2; styles_.count(id); ++i) id = "TOC" + std::to_string(level) + "_" + std::to_string(i);
    pugi::xml_node st = dom_.document_element().append_child("w:style");
    st.append_attribute("w:type") = "paragraph";
    st.append_attribute("w:styleId") = id.c_str();
    st.append_child("w:name").append_attribute("w:val") = name.c_str();
    if (!defaultId_.empty()) st.append_child("w:basedOn").append_attribute("w:val") = defaultId_.c_str();
    if (!defaultId_.empty()) st.append_child("w:next").append_attribute("w:val") = defaultId_.c_str();
    st.append_child("w:uiPriority").append_attribute("w:val") = "39";
    st.append_child("w:unhideWhenUsed");
    pugi::xml_node pPr = st.append_child("w:pPr");
    pPr.append_child("w:spacing").append_attribute("w:after") = "100";
    // Each level is indented 220 twips further than the one above: level 1 not at all, level 3 by
    // 440.
    if (level > 1) pPr.append_child("w:ind").append_attribute("w:left") = std::to_string(220 * (level - 1)).c_str();
    // Both maps are updated so that the next request for this level finds the style and does not
    // add it twice.
    byName_[name] = id;
    styles_[id] = StyleInfo{name, -1, defaultId_};
    changed_ = true;
    return id;
  }

  void Write() {
    // An untouched styles part is not rewritten.
    if (changed_) doc_.GetPackage().Write(part_, ooxml::PartText(dom_));
    changed_ = false;
  }

 private:
  ooxml::OoxmlDocument& doc_;
  std::string part_;
  pugi::xml_document dom_;
  std::map<std::string, StyleInfo> styles_;
  std::map<std::string, std::string> byName_;
  std::string defaultId_;
  bool changed_ = false;
};

// One line of the table to be built. The unit is the heading's index in the main story, and the
// bookmark stays empty unless the field has \h.
struct Entry {
  std::size_t unit;
  int level;
  std::u16string text;
  long page;
  std::string bookmark;
};

// Without \w and \x, a heading of "1.1", tab, "Scope" becomes "1.1 Scope". Other control
// characters are dropped. Trimming removes spaces only, so a leading tab kept by \w remains.
std::u16string EntryText(const std::u16string& text, const Switches& sw) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\t') out += sw.keepTabs ? u'\t' : u' ';
    else if (c == u'\v') out += sw.keepBreaks ? u'\v' : u' ';
    else if (c >= 0x20) out += c;
  }
  std::size_t a = out.find_first_not_of(u' ');
  if (a == std::u16string::npos) return u"";
  std::size_t b = out.find_last_not_of(u' ');
  return out.substr(a, b - a + 1);
}

bool BreaksPage(const std::string& shell) {
  std::size_t at = shell.find("w:pageBreakBefore");
  if (at == std::string::npos) return false;
  std::string v = AttrAfter(shell, "w:pageBreakBefore");
  // The element without a value means on, so a missing value counts as a break and only an
  // explicit off value does not.
  return v.empty() || (v != "0" && v != "false" && v != "off");
}

// A section break that starts a new page (any but a continuous one).
bool EndsPage(const std::string& shell) {
  std::size_t at = shell.find("<w:sectPr");
  if (at == std::string::npos) return false;
  const std::size_t type = shell.find("<w:type", at);
  // A section without a type starts on a new page by default. The search begins at the section's
  // own type element, so that earlier markup cannot supply the value.
  return type == std::string::npos || AttrAfter(shell.substr(type), "<w:type") != "continuous";
}

// Prepares an old entry's shell for reuse by many entries: what identifies the single paragraph
// and a section break must not be repeated in each of them. Markup that does not parse gives a
// bare paragraph.
std::string StripShellAttributes(const std::string& shell) {
  pugi::xml_document d;
  if (!d.load_buffer(shell.data(), shell.size())) return "<w:p/>";
  pugi::xml_node p = d.first_child();
  while (p.first_attribute()) p.remove_attribute(p.first_attribute());
  if (pugi::xml_node pPr = p.child("w:pPr")) pPr.remove_child("w:sectPr");
  return ooxml::NodeXml(p);
}

}  // namespace

bool RebuildToc(ooxml::OoxmlDocument& doc, model::Story& s, const std::string& code, long resultStart,
                long resultEnd) {
  model::DocModel& m = s.Doc();
  // Returning false leaves the document as it was: all checks that can fail come before the styles
  // are opened and before the first edit.
  const Switches sw = ReadSwitches(code);

  // The separator and the end that close this field, walking nested fields in between.
  model::Location at = s.Locate(resultStart);
  const std::size_t sepUnit = at.index;
  std::size_t sepIdx = static_cast<std::size_t>(-1);
  {
    const Para& p = s.At(sepUnit);
    // The result must start exactly at a field separator. Its index is kept besides its unit,
    // because several anchors can share one offset.
    for (std::size_t k = 0; k < p.anchors.size(); ++k)
      if (static_cast<long>(p.anchors[k].offset) == at.offset && p.anchors[k].kind == AnchorKind::FieldSeparate) {
        sepIdx = k;
        break;
      }
  }
  if (sepIdx == static_cast<std::size_t>(-1)) return false;
  std::size_t endUnit = sepUnit, endIdx = static_cast<std::size_t>(-1);
  {
    int depth = 0;
    for (std::size_t u = sepUnit; u < s.Count() && endIdx == static_cast<std::size_t>(-1); ++u) {
      const Para& p = s.At(u);
      for (std::size_t k = u == sepUnit ? sepIdx + 1 : 0; k < p.anchors.size(); ++k) {
        if (p.anchors[k].kind == AnchorKind::FieldBegin) ++depth;
        // An end at depth 0 closes this field; one met deeper closes a nested field and lowers the
        // depth. In the sequence begin, end, end it is the second end that matches.
        if (p.anchors[k].kind == AnchorKind::FieldEnd && depth-- == 0) {
          endUnit = u;
          endIdx = k;
          break;
        }
      }
    }
  }
  if (endIdx == static_cast<std::size_t>(-1)) return false;
  (void)resultEnd;
  // The result must be paragraphs of one level, with no container opening or closing inside it.
  for (std::size_t u = sepUnit; u <= endUnit; ++u) {
    const Para& p = s.At(u);
    // The new entries replace whole paragraphs, so a cell mark, a change of depth or a container
    // edge in the old result would be lost or left unbalanced.
    if (p.mark != model::Mark::Paragraph || p.depth != s.At(sepUnit).depth || p.tableStarts) return false;
    if (u > sepUnit && !p.before.empty()) return false;
    if (u < endUnit && !p.after.empty()) return false;
  }

  Styles styles(doc);
  model::Story& main = *doc.Main();
  // The field may stand in another story, but the headings come from the main text either way.
  const bool inMain = &s == &main;

  // The old entries' paragraph formatting per level (tab stops and leaders), and their runs.
  std::map<int, std::string> oldShells;
  std::string anyTabs;
  std::uint32_t textRun = 0;
  for (std::size_t u = sepUnit; u <= endUnit; ++u) {
    const std::string& shell = m.Blob(s.At(u).props);
    std::string name = styles.Name(AttrAfter(shell, "<w:pStyle"));
    if (name.size() == 5 && name.compare(0, 4, "toc ") == 0 && name[4] >= '1' && name[4] <= '9') {
      // The first old entry of each level supplies the formatting for all new ones of that level,
      // so changes made by hand to tabs or indents survive the rebuild.
      if (!oldShells.count(name[4] - '0')) oldShells[name[4] - '0'] = StripShellAttributes(shell);
      std::size_t t = shell.find("<w:tabs>");
      std::size_t te = shell.find("</w:tabs>");
      // Also kept on its own, for levels that had no entry before. The 9 is the length of the
      // closing tag.
      if (anyTabs.empty() && t != std::string::npos && te != std::string::npos)
        anyTabs = shell.substr(t, te + 9 - t);
    }
  }
  // With no old tab stops to follow, a right tab with dots is set at the edge of the text. The
  // width starts as 11906 - 2880 = 9026 and is replaced by the first section's page width less
  // margins and gutter.
  if (anyTabs.empty()) {
    long width = 11906 - 2 * 1440;
    std::vector<ooxml::SectionStories> sections = doc.Sections();
    if (!sections.empty())
      width = sections[0].pageWidth - sections[0].leftMargin - sections[0].rightMargin - sections[0].gutter;
    anyTabs = "<w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"" + std::to_string(width) + "\"/></w:tabs>";
  }

  // The headings, in order, with the page each stands on as the explicit breaks tell. What a
  // paragraph's formatting says (its level, its page breaks) is worked out once per formatting:
  // a long report has thousands of paragraphs and a few dozen kinds of them.
  struct ShellFacts {
    int level = 0;  // 0: not an entry
    bool breaksPage = false, endsPage = false;
  };
  // The keys are views into the stored shells, so no blob may be added while this map is in use.
  // The loop below only reads.
  std::unordered_map<std::string_view, ShellFacts> facts;
  auto factsOf = [&](const std::string& shell) -> const ShellFacts& {
    auto found = facts.find(shell);
    if (found != facts.end()) return found->second;
    ShellFacts f;
    f.breaksPage = BreaksPage(shell);
    f.endsPage = EndsPage(shell);
    const std::string id = AttrAfter(shell, "<w:pStyle");
    const std::string styleName = styles.Name(id);
    if (!sw.styles.empty()) {
      auto it = sw.styles.find(styleName);
      // The list may name a style by its id instead of its name.
      if (it == sw.styles.end()) it = sw.styles.find(AsciiLower(id));
      if (it != sw.styles.end()) f.level = it->second;
    }
    if (f.level == 0 && sw.to > 0) {
      int l = styles.Level(id);
      if (l >= sw.from && l <= sw.to) f.level = l;
    }
    if (f.level == 0 && sw.outline) {
      std::string direct = AttrAfter(shell, "<w:outlineLvl");
      int l = direct.empty() ? 0 : std::atoi(direct.c_str()) + 1;
      // A direct level counts from 0 in the markup, hence the + 1 above. When \o is present too,
      // its range also limits these levels.
      if (l >= 1 && l <= 9 && (sw.to < 0 || (l >= sw.from && l <= sw.to))) f.level = l;
    }
    // Entries of any table of contents are left out, even if a switch gave their style a level.
    if (styleName.size() == 5 && styleName.compare(0, 4, "toc ") == 0) f.level = 0;
    return facts.emplace(std::string_view(shell), f).first->second;
  };
  std::vector<Entry> entries;
  long page = 1;
  for (std::size_t u = 0; u < main.Count(); ++u) {
    const Para& p = main.At(u);
    const ShellFacts& f = factsOf(m.Blob(p.props));
    // A break before the very first paragraph does not make a page of its own.
    if (u > 0 && f.breaksPage) ++page;
    // Paragraphs of the old result cannot become entries, but their breaks still count towards the
    // pages after them.
    const bool inOld = inMain && u >= sepUnit && u <= endUnit;
    if (!inOld && !p.text.empty() && f.level > 0) {
      std::u16string text = EntryText(p.text, sw);
      if (!text.empty()) entries.push_back(Entry{u, f.level, std::move(text), page, ""});
    }
    // Breaks inside the paragraph and a section ending with it are counted after the entry is
    // recorded, so a heading gets the page on which it begins.
    page += static_cast<long>(std::count(p.text.begin(), p.text.end(), u'\f'));
    if (f.endsPage) ++page;
  }

  // \h: each heading gets a "_Toc" bookmark around it (the one it has is kept).
  if (sw.links && !entries.empty()) {
    // Names and ids are gathered from all stories, so that a new bookmark clashes with none in
    // headers, notes or elsewhere.
    std::set<std::string> names;
    long maxId = 0;
    for (const auto& story : m.Stories())
      for (std::size_t u = 0; u < story->Count(); ++u)
        for (const Anchor& a : story->At(u).anchors) {
          if (a.kind != AnchorKind::Opaque) continue;
          const std::string& b = m.Blob(a.blob);
          if (b.find("w:bookmarkStart") == std::string::npos && b.find("w:bookmarkEnd") == std::string::npos) continue;
          maxId = std::max(maxId, std::atol(AttrAfter(b, "<w:bookmark", "w:id=\"").c_str()));
          std::string name = AttrAfter(b, "<w:bookmarkStart", "w:name=\"");
          if (!name.empty()) names.insert(name);
        }
    unsigned long serial = 100000000;
    for (Entry& e : entries) {
      const Para& p = main.At(e.unit);
      for (const Anchor& a : p.anchors) {
        // Only a bookmark that opens at the very start of the heading is reused, so the search
        // stops at the first anchor further in.
        if (a.offset != 0) break;
        if (a.kind != AnchorKind::Opaque) continue;
        std::string name = AttrAfter(m.Blob(a.blob), "<w:bookmarkStart", "w:name=\"");
        if (name.rfind("_Toc", 0) == 0) {
          e.bookmark = name;
          break;
        }
      }
      if (!e.bookmark.empty()) continue;
      // The first name tried is _Toc100000001; the number goes up until the name is free, and the
      // name is then recorded for the headings that follow.
      do e.bookmark = "_Toc" + std::to_string(++serial);
      while (names.count(e.bookmark));
      names.insert(e.bookmark);
      const std::string id = std::to_string(++maxId);
      Para copy = p;
      Anchor start{0, AnchorKind::Opaque,
                   m.AddBlob("<w:bookmarkStart w:id=\"" + id + "\" w:name=\"" + e.bookmark + "\"/>")};
      // The start goes before all other anchors and the end after them, so the bookmark encloses
      // the whole heading.
      copy.anchors.insert(copy.anchors.begin(), &start, &start + 1);
      copy.anchors.push_back(Anchor{static_cast<std::uint32_t>(copy.text.size()), AnchorKind::Opaque,
                                    m.AddBlob("<w:bookmarkEnd w:id=\"" + id + "\"/>")});
      const long pos = main.StartOf(e.unit);
      // Bookmarks take up no characters, so the length stays the same. One unit replaces one, and
      // no entry lies in the old result, so the entries' units, sepUnit and the anchor indexes
      // found earlier remain valid.
      main.ReplaceUnits(e.unit, 1, {std::move(copy)}, pos, p.Length(), p.Length());
    }
  }

  // The new result.
  const std::uint32_t run = textRun ? textRun : m.InternRun("<w:r><w:rPr><w:noProof/></w:rPr></w:r>");
  const std::uint32_t pageRun = m.InternRun("<w:r><w:rPr><w:noProof/><w:webHidden/></w:rPr></w:r>");
  std::map<int, std::uint32_t> shells;
  // Gives the paragraph shell for a level, made once. An old entry's shell is preferred, and only
  // a level without one has its "toc N" style looked up or added.
  auto shellFor = [&](int level) {
    auto it = shells.find(level);
    if (it != shells.end()) return it->second;
    std::string xml;
    auto old = oldShells.find(level);
    if (old != oldShells.end()) {
      xml = old->second;
    } else {
      std::string id = styles.Toc(level);
      xml = "<w:p><w:pPr>" + (id.empty() ? "" : "<w:pStyle w:val=\"" + ooxml::EscapeXml(id) + "\"/>") + anyTabs +
            "<w:rPr><w:noProof/></w:rPr></w:pPr></w:p>";
    }
    return shells[level] = m.InternBlob(xml);
  };
  // Text and runs must grow together, as each character has its own run id.
  auto add = [](Para& p, std::u16string_view text, std::uint32_t runId) {
    p.text.append(text);
    p.runs.insert(p.runs.end(), text.size(), runId);
  };
  // An anchor is placed at the current end of the text, so the order of the calls below fixes what
  // each mark encloses.
  auto anchorBlob = [](Para& p, AnchorKind kind, std::uint32_t blob) {
    p.anchors.push_back(Anchor{static_cast<std::uint32_t>(p.text.size()), kind, blob});
  };
  auto anchor = [&](Para& p, AnchorKind kind, std::string xml) { anchorBlob(p, kind, m.AddBlob(std::move(xml))); };
  // The page number's field marks are the same in every entry.
  const std::string pageProps = "<w:rPr><w:noProof/><w:webHidden/></w:rPr>";
  const std::uint32_t pageBegin = m.InternBlob("<w:r>" + pageProps + "<w:fldChar w:fldCharType=\"begin\"/></w:r>");
  const std::uint32_t pageSeparate =
      m.InternBlob("<w:r>" + pageProps + "<w:fldChar w:fldCharType=\"separate\"/></w:r>");
  const std::uint32_t pageEnd = m.InternBlob("<w:r>" + pageProps + "<w:fldChar w:fldCharType=\"end\"/></w:r>");
  const std::uint32_t linkClose = m.InternBlob("");
  const Para& first = s.At(sepUnit);
  std::vector<Para> units;
  for (const Entry& e : entries) {
    Para p;
    p.depth = first.depth;
    p.props = shellFor(e.level);
    if (sw.links) anchor(p, AnchorKind::WrapOpen, "<w:hyperlink w:anchor=\"" + e.bookmark + "\" w:history=\"1\"/>");
    add(p, e.text, run);
    // For levels covered by \n both the separator and the number are left out.
    if (!(e.level >= sw.noPagesFrom && e.level <= sw.noPagesTo)) {
      add(p, Utf8ToUtf16(sw.separator), sw.separator == "\t" ? pageRun : run);
      const std::u16string number = Utf8ToUtf16(std::to_string(e.page));
      // With links the number is wrapped in a nested PAGEREF field that points to the heading's
      // bookmark, and the number computed above is its shown result. Without links it is plain
      // text.
      if (sw.links) {
        anchorBlob(p, AnchorKind::FieldBegin, pageBegin);
        anchor(p, AnchorKind::FieldCode, "<w:r>" + pageProps + "<w:instrText xml:space=\"preserve\"> PAGEREF " +
                                              e.bookmark + " \\h </w:instrText></w:r>");
        anchorBlob(p, AnchorKind::FieldSeparate, pageSeparate);
        add(p, number, pageRun);
        anchorBlob(p, AnchorKind::FieldEnd, pageEnd);
      } else {
        add(p, number, pageRun);
      }
    }
    if (sw.links) anchorBlob(p, AnchorKind::WrapClose, linkClose);
    units.push_back(std::move(p));
  }
  // An empty result would leave the field without a paragraph, so a message takes its place in the
  // first old paragraph's formatting.
  if (units.empty()) {
    Para p;
    p.depth = first.depth;
    p.props = first.props;
    add(p, u"No table of contents entries found.", run);
    units.push_back(std::move(p));
  }

  // The field's start (what stands before its separator) opens the first entry.
  {
    Para& p = units.front();
    // Text and anchors up to and including the separator belong to the field's code and are copied
    // unchanged. The entry's own anchors move right by that much text: with 4 characters before
    // the separator, an anchor at 0 goes to 4.
    const auto sepOff = static_cast<std::uint32_t>(at.offset);
    Para merged;
    merged.depth = p.depth;
    merged.props = p.props;
    merged.before = first.before;
    merged.text = first.text.substr(0, sepOff);
    merged.runs.assign(first.runs.begin(), first.runs.begin() + sepOff);
    merged.anchors.insert(merged.anchors.end(), first.anchors.begin(), first.anchors.begin() + sepIdx + 1);
    for (Anchor a : p.anchors) {
      a.offset += sepOff;
      merged.anchors.push_back(a);
    }
    merged.text += p.text;
    merged.runs.insert(merged.runs.end(), p.runs.begin(), p.runs.end());
    if (sepOff > 0 && entries.empty()) merged.props = first.props;
    p = std::move(merged);
  }
  // Its end closes the last entry, or stays in its own paragraph when it opens one.
  const Para& last = s.At(endUnit);
  const std::uint32_t endOff = last.anchors.begin()[endIdx].offset;
  // Here the end mark opens a paragraph after the entries. That paragraph is kept with its text,
  // and only the anchors before the end mark, which belong to the old result, are dropped.
  if (endUnit != sepUnit && endOff == 0) {
    Para kept = last;
    kept.anchors.erase(kept.anchors.begin(), kept.anchors.begin() + endIdx);
    units.push_back(std::move(kept));
  } else {
    Para& p = units.back();
    const auto base = static_cast<std::uint32_t>(p.text.size());
    for (std::size_t k = endIdx; k < last.anchors.size(); ++k) {
      Anchor a = last.anchors.begin()[k];
      // Offsets are counted anew from the last entry's end. With the end mark at 12 and an entry
      // of 30 characters, an anchor at 15 goes to 15 - 12 + 30 = 33.
      a.offset = a.offset - endOff + base;
      p.anchors.push_back(a);
    }
    // Text that followed the field in its last paragraph comes after the last entry, with its
    // runs.
    p.text.append(last.text.substr(endOff));
    p.runs.insert(p.runs.end(), last.runs.begin() + endOff, last.runs.end());
    p.after = last.after;
    // A section break that the last paragraph held stays with it.
    if (!ooxml::SectionBreakOf(m.Blob(last.props)).empty())
      p.props = m.AddBlob(ooxml::WithSectionBreak(m.Blob(p.props), ooxml::SectionBreakOf(m.Blob(last.props))));
  }

  // Both lengths are summed before the call, while the old units are still in the story and the
  // new ones have not been moved away.
  long removed = 0, inserted = 0;
  for (std::size_t u = sepUnit; u <= endUnit; ++u) removed += s.At(u).Length();
  for (const Para& p : units) inserted += p.Length();
  const long pos = s.StartOf(sepUnit);
  s.ReplaceUnits(sepUnit, endUnit - sepUnit + 1, std::move(units), pos, removed, inserted);
  // Styles added by shellFor reach the package only now, once for all levels.
  styles.Write();
  return true;
}

}  // namespace kestrane::word::detail
