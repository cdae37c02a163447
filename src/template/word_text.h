// Small facts about text as Word counts it, shared by the template processors.
#pragma once

#include <cstddef>
#include <string>

namespace kestrane {

// Normalises line breaks for Word: CR LF and LF both become CR LF; a lone CR stays.
std::string CleanText(const std::string& ASource);

// Values up to this many characters go through Word's replace-all; longer ones are written one
// occurrence at a time (Word's replacement text has a length limit).
inline constexpr std::size_t kMaxReplaceAllLength = 200;

// The length of a UTF-8 text in UTF-16 units, as Word counts characters.
inline std::size_t WordLength(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead byte or an ASCII character
    if (c >= 0xF0) ++n;           // a character outside the BMP takes two units
  }
  return n;
}

}  // namespace kestrane
