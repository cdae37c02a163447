// UTF-8 and UTF-16 conversion for the engine: the object model speaks UTF-8, the text model counts
// UTF-16 code units as Word does. Malformed UTF-8 becomes one U+FFFD for its maximal prefix.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::word {

std::u16string Utf8ToUtf16(std::string_view text);
// Appends the conversion to out, without a string of its own.
void AppendUtf8ToUtf16(std::u16string& out, std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kestrane::word
