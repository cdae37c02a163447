// Letter case of ASCII letters only, for the names and ids of file formats (zip part names, hex
// ids), which follow no locale and leave every other byte alone.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace kestrane
