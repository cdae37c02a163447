// The parts and shells native formatted content needs (see rich_parts.h). The numbering part is
// parsed once and written when the document is saved or copied, so that a report of thousands of
// values with lists does not write it thousands of times.
#include "automation/ooxml/rich_parts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/run_format.h"
#include "automation/ooxml/xml.h"
#include "util/ascii.h"

namespace kestrane::word::ooxml {

namespace {


// Takes the first internal relationship of the wanted type whose target is really in the package.
// A relationship that points at an absent part is passed over, so callers see "" exactly as if
// there were no relationship.
std::string PartByRelationship(Package& pkg, const std::string& from, const char* type) {
  for (const Relationship& r : pkg.Relationships(from))
    if (!r.external && r.type == std::string(kRelBase) + type) {
      std::string name = pkg.ResolveTarget(from, r.target);
      if (pkg.Has(name)) return name;
    }
  return "";
}

// The schema's order of run properties.
int RunPropertyRank(const char* qualified) {
  // Only the relative order matters: a property's rank is its index here, compared without the
  // namespace prefix.
  static const char* const kOrder[] = {
      "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike", "outline",
      "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color",
      "spacing", "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr", "shd",
      "fitText", "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish", "oMath"};
  const char* local = LocalName(qualified);
  for (std::size_t i = 0; i < sizeof kOrder / sizeof *kOrder; ++i)
    if (std::strcmp(kOrder[i], local) == 0) return static_cast<int>(i);
  // Above every index in the table, so a known property is inserted before an unlisted one, and an
  // unlisted one is appended at the end.
  return 100;
}

// The property element `name` of rPr, made (in the schema's place) when missing.
pugi::xml_node Property(pugi::xml_node pr, const char* name) {
  // Reusing the element lets a new value replace the one the base run had, so a property never
  // appears twice.
  if (pugi::xml_node n = pr.child(name)) return n;
  const int want = RunPropertyRank(name);
  // The new element goes before the first child of higher rank. With w:b (2) and w:color (18)
  // present, w:i (4) lands between them.
  for (pugi::xml_node c : pr.children())
    if (RunPropertyRank(c.name()) > want) return pr.insert_child_before(name, c);
  return pr.append_child(name);
}

void SetVal(pugi::xml_node n, const std::string& value) {
  if (!n.attribute("w:val")) n.append_attribute("w:val");
  n.attribute("w:val") = value.c_str();
}

// Used in turn by depth through level % 3, so the fourth level shows the first bullet again.
const char* const kBullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};  // • ◦ ▪

// Builds the text of one list definition with levels 0 to kMaxListLevel. The w prefix is not
// declared here; the fragment relies on the declaration at the root of the numbering part it is
// copied into.
std::string AbstractList(long id, bool ordered) {
  std::string xml = "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) +
                    "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
  for (int level = 0; level <= kMaxListLevel; ++level) {
    // In twentieths of a point: 720, half an inch, for level 0 and 2160 for level 2. The hanging
    // 360 pulls the bullet or number back to the left of the text.
    const std::string indent = std::to_string(720 * (level + 1));
    // Level indexes count from 0 but the placeholders in w:lvlText from 1, so level 2 uses "%3."
    // and shows only its own counter, not those of its parents.
    xml += "<w:lvl w:ilvl=\"" + std::to_string(level) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"";
    // A numbered list counts 1, 2, 3 at every depth, as HTML and Markdown show what was written;
    // Word's letters and roman numerals for nested levels are its own outline style.
    if (ordered)
      xml += "decimal\"/><w:lvlText w:val=\"%" + std::to_string(level + 1) + ".\"/>";
    else
      xml += std::string("bullet\"/><w:lvlText w:val=\"") + kBullets[level % 3] + "\"/>";
    xml += "<w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + indent + "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
  }
  return xml + "</w:abstractNum>";
}

}  // namespace

struct RichParts::Numbering {
  pugi::xml_document dom;
  std::string part;
  bool created = false;  // the part is new: its content type and relationship are still to add
  // Set by NewList. Write leaves the package alone while it is false.
  bool changed = false;
  // The next ids to hand out, kept above all ids found in the part. List instances start at 1
  // because a w:numId of 0 means "no list" in a paragraph.
  long nextAbstract = 0, nextNum = 1;
  // -1 means that no definition of that kind has been added since the part was loaded. Afterwards
  // all new lists of the kind share the one definition.
  long abstracts[2] = {-1, -1};  // bulleted, numbered
  pugi::xml_node cleanup;        // w:numIdMacAtCleanup, which stays last: found once, not per list
};

RichParts::RichParts(OoxmlDocument& doc) : doc_(doc) {}
// Defined here because destroying numbering_ needs the complete Numbering type.
RichParts::~RichParts() = default;

