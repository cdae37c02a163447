// Bookmarks and fields as the object model sees them in the markup of anchors and containers.
#include "automation/ooxml/anchor_markup.h"

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

bool IsBookmark(const std::string& anchorXml) { return anchorXml.compare(0, 11, "<w:bookmark") == 0; }

bool IsSimpleField(const std::string& containerXml) { return containerXml.compare(0, 12, "<w:fldSimple") == 0; }

std::string FieldInstruction(const std::string& xml) {
  pugi::xml_document d;
  d.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node n = d.first_child();
  if (std::string(LocalName(n.name())) == "fldSimple") return n.attribute("w:instr").value();
  std::string out;
  for (pugi::xml_node c : n.children())
    if (LocalName(c) == "instrText") out += c.child_value();
  return out;
}

}  // namespace kestrane::word::ooxml
