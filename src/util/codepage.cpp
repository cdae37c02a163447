// ICU-backed code page conversion: the Windows number of a code page to the ICU converter that
// holds its table, and text through it in either direction.
#include "util/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

// Tries the candidate names in order and returns the first converter ICU opens, so 1252 is tried
// as windows-1252 before cp1252 and ibm-1252. The caller owns the result and must close it; null
// means no name matched.
UConverter* OpenByNumber(int codePage) {
  const std::string number = std::to_string(codePage);
  std::string names[] = {"windows-" + number, "cp" + number, "ibm-" + number};
  switch (codePage) {
    case 65001: names[0] = "UTF-8"; break;
    case 10000: names[0] = "macintosh"; break;
    case 10006: names[0] = "x-mac-greek"; break;
    case 10007: names[0] = "x-mac-cyrillic"; break;
    case 10029: names[0] = "x-mac-ce"; break;
    default:
      // The ISO 8859 part is the offset from 28590: 28591 gives iso-8859-1 and 28605 gives
      // iso-8859-15.
      if (codePage >= 28591 && codePage <= 28605) names[0] = "iso-8859-" + std::to_string(codePage - 28590);
  }
  for (const std::string& name : names) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &error);
    if (U_SUCCESS(error) && converter) {
      error = U_ZERO_ERROR;
      // Set here so that both ways of constructing the class write '?' for characters the code
      // page lacks, instead of ICU's default substitute.
      ucnv_setSubstChars(converter, "?", 1, &error);
      return converter;
    }
  }
  return nullptr;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

CodePageConverter::CodePageConverter(int codePage) : converter_(OpenByNumber(codePage)) {
  // The destructor does not run after this throw, but the pointer is null, so nothing leaks.
  if (!converter_) throw Exception("Unknown code page " + std::to_string(codePage));
}

std::unique_ptr<CodePageConverter> CodePageConverter::Open(int codePage) {
  UConverter* converter = OpenByNumber(codePage);
  if (!converter) return nullptr;
  // The constructor taking a raw converter is private, so std::make_unique could not call it.
  return std::unique_ptr<CodePageConverter>(new CodePageConverter(converter));
}

CodePageConverter::~CodePageConverter() { ucnv_close(converter_); }

std::string CodePageConverter::ToUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  // A byte gives at most two UTF-16 units in any code page ICU knows; ucnv_toUChars resets the
  // converter, so a multi-byte character cut short in one call does not leak into the next.
  std::vector<UChar> wide(bytes.size() * 2 + 1);
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(converter_, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &error);
  // A failed conversion yields one '?' per input byte and does not raise, unlike FromUtf8.
  if (U_FAILURE(error)) return std::string(bytes.size(), '?');
  // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units.
  std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t length = 0;
  error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, wide.data(), n, &error);
  out.resize(length);
  return out;
}

std::string CodePageConverter::FromUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  // UTF-8 never decodes to more UTF-16 units than it has bytes: a four-byte sequence gives two.
  std::vector<UChar> wide(text.size() + 1);
  int32_t n = 0;
  UErrorCode error = U_ZERO_ERROR;
  // Malformed sequences become U+FFFD here; a code page without that character then turns it into
  // '?' below.
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) throw Exception("Cannot convert text to the code page");
  // Three units reserve 13 bytes; output that outgrows the buffer counts as a failure and raises.
  std::string out(static_cast<std::size_t>(n) * 4 + 1, '\0');
  error = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter_, out.data(), static_cast<int32_t>(out.size()),
                                   wide.data(), n, &error);
  if (U_FAILURE(error)) throw Exception("Cannot convert text to the code page");
  out.resize(length);
  return out;
}

}  // namespace kestrane
