// A part's root declarations widened for markup carried in from another part (see namespaces.h).
#include "automation/ooxml/namespaces.h"

#include <cstring>
#include <string>

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

namespace {

constexpr const char* kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The root element's start tag in a part's head: [start, end) with end at its '>' (or "/>").
bool RootTag(std::string_view head, std::size_t& start, std::size_t& end) {
  for (std::size_t at = head.find('<'); at != std::string_view::npos; at = head.find('<', at + 1)) {
    if (at + 1 >= head.size() || head[at + 1] == '?' || head[at + 1] == '!') continue;
    char quote = 0;
    for (std::size_t i = at + 1; i < head.size(); ++i) {
      const char c = head[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        start = at;
        end = head[i - 1] == '/' ? i - 1 : i;
        return true;
      }
    }
    return false;
  }
  return false;
}

// A start tag parsed on its own, as an empty element.
pugi::xml_node Parsed(std::string_view tag, pugi::xml_document& doc) {
  const std::string empty = std::string(tag) + "/>";
  return doc.load_buffer(empty.data(), empty.size()) ? doc.document_element() : pugi::xml_node();
}

constexpr const char* kSpaces = " \t\r\n";

// The prefix an element binds to a namespace ("" when it binds none).
std::string PrefixOf(pugi::xml_node element, const char* uri) {
  for (pugi::xml_attribute a : element.attributes())
    if (std::strncmp(a.name(), "xmlns:", 6) == 0 && std::strcmp(a.value(), uri) == 0) return a.name() + 6;
  return "";
}

bool Listed(const std::string& list, const std::string& word) {
  for (std::size_t at = list.find(word); at != std::string::npos; at = list.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || std::strchr(kSpaces, list[at - 1]) != nullptr) &&
        (after == list.size() || std::strchr(kSpaces, list[after]) != nullptr))
      return true;
  }
  return false;
}

}  // namespace

void DeclareNamespacesOf(std::string& head, std::string_view sourceHead) {
  std::size_t sStart = 0, sEnd = 0, tStart = 0, tEnd = 0;
  if (!RootTag(sourceHead, sStart, sEnd) || !RootTag(head, tStart, tEnd)) return;
  const std::string_view sourceTag = sourceHead.substr(sStart, sEnd - sStart);
  // A repeated block's records come from a copy of the report itself: the same root, nothing to add.
  if (sourceTag == std::string_view(head).substr(tStart, tEnd - tStart)) return;
  pugi::xml_document sourceDoc, targetDoc;
  const pugi::xml_node source = Parsed(sourceTag, sourceDoc);
  pugi::xml_node target = Parsed(std::string_view(head).substr(tStart, tEnd - tStart), targetDoc);
  if (!source || !target) return;
  bool changed = false;
  // A prefix the target binds already keeps its binding, even to another namespace.
  for (pugi::xml_attribute a : source.attributes()) {
    if (std::strncmp(a.name(), "xmlns:", 6) != 0 || target.attribute(a.name())) continue;
    target.append_attribute(a.name()) = a.value();
    changed = true;
  }
  // What the source lets Word ignore stays ignorable: an older consumer reading the result must be
  // able to skip it as it could skip it in the source.
  const std::string sourceMc = PrefixOf(source, kMarkupCompatibility);
  const std::string targetMc = PrefixOf(target, kMarkupCompatibility);
  const std::string ignorable = sourceMc.empty() ? "" : source.attribute((sourceMc + ":Ignorable").c_str()).value();
  if (!ignorable.empty() && !targetMc.empty()) {
    const std::string name = targetMc + ":Ignorable";
    pugi::xml_attribute own = target.attribute(name.c_str());
    std::string list = own.value();
    for (std::size_t at = ignorable.find_first_not_of(kSpaces); at != std::string::npos;
         at = ignorable.find_first_not_of(kSpaces, at)) {
      const std::size_t end = std::min(ignorable.find_first_of(kSpaces, at), ignorable.size());
      const std::string prefix = ignorable.substr(at, end - at);
      if (!Listed(list, prefix) && target.attribute(("xmlns:" + prefix).c_str()))
        list += (list.empty() ? "" : " ") + prefix;
      at = end;
    }
    if (list != own.value()) {
      (own ? own : target.append_attribute(name.c_str())) = list.c_str();
      changed = true;
    }
  }
  if (!changed) return;
  // The root's start tag written again, without the "/>" it was parsed with.
  std::string tag = NodeXml(target);
  tag.resize(tag.size() - 2);
  head.replace(tStart, tEnd - tStart, tag);
}

}  // namespace kestrane::word::ooxml
