// Style definitions: the styles part of a blank document, the "Table Grid" style that new tables
// use (added to a document that lacks it), and the styles another document brings along when its
// text is inserted.
#include <cstring>
#include <set>

#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/styles.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {
namespace {


// The "Table Grid" style that Tables.Add uses, shared by blank documents and documents without it.
constexpr const char* kTableGridStyle =
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
    "<w:basedOn w:val=\"TableNormal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr><w:tblPr><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "</w:tblBorders></w:tblPr></w:style>";

}  // namespace

// Builds the part as one string with kW as the namespace. Font sizes are half-points (22 is 11
// points, heading 1 has 16), spacing is in twentieths of a point (160 is 8 points) and outline
// levels count from 0, so heading 1 has level 0. Styles refer to each other by styleId: renaming
// Normal or TableNormal here means changing the basedOn and next values too, also in
// kTableGridStyle.
std::string DefaultStylesXml() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles xmlns:w=\"") + kW +
         "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
         "w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
         "<w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
         "w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
         "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
         "<w:qFormat/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:spacing w:before=\"240\" w:after=\"0\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/>"
         "<w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:spacing w:before=\"40\" w:after=\"0\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/>"
         "<w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/></w:rPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr></w:style>"
         "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
         "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
         "</w:style>"
         "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name "
         "w:val=\"Normal Table\"/><w:semiHidden/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/>"
         "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
         "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>"
         "</w:tblPr></w:style>"
         + kTableGridStyle + "</w:styles>";
}

// Leaves the document with a styles part that has a TableGrid style, unless the existing part
// cannot be parsed. NewTableShell refers to that id, and MergeStylesFrom calls this to get a part
// to merge into. Calling it again changes nothing once the style is there.
void OoxmlDocument::EnsureTableGridStyle() {
  std::string stylesPart;
  for (const Relationship& rel : package_.Relationships(mainPart_))
    if (!rel.external && rel.type == std::string(kRelBase) + "styles")
      stylesPart = package_.ResolveTarget(mainPart_, rel.target);
  if (stylesPart.empty() || !package_.Has(stylesPart)) {
    // With word/document.xml as main part this gives "word/". A name without a slash gives an
    // empty folder, since npos plus 1 is 0.
    std::string dir = mainPart_.substr(0, mainPart_.rfind('/') + 1);
    stylesPart = dir + "styles.xml";
    // A part of that name can exist without being linked as the styles part; it is kept, and the
    // new one gets another name.
    if (package_.Has(stylesPart)) stylesPart = dir + "styles-kestrane.xml";
    package_.Write(stylesPart, DefaultStylesXml());
    package_.SetContentTypeOverride(stylesPart, std::string(kCtBase) + "styles+xml");
    // The relationship target is relative to the main part's folder, so the folder is cut off
    // again: word/styles.xml is linked as styles.xml. The default styles already hold Table Grid,
    // so nothing is left to add.
    package_.AddRelationship(mainPart_, std::string(kRelBase) + "styles",
                             stylesPart.substr(dir.size()));
    return;
  }
  const std::string& bytes = package_.Read(stylesPart);
  // Searching the text avoids parsing a large part each time. It looks for the id, not the visible
  // name.
  if (bytes.find("w:styleId=\"TableGrid\"") != std::string::npos) return;
  // Declaration, white space and comments are kept in the tree, because the whole part is written
  // back from it.
  pugi::xml_document d;
  if (!d.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration |
                                                     pugi::parse_ws_pcdata | pugi::parse_comments))
    return;  // a damaged styles part is left alone; the table then shows without borders
  // The fragment declares no namespace of its own; its w prefix takes its meaning from the root
  // element it is appended to.
  d.document_element().append_buffer(kTableGridStyle, std::strlen(kTableGridStyle));
  package_.Write(stylesPart, PartText(d));
}

namespace {
// Returns the first linked styles part that is really in the package, or an empty string. A
// relationship whose target is missing is passed over.
std::string StylesPartOf(Package& pkg, const std::string& main) {
  for (const Relationship& rel : pkg.Relationships(main))
    if (!rel.external && rel.type == std::string(kRelBase) + "styles") {
      std::string name = pkg.ResolveTarget(main, rel.target);
      if (pkg.Has(name)) return name;
    }
  return "";
}
}  // namespace

// Copies into this document the styles of the other whose ids it lacks. On an equal id this
// document's definition stays, so inserted text that uses that id takes on the look it has here.
// When carry is given, it gets the markup of each copied style and returns what should be stored
// in its place.
void OoxmlDocument::MergeStylesFrom(OoxmlDocument& other, const std::function<std::string(const std::string&)>& carry) {
  std::string theirs = StylesPartOf(other.package_, other.mainPart_);
  if (theirs.empty()) return;
  EnsureTableGridStyle();  // makes sure this document has a styles part
  std::string ours = StylesPartOf(package_, mainPart_);
  if (ours.empty()) return;
  // The bytes of both parts are remembered from the last merge. While neither has changed,
  // repeated inserts from the same source stop here without parsing; a later change to either part
  // makes the merge run again.
  if (package_.Read(ours) == stylesMergedInto_ && other.package_.Read(theirs) == stylesMergedFrom_) return;
  // A copy of its own, since it is kept after the merge for the comparison above.
  std::string theirBytes = other.package_.Read(theirs);
  pugi::xml_document a, b;
  const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata |
                         pugi::parse_comments;
  const std::string& ourBytes = package_.Read(ours);
  // Returning here leaves the remembered bytes untouched, so the next call tries again.
  if (!a.load_buffer(ourBytes.data(), ourBytes.size(), flags) ||
      !b.load_buffer(theirBytes.data(), theirBytes.size(), flags))
    return;
  std::set<std::string> have;
  for (pugi::xml_node st : a.document_element().children("w:style"))
    have.insert(st.attribute("w:styleId").value());
  bool added = false;
  for (pugi::xml_node st : b.document_element().children("w:style")) {
    if (have.count(st.attribute("w:styleId").value())) continue;
    pugi::xml_node copy = a.document_element().append_copy(st);
    added = true;
    if (!carry) continue;
    std::string xml = NodeXml(copy);
    std::string carried = carry(xml);
    // Unchanged markup needs no second parse; the copy already in the tree stays.
    if (carried == xml) continue;
    pugi::xml_document one;
    // If the text from carry does not parse, the style remains as it was copied.
    if (!one.load_buffer(carried.data(), carried.size(), pugi::parse_default | pugi::parse_ws_pcdata)) continue;
    // The replacement goes in first because the copy marks its place; removing the copy before
    // would leave nothing to insert after.
    a.document_element().insert_copy_after(one.first_child(), copy);
    a.document_element().remove_child(copy);
  }
  // Without additions the part is not rewritten, so its bytes stay exactly as they were.
  if (added) package_.Write(ours, PartText(a));
  stylesMergedFrom_ = std::move(theirBytes);
  // Read back after the write, so that the next call compares with what the package now holds.
  stylesMergedInto_ = package_.Read(ours);
}

}  // namespace kestrane::word::ooxml
