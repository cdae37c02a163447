// Names the package parts share, spelled once: the WordprocessingML and relationship namespaces,
// the stems of relationship types and content types, and how parts are parsed to be kept as read;
// and the widening of a part's root declarations for markup carried in from another part.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace kestrane::word::ooxml {

inline constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* kCtBase = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
// Declarations and whitespace-only text kept, so that a part written back is the part read.
inline constexpr unsigned kXmlFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

// Adds to the root start tag in head (a part's text before its content) the namespace declarations
// of sourceHead's root that it lacks, and lists as ignorable what the source lists and the root
// now declares: markup carried from the source part keeps its meaning in the part it goes into,
// whose root (a LibreOffice document's, say) may declare far less than Word's markup uses.
void DeclareNamespacesOf(std::string& head, std::string_view sourceHead);

}  // namespace kestrane::word::ooxml
