// Block finding and case-insensitive replacement in plain UTF-8 text. ReplaceUpStr searches an
// upper-cased copy and maps each match back to the original through the per-character map that
// AnsiUpperCaseMapped keeps, because upper-casing may change a character's length (ß becomes SS,
// ı becomes I); a match that would split such a character is not a match.
#include "kestrane/util/text.h"

#include <vector>

#include "kestrane/host/strings.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

std::string FindTag(const std::string& text, const std::string& prefix, const std::string& postfix,
                    int& StartPos, int& TagLen) {
  StartPos = 0;
  TagLen = 0;
  if (prefix.empty()) return std::string();
  const std::size_t start = text.find(prefix);
  if (start == std::string::npos) return std::string();
  StartPos = static_cast<int>(start) + 1;
  // A doubled opening marker is one marker: the block's text begins after the last copy. The
  // postfix is looked for only after the marker, so it can never end inside it.
  std::size_t bodyStart = start + prefix.size();
  while (text.compare(bodyStart, prefix.size(), prefix) == 0) bodyStart += prefix.size();
  const std::size_t end = postfix.empty() ? std::string::npos : text.find(postfix, bodyStart);
  if (end == std::string::npos) return std::string();
  TagLen = static_cast<int>(end + postfix.size() - start);
  return text.substr(bodyStart, end - bodyStart);
}

std::string DoubleEvery(const std::string& text, char mark) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == mark) out += mark;
  }
  return out;
}

std::string GetTextBetween(const std::string& text, const std::string& prefix,
                           const std::string& postfix) {
  const std::size_t start = text.find(prefix);
  if (prefix.empty() || start == std::string::npos) return std::string();
  const std::size_t bodyStart = start + prefix.size();
  const std::size_t end = text.find(postfix, bodyStart);
  if (end == std::string::npos) return std::string();
  return text.substr(bodyStart, end - bodyStart);
}

std::string ReplaceUpStr(const std::string& text, const std::string& OldText,
                         const std::string& NewText) {
  if (text.empty()) return std::string();
  const std::string needle = AnsiUpperCase(OldText);
  if (needle.empty()) return text;
  std::vector<std::ptrdiff_t> source;
  const std::string upper = AnsiUpperCaseMapped(text, source);
  std::string result;
  std::size_t copied = 0;  // text before this offset is in result
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = upper.find(needle, from);
    if (p == std::string::npos) break;
    const std::ptrdiff_t first = source[p];
    const std::ptrdiff_t last = source[p + needle.size()];
    if (first < 0 || last < 0) {
      from = p + 1;
      continue;
    }
    result.append(text, copied, static_cast<std::size_t>(first) - copied);
    result += NewText;
    copied = static_cast<std::size_t>(last);
    from = p + needle.size();
  }
  result.append(text, copied, std::string::npos);
  return result;
}

void ReplaceUpStrings(TStrings& list, const std::string& OldText, const std::string& NewText) {
  const int n = list.Count();
  for (int i = 0; i < n; ++i) list.Put(i, ReplaceUpStr(list.Get(i), OldText, NewText));
}

}  // namespace kestrane
