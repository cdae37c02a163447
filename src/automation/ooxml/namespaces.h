// Names the package parts share, spelled once: the WordprocessingML and relationship namespaces,
// the stems of relationship types and content types, and how parts are parsed to be kept as read.
#pragma once

#include <pugixml.hpp>

namespace kestrane::word::ooxml {

inline constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* kCtBase = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
// Declarations and whitespace-only text kept, so that a part written back is the part read.
inline constexpr unsigned kXmlFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

}  // namespace kestrane::word::ooxml
