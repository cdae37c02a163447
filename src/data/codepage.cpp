// ICU-backed code page conversion for the dBase reader and writer.
#include "data/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

// Builds the converter name that ICU looks up: 1252 gives "windows-1252", 437 gives "cp437". The
// Macintosh pages carry names that cannot be derived from their numbers.
std::string IcuName(int codePage) {
  if ((codePage >= 1250 && codePage <= 1258) || codePage == 932) return "windows-" + std::to_string(codePage);
  switch (codePage) {
    case 10000: return "macintosh";
    case 10006: return "x-mac-greek";
    case 10007: return "x-mac-cyrillic";
    case 10029: return "x-mac-ce";
    default: return "cp" + std::to_string(codePage);
  }
}

// Both conversions return early on this test, which relies on the code pages agreeing with ASCII
// below 0x80.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

CodePageConverter::CodePageConverter(int codePage) {
  UErrorCode error = U_ZERO_ERROR;
  converter_ = ucnv_open(IcuName(codePage).c_str(), &error);
  if (U_FAILURE(error)) throw Exception("Unknown code page " + std::to_string(codePage));
  error = U_ZERO_ERROR;
  ucnv_setSubstChars(converter_, "?", 1, &error);
}

CodePageConverter::~CodePageConverter() { ucnv_close(converter_); }

std::string CodePageConverter::ToUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  // Room for two UTF-16 units per input byte, plus the terminator.
  std::vector<UChar> wide(bytes.size() * 2 + 1);
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(converter_, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &error);
  if (U_FAILURE(error)) return std::string(bytes);
  // One UTF-16 unit needs at most three UTF-8 bytes, as "€" does; a surrogate pair needs four for
  // its two units. The extra byte is for the terminator, and resize then cuts the string to the
  // real length.
  std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t length = 0;
  error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, wide.data(), n, &error);
  out.resize(length);
  return out;
}

std::string CodePageConverter::FromUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  // UTF-8 never yields more UTF-16 units than it has bytes: a four-byte sequence becomes two
  // units.
  std::vector<UChar> wide(text.size() + 1);
  int32_t n = 0;
  UErrorCode error = U_ZERO_ERROR;
  // Ill-formed sequences are replaced by U+FFFD instead of ending the conversion.
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) throw Exception("Text is not UTF-8");
  std::string out(static_cast<std::size_t>(n) * 4 + 1, '\0');
  error = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter_, out.data(), static_cast<int32_t>(out.size()),
                                   wide.data(), n, &error);
  if (U_FAILURE(error)) throw Exception("Cannot convert text to the table's code page");
  out.resize(length);
  return out;
}

}  // namespace kestrane
