// UTF-8 <-> UTF-16 conversion for the engine (surrogate pairs included; lone surrogates become
// U+FFFD). The decoder and the encoder are the host layer's, the one pair every layer uses.
#include "automation/model/utf.h"

#include "host/utf8.h"

namespace kestrane::word {

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  AppendUtf8ToUtf16(out, s);
  return out;
}

void AppendUtf8ToUtf16(std::u16string& out, std::string_view s) { AppendUtf8AsUtf16(out, s); }

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  AppendUtf16AsUtf8(out, s);
  return out;
}

}  // namespace kestrane::word
