// Bookmarks and fields as the object model sees them in the markup of anchors and containers.
#include "automation/ooxml/anchor_markup.h"

#include <cstring>

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

// The prefix stops short of the full name, so w:bookmarkStart and w:bookmarkEnd both match; the
// tag must open the markup, with nothing before it.
bool IsBookmark(const std::string& anchorXml) { return anchorXml.compare(0, 11, "<w:bookmark") == 0; }

std::string CommentIdOf(const std::string& anchorXml) {
  // Makes a prefix match stand for a whole element name: w:rPr also begins with w:r, but the P
  // that follows does not end a name, so it is not taken for a run.
  auto endsName = [&anchorXml](std::size_t at) {
    if (at >= anchorXml.size()) return false;
    const char c = anchorXml[at];
    return c == ' ' || c == '/' || c == '>' || c == '\t' || c == '\n' || c == '\r';
  };
  std::size_t at = std::string::npos;
  for (const std::string element : {"<w:commentRangeStart", "<w:commentRangeEnd"})
    if (anchorXml.compare(0, element.size(), element) == 0 && endsName(element.size())) at = 0;
  // A reference stands in a run of its own.
  if (at == std::string::npos && anchorXml.compare(0, 4, "<w:r") == 0 && endsName(4)) {
    const std::string reference = "<w:commentReference";
    at = anchorXml.find(reference);
    if (at != std::string::npos && !endsName(at + reference.size())) at = std::string::npos;
  }
  if (at == std::string::npos) return "";
  const std::size_t tagEnd = anchorXml.find('>', at);
  const std::size_t v = anchorXml.find(" w:id=\"", at);
  // An id past the end of this tag belongs to a later element, so it does not count.
  if (v == std::string::npos || v > tagEnd) return "";
  const std::size_t from = v + 7;
  const std::size_t to = anchorXml.find('"', from);
  return to == std::string::npos ? "" : anchorXml.substr(from, to - from);
}

bool IsSimpleField(const std::string& containerXml) { return containerXml.compare(0, 12, "<w:fldSimple") == 0; }

bool IsContentControl(const std::string& containerXml) {
  // "<w:sdt>" or "<w:sdt ...", whatever the prefix; not "<w:sdtContent".
  const std::size_t end = containerXml.find_first_of(" />");
  if (containerXml.empty() || containerXml[0] != '<' || end == std::string::npos) return false;
  const std::size_t colon = containerXml.find(':');
  const std::size_t name = colon != std::string::npos && colon < end ? colon + 1 : 1;
  return containerXml.compare(name, end - name, "sdt") == 0;
}

namespace {

std::string ParsedInstruction(const std::string& xml) {
  pugi::xml_document d;
  d.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node n = d.first_child();
  if (std::string(LocalName(n.name())) == "fldSimple") return n.attribute("w:instr").value();
  std::string out;
  for (pugi::xml_node c : n.children())
    if (LocalName(c) == "instrText") out += c.child_value();
  return out;
}

}  // namespace

std::string FieldInstruction(const std::string& xml) {
  // A code run as the reader keeps it holds one instrText of plain text: read straight from the
  // markup, as every walk over a story's fields does for each of them; anything else is parsed.
  const std::size_t tag = xml.find("instrText");
  const std::size_t open = tag == std::string::npos ? tag : xml.find('>', tag);
  if (open == std::string::npos || xml[open - 1] == '/') return ParsedInstruction(xml);
  const std::size_t close = xml.find('<', open);
  if (close == std::string::npos || xml.compare(close, 2, "</") != 0 || xml.find("instrText", close) == std::string::npos ||
      xml.find("instrText", xml.find("instrText", close) + 9) != std::string::npos)
    return ParsedInstruction(xml);
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (xml[i] != '&') {
      out += xml[i];
      continue;
    }
    bool known = false;
    for (const auto& [entity, c] : kEntities)
      if (xml.compare(i, std::strlen(entity), entity) == 0) {
        out += c;
        i += std::strlen(entity) - 1;
        known = true;
        break;
      }
    if (!known) return ParsedInstruction(xml);  // a character reference
  }
  return out;
}

}  // namespace kestrane::word::ooxml
