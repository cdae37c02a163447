// Element lookups by local name for the parts of charts and workbooks, whose writers choose their
// own prefixes (a chart's "c:", a workbook's default namespace): the test and the first child of
// a name, and the prefix a part gives its root.
#pragma once

#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml::chartxml {

inline bool Is(pugi::xml_node n, const char* local) {
  return n.type() == pugi::node_element && std::strcmp(LocalName(n.name()), local) == 0;
}

inline pugi::xml_node Child(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (Is(c, local)) return c;
  return {};
}

// The prefix, with its colon, of the root's name ("" for a default namespace).
inline std::string PrefixOf(pugi::xml_node root) {
  const std::string name = root.name();
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? "" : name.substr(0, colon + 1);
}

}  // namespace kestrane::word::ooxml::chartxml
