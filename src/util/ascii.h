// Letter case of ASCII letters only, for names that follow no locale: file formats' names and ids
// (zip part names, hex ids, extensions), field codes, SQL keywords, markers. Every other byte,
// UTF-8's included, is left alone, whatever locale the process runs in.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

}  // namespace kestrane