// Does the work once and then returns true at once. numbering_ is set only after everything has
// succeeded, so a part that can't be parsed leaves it null and the next call tries again.
bool RichParts::LoadNumbering() {
  if (numbering_) return true;
  auto n = std::make_unique<Numbering>();
  Package& pkg = doc_.GetPackage();
  const std::string main = doc_.MainPartName();
  n->part = PartByRelationship(pkg, main, "numbering");
  if (n->part.empty()) {
    // For "word/document.xml" this is "word/". With no slash, rfind gives npos, the + 1 wraps to 0
    // and the directory is empty.
    const std::string dir = main.substr(0, main.rfind('/') + 1);
    n->part = dir + "numbering.xml";
    // A part of that name can exist without a relationship from the main part. It is left
    // untouched and numbering1.xml, numbering2.xml and so on are tried.
    for (int i = 1; pkg.Has(n->part); ++i) n->part = dir + "numbering" + std::to_string(i) + ".xml";
    n->dom.load_string(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>",
        kXmlFlags);
    n->created = true;
  } else {
    const std::string& bytes = pkg.Read(n->part);
    if (!n->dom.load_buffer(bytes.data(), bytes.size(), kXmlFlags)) return false;
  }
  pugi::xml_node root = n->dom.document_element();
  for (pugi::xml_node a : root.children("w:abstractNum"))
    n->nextAbstract = std::max<long>(n->nextAbstract, a.attribute("w:abstractNumId").as_int() + 1);
  for (pugi::xml_node a : root.children("w:num"))
    n->nextNum = std::max<long>(n->nextNum, a.attribute("w:numId").as_int() + 1);
  n->cleanup = root.child("w:numIdMacAtCleanup");
  numbering_ = std::move(n);
  return true;
}

// Returns the w:numId for the paragraphs of one new list. Each call adds a w:num of its own, while
// the abstract definition is added only by the first call for each kind. Nothing reaches the
// package until Write.
std::string RichParts::NewList(bool ordered) {
  if (!LoadNumbering()) return "";  // a damaged numbering part: the items stay plain paragraphs
  Numbering& n = *numbering_;
  pugi::xml_node root = n.dom.document_element();
  // A reference, so the id assigned below is remembered for the next list of this kind.
  long& abstract = n.abstracts[ordered ? 1 : 0];
  if (abstract < 0) {
    abstract = n.nextAbstract++;
    const std::string xml = AbstractList(abstract, ordered);
    pugi::xml_document d;
    d.load_buffer(xml.data(), xml.size());
    // Every abstract definition comes before the first list instance.
    pugi::xml_node firstNum = root.child("w:num");
    if (firstNum)
      root.insert_copy_before(d.first_child(), firstNum);
    else
      root.append_copy(d.first_child());
  }
  const std::string id = std::to_string(n.nextNum++);
  pugi::xml_node num = n.cleanup ? root.insert_child_before("w:num", n.cleanup) : root.append_child("w:num");
  num.append_attribute("w:numId") = id.c_str();
  num.append_child("w:abstractNumId").append_attribute("w:val") = std::to_string(abstract).c_str();
  if (ordered) {
    // Each list counts from 1, not on from the last list of the same definition.
    for (int level = 0; level <= kMaxListLevel; ++level) {
      // Every level gets an override, so that nested numbering restarts too and not just the
      // outermost.
      pugi::xml_node o = num.append_child("w:lvlOverride");
      o.append_attribute("w:ilvl") = level;
      o.append_child("w:startOverride").append_attribute("w:val") = 1;
    }
  }
  n.changed = true;
  return id;
}

// Puts the pending numbering tree into the package, and registers the part there if it is new.
// Calling it again without a new list in between does nothing.
void RichParts::Write() {
  if (!numbering_ || !numbering_->changed) return;
  Numbering& n = *numbering_;
  Package& pkg = doc_.GetPackage();
  pkg.Write(n.part, PartText(n.dom));
  if (n.created) {
    const std::string main = doc_.MainPartName();
    const std::string dir = main.substr(0, main.rfind('/') + 1);
    pkg.SetContentTypeOverride(n.part, std::string(kCtBase) + "numbering+xml");
    // The target is relative to the main part's directory: "word/numbering.xml" is recorded as
    // "numbering.xml".
    pkg.AddRelationship(main, std::string(kRelBase) + "numbering", n.part.substr(dir.size()));
  }
  // Others may change the part now (an inserted file's lists): it is read again when needed.
  numbering_.reset();
}

