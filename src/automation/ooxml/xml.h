// The XML side of the OOXML layer, shared by its reader, writer and the editors of properties and
// drawings: pugixml is used here and nowhere above this layer. A story part's XML as read, string
// serialisation and element names without their prefixes.
#pragma once

#include <string>
#include <utility>

#include <pugixml.hpp>

#include "automation/model/doc_model.h"

namespace kestrane::word::ooxml {

// Collects what pugixml serialises into one string.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// A story part's XML while it is read; the writer keeps only the text around the container.
struct PartXml {
  pugi::xml_document dom;
  pugi::xml_node container;  // w:body, w:hdr or w:ftr
};

// A parsed part as text, written as UTF-8 under a declaration that says so.
std::string PartText(pugi::xml_document& dom);
// Once a part's stories are read: keeps the text around its container (the part's head and foot)
// and lets the parsed part go; the writer prints the stories between the two.
struct StoryPart;
void CutAroundContainer(StoryPart& part);

// An element's start and end tags, with its attributes and without its content.
std::pair<std::string, std::string> TagsAround(pugi::xml_node element);

std::string NodeXml(pugi::xml_node node);
// Text as it stands in XML character data or an attribute value in double quotes.
inline std::string EscapeXml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
std::string LocalName(pugi::xml_node node);
const char* LocalName(const char* qualified);
// The first element below n, depth first, whose local name is `local`.
pugi::xml_node FindLocal(pugi::xml_node n, const char* local);

// What a shape is, from its markup (a group, a text box, a picture or something else): read once,
// when the shape enters the model.
model::ShapeKind ShapeKindOf(pugi::xml_node markup);

}  // namespace kestrane::word::ooxml
