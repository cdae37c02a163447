// A part's root declarations widened for markup carried in from another part (see namespaces.h).
#include "automation/ooxml/namespaces.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrane::word::ooxml {

namespace {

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

// The attributes of a start tag, as written: name and value.
std::vector<std::pair<std::string, std::string>> Attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = tag.find_first_of(" \t\r\n");
  while (i != std::string_view::npos && i < tag.size()) {
    const std::size_t nameAt = tag.find_first_not_of(" \t\r\n", i);
    if (nameAt == std::string_view::npos) break;
    const std::size_t eq = tag.find('=', nameAt);
    if (eq == std::string_view::npos) break;
    const std::size_t q = tag.find_first_of("\"'", eq);
    if (q == std::string_view::npos) break;
    const std::size_t close = tag.find(tag[q], q + 1);
    if (close == std::string_view::npos) break;
    std::string name(tag.substr(nameAt, eq - nameAt));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
      name.pop_back();
    out.emplace_back(std::move(name), std::string(tag.substr(q + 1, close - q - 1)));
    i = close + 1;
  }
  return out;
}

std::vector<std::string> Words(const std::string& list) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while ((i = list.find_first_not_of(" \t\r\n", i)) != std::string::npos) {
    const std::size_t end = list.find_first_of(" \t\r\n", i);
    out.push_back(list.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end;
  }
  return out;
}

const std::string* Find(const std::vector<std::pair<std::string, std::string>>& attrs, const std::string& name) {
  for (const auto& [n, v] : attrs)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

void DeclareNamespacesOf(std::string& head, std::string_view sourceHead) {
  std::size_t sStart = 0, sEnd = 0, tStart = 0, tEnd = 0;
  if (!RootTag(sourceHead, sStart, sEnd) || !RootTag(head, tStart, tEnd)) return;
  // A repeated block's records come from a copy of the report itself: the same root, nothing to add.
  if (sourceHead.substr(sStart, sEnd - sStart) == std::string_view(head).substr(tStart, tEnd - tStart)) return;
  const auto source = Attributes(sourceHead.substr(sStart, sEnd - sStart));
  const auto target = Attributes(std::string_view(head).substr(tStart, tEnd - tStart));
  std::string added;
  std::vector<std::string> declared;  // prefixes the target binds, with those added
  for (const auto& [name, value] : target)
    if (name.compare(0, 6, "xmlns:") == 0) declared.push_back(name.substr(6));
  auto isDeclared = [&](const std::string& prefix) {
    for (const std::string& d : declared)
      if (d == prefix) return true;
    return false;
  };
  // A prefix the target binds already is left as it is, even to another namespace.
  for (const auto& [name, value] : source) {
    if (name.compare(0, 6, "xmlns:") != 0 || isDeclared(name.substr(6))) continue;
    added += " " + name + "=\"" + value + "\"";
    declared.push_back(name.substr(6));
  }
  // What the source lets Word ignore stays ignorable: an older consumer reading the result must
  // be able to skip it as it could skip it in the source.
  const std::string* sourceIgnorable = nullptr;
  std::string sourceMc, targetMc;
  for (const auto& [name, value] : source)
    if (value == "http://schemas.openxmlformats.org/markup-compatibility/2006" && name.compare(0, 6, "xmlns:") == 0)
      sourceMc = name.substr(6);
  for (const auto& [name, value] : target)
    if (value == "http://schemas.openxmlformats.org/markup-compatibility/2006" && name.compare(0, 6, "xmlns:") == 0)
      targetMc = name.substr(6);
  if (!sourceMc.empty()) sourceIgnorable = Find(source, sourceMc + ":Ignorable");
  if (targetMc.empty() && !sourceMc.empty() && added.find(" xmlns:" + sourceMc + "=") != std::string::npos)
    targetMc = sourceMc;
  std::string ignorable;
  if (sourceIgnorable != nullptr && !targetMc.empty()) {
    const std::string* own = Find(target, targetMc + ":Ignorable");
    const std::vector<std::string> have = own != nullptr ? Words(*own) : std::vector<std::string>{};
    std::string more;
    for (const std::string& prefix : Words(*sourceIgnorable)) {
      bool listed = false;
      for (const std::string& h : have) listed = listed || h == prefix;
      if (!listed && isDeclared(prefix)) more += " " + prefix;
    }
    if (!more.empty()) {
      if (own != nullptr) {
        // Appended to the value as written.
        const std::string attr = targetMc + ":Ignorable=";
        const std::size_t at = head.find(attr, tStart);
        if (at != std::string::npos && at < tEnd) {
          const std::size_t close = head.find(head[at + attr.size()], at + attr.size() + 1);
          if (close != std::string::npos && close < tEnd) {
            head.insert(close, more);
            tEnd += more.size();
          }
        }
      } else {
        ignorable = " " + targetMc + ":Ignorable=\"" + more.substr(1) + "\"";
      }
    }
  }
  head.insert(tEnd, added + ignorable);
}

}  // namespace kestrane::word::ooxml