// Looks a style up by name, ignoring ASCII case, and returns its id; `definition` is used only
// when the document has no such style. Every outcome is cached, including "" for a styles part
// that is absent or unreadable, so callers must be ready to go without a style.
std::string RichParts::StyleId(const std::string& name, const std::string& definition) {
  const std::string key = AsciiLower(name);
  if (auto it = styles_.find(key); it != styles_.end()) return it->second;
  doc_.EnsureTableGridStyle();  // a styles part, made when the document has none
  Package& pkg = doc_.GetPackage();
  const std::string part = PartByRelationship(pkg, doc_.MainPartName(), "styles");
  pugi::xml_document d;
  if (part.empty()) return styles_[key] = "";
  const std::string& bytes = pkg.Read(part);
  // The whole part is written back from this tree, so comments are parsed as well to keep them.
  if (!d.load_buffer(bytes.data(), bytes.size(), kXmlFlags | pugi::parse_comments)) return styles_[key] = "";
  pugi::xml_node root = d.document_element();
  // The match is on the name because the id can be anything: a document's own "heading 1" is used
  // with whatever id it has.
  for (pugi::xml_node st : root.children("w:style"))
    if (AsciiLower(st.child("w:name").attribute("w:val").value()) == key)
      return styles_[key] = st.attribute("w:styleId").value();
  // The definition's id, or the first free one after it.
  pugi::xml_document def;
  def.load_buffer(definition.data(), definition.size());
  pugi::xml_node style = root.append_copy(def.first_child());
  const std::string wanted = style.attribute("w:styleId").value();
  std::string id = wanted;
  for (int i = 2; root.find_child_by_attribute("w:style", "w:styleId", id.c_str()) != style; ++i)
    id = wanted + std::to_string(i);
  style.attribute("w:styleId") = id.c_str();
  pkg.Write(part, PartText(d));
  return styles_[key] = id;
}

std::string RichParts::HeadingStyle(int level) {
  // Half-points, as w:sz wants them: level 2 takes 26, which is 13 pt.
  static const int kSizes[] = {32, 26, 24, 22, 22, 22};
  // Keeps the index into kSizes valid: 0 becomes 1 and 9 becomes 6. The outline level below counts
  // from 0, so heading 1 has 0.
  level = std::clamp(level, 1, 6);
  const std::string n = std::to_string(level);
  const std::string size = std::to_string(kSizes[level - 1]);
  return StyleId("heading " + n,
                 "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
                     "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>"
                     "<w:keepNext/><w:spacing w:before=\"240\" w:after=\"60\"/><w:outlineLvl w:val=\"" +
                     std::to_string(level - 1) + "\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"" + size +
                     "\"/><w:szCs w:val=\"" + size + "\"/></w:rPr></w:style>");
}

std::string RichParts::HyperlinkStyle() {
  return StyleId("hyperlink",
                 "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
                 "<w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:rPr><w:color w:val=\"0563C1\"/>"
                 "<w:u w:val=\"single\"/></w:rPr></w:style>");
}

// Cached by part and address together, because a relationship id has meaning only within the part
// it starts from. Repeated links in one part share one relationship.
std::string RichParts::HyperlinkRelationship(const std::string& part, const std::string& url) {
  auto [it, added] = links_.try_emplace({part, url});
  if (added)
    it->second = doc_.GetPackage().AddRelationship(part, std::string(kRelBase) + "hyperlink", url, true);
  return it->second;
}

