// Reading the paragraph formatting the HTML writer shows: heading level, list and alignment from a
// paragraph shell, and whether each list is numbered from the numbering part.
#include "automation/ooxml/paragraph_format.h"

#include <cctype>

#include "automation/ooxml/xml.h"
#include "util/ascii.h"

namespace kestrane::word::ooxml {

// The shell is parsed alone. pugixml answers a lookup on an absent element or attribute with an
// empty value, so a shell without pPr, or one that fails to parse, leaves the defaults.
ParagraphFormat ReadParagraphFormat(const std::string& shell) {
  ParagraphFormat st;
  if (shell.empty()) return st;
  pugi::xml_document d;
  d.load_buffer(shell.data(), shell.size());
  pugi::xml_node pPr = d.first_child().child("w:pPr");
  std::string style = pPr.child("w:pStyle").attribute("w:val").value();
  const std::string lower = AsciiLower(style);
  if (lower == "title") st.heading = 1;
  // Compares the style id, not its display name: "Heading2" and "heading 2" both give 2,
  // "Heading7" gives 0.
  for (int n = 1; n <= 6; ++n)
    if (lower == "heading" + std::to_string(n) || lower == "heading " + std::to_string(n))
      st.heading = n;
  if (pugi::xml_node num = pPr.child("w:numPr")) {
    st.numId = num.child("w:numId").attribute("w:val").value();
    // A numId of 0 takes a paragraph out of its style's list, so it is not a list item.
    st.list = !st.numId.empty() && st.numId != "0";
  }
  std::string jc = pPr.child("w:jc").attribute("w:val").value();
  if (jc == "center" || jc == "right" || jc == "both" || jc == "end")
    st.align = jc == "both" ? "justify" : jc == "end" ? "right" : jc;
  return st;
}

std::map<std::string, bool> OrderedLists(OoxmlDocument& doc) {
  std::map<std::string, bool> out;
  // Lists added by formatted content reach the numbering part only through this call, so it comes
  // before the read.
  doc.WriteRichParts();
  Package& pkg = doc.GetPackage();
  std::string part;
  for (const std::string& name : pkg.PartNames())
    if (name.size() >= 13 && name.substr(name.size() - 13) == "numbering.xml") part = name;
  if (part.empty()) return out;
  pugi::xml_document d;
  const std::string& bytes = pkg.Read(part);
  if (!d.load_buffer(bytes.data(), bytes.size())) return out;
  std::map<std::string, bool> abstractOrdered;
  pugi::xml_node root = d.document_element();
  for (pugi::xml_node a : root.children("w:abstractNum")) {
    // The first lvl child decides for the whole list.
    std::string fmt = a.child("w:lvl").child("w:numFmt").attribute("w:val").value();
    abstractOrdered[a.attribute("w:abstractNumId").value()] = !fmt.empty() && fmt != "bullet" && fmt != "none";
  }
  // A num whose abstractNumId is not defined gets the map's default, false, and counts as
  // bulleted.
  for (pugi::xml_node n : root.children("w:num"))
    out[n.attribute("w:numId").value()] =
        abstractOrdered[n.child("w:abstractNumId").attribute("w:val").value()];
  return out;
}

}  // namespace kestrane::word::ooxml