// Returns the XML of a run with the base's properties and the style's laid over them. Flags that
// are off remove nothing: a bold base stays bold when style.bold is false.
std::string RichParts::RunShell(const std::string& base, const RichStyle& style, bool link) {
  std::string key = base;
  // XML 1.0 does not allow this character, so it marks clearly where the base ends and the style
  // begins.
  key += '\x01';
  // One digit for each flag, then colour and size. The colon keeps colour 1 with size 23 apart
  // from colour 12 with size 3.
  key += static_cast<char>('0' + style.bold) + std::string(1, '0' + style.italic) +
         std::string(1, '0' + style.underline) + std::string(1, '0' + style.strike) +
         std::string(1, '0' + style.superscript) + std::string(1, '0' + style.subscript) +
         std::string(1, '0' + style.code) + std::string(1, '0' + link) + std::to_string(style.color) + ":" +
         std::to_string(style.sizePt);
  if (auto it = runs_.find(key); it != runs_.end()) return it->second;
  pugi::xml_document d;
  if (base.empty())
    d.append_child("w:r");
  else
    d.load_buffer(base.data(), base.size(), kXmlFlags);
  pugi::xml_node r = d.first_child();
  pugi::xml_node pr = r.child("w:rPr");
  // The properties have to be the first child of a run.
  if (!pr) pr = r.prepend_child("w:rPr");
  // Colour and underline are also set directly, so a link still looks like one when no style id
  // could be had. A negative colour means none was chosen; a chosen one is written further down.
  if (link) {
    const std::string id = HyperlinkStyle();
    if (!id.empty()) SetVal(Property(pr, "w:rStyle"), id);
    if (style.color < 0) SetVal(Property(pr, "w:color"), "0563C1");
    SetVal(Property(pr, "w:u"), "single");
  }
  if (style.code) {
    pugi::xml_node f = Property(pr, "w:rFonts");
    for (const char* a : {"w:ascii", "w:hAnsi", "w:cs"}) {
      if (!f.attribute(a)) f.append_attribute(a);
      f.attribute(a) = "Courier New";
    }
  }
  // The Cs twins carry the same setting for complex scripts such as Arabic and Hebrew, which
  // ignore the plain ones.
  if (style.bold) SetVal(Property(pr, "w:b"), "1"), SetVal(Property(pr, "w:bCs"), "1");
  if (style.italic) SetVal(Property(pr, "w:i"), "1"), SetVal(Property(pr, "w:iCs"), "1");
  if (style.strike) SetVal(Property(pr, "w:strike"), "1");
  if (style.color >= 0) SetVal(Property(pr, "w:color"), ColorHex(style.color));
  if (style.sizePt > 0) {
    // Half-points, rounded to the nearest: 10.5 gives 21, and 10.3 gives 20.6 + 0.5, cut to 21.
    const std::string half = std::to_string(static_cast<long>(style.sizePt * 2 + 0.5));
    SetVal(Property(pr, "w:sz"), half);
    SetVal(Property(pr, "w:szCs"), half);
  }
  if (style.underline) SetVal(Property(pr, "w:u"), "single");
  if (style.superscript) SetVal(Property(pr, "w:vertAlign"), "superscript");
  // Shares its element with superscript, so subscript wins when both are set.
  if (style.subscript) SetVal(Property(pr, "w:vertAlign"), "subscript");
  // With no base and no formatting this leaves a bare w:r.
  if (!pr.first_child()) r.remove_child(pr);
  return runs_[key] = NodeXml(r);
}

// Maps a base run and a style to the id of an interned run. This cache spares repeated calls from
// building the text key RunShell needs.
std::uint32_t RichParts::StyledRun(std::uint32_t baseRun, const RichStyle& style, bool link) {
  const StyledKey key{baseRun, style.bold, style.italic, style.underline, style.strike, style.superscript,
                      style.subscript, style.code, link, style.color, style.sizePt};
  if (auto it = styledRuns_.find(key); it != styledRuns_.end()) return it->second;
  model::DocModel& m = doc_.Model();
  static const std::string kNone;
  const std::string& base = baseRun == kNoBase ? kNone : m.Run(baseRun).props;
  // The shell is finished before InternRun is called, so `base` is no longer read once the model
  // may change.
  const std::uint32_t id = m.InternRun(RunShell(base, style, link));
  styledRuns_.emplace(key, id);
  return id;
}

// Builds an empty paragraph that holds only properties, or "" when there are none. The pieces are
// added in the schema's order: style, numbering, spacing, indent.
std::string RichParts::ParagraphShell(const RichParagraph& p, const std::string& numId) {
  std::string pr;
  if (p.heading > 0) {
    const std::string id = HeadingStyle(p.heading);
    if (!id.empty()) pr += "<w:pStyle w:val=\"" + id + "\"/>";
  }
  if (!numId.empty())
    pr += "<w:numPr><w:ilvl w:val=\"" + std::to_string(p.level) + "\"/><w:numId w:val=\"" + numId + "\"/></w:numPr>";
  if (p.code) pr += "<w:spacing w:after=\"0\"/>";
  // Indent and quote depth add up: 1 and 1 give 1440, one inch. A list item gets no w:ind, since a
  // direct one would override the indent of its list level.
  const int indent = (numId.empty() ? p.indent : 0) + p.quote;
  if (indent > 0 && numId.empty()) pr += "<w:ind w:left=\"" + std::to_string(720 * indent) + "\"/>";
  if (pr.empty()) return "";
  return "<w:p><w:pPr>" + pr + "</w:pPr></w:p>";
}

}  // namespace kestrane::word::ooxml

namespace kestrane::word::ooxml {

RichParts& OoxmlDocument::Rich() {
  // Made on first use, so a document that never needs rich content has nothing to write in
  // WriteRichParts.
  if (!rich_) rich_ = std::make_unique<RichParts>(*this);
  return *rich_;
}

void OoxmlDocument::WriteRichParts() const {
  if (rich_) rich_->Write();
}

}  // namespace kestrane::word::ooxml
