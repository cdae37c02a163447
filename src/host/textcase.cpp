// Letter case and collation with the user's locale, through ICU: upper- and lower-casing of UTF-8
// text, case-insensitive comparison and sort order. ASCII letters take a short path except in the languages whose
// dotted and dotless i make ASCII casing wrong (Turkish, Azeri). Bytes that are not valid UTF-8
// pass through unchanged, so no input is ever lost to a replacement character.
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

#include "host/utf8.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

const icu::Locale& UserLocale() {
  static const icu::Locale locale = icu::Locale::getDefault();
  return locale;
}

bool AsciiCasingIsSafe() {
  static const bool safe = [] {
    const char* language = UserLocale().getLanguage();
    return std::strcmp(language, "tr") != 0 && std::strcmp(language, "az") != 0;
  }();
  return safe;
}

// Converts text character by character; onChar(resultStart, sourceStart) is told where each
// character's converted form begins.
template <typename OnChar>
std::string Convert(const std::string& text, bool upper, OnChar onChar) {
  std::string out;
  out.reserve(text.size());
  const bool asciiSafe = AsciiCasingIsSafe();
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    onChar(out.size(), static_cast<std::size_t>(start));
    if (s[i] < 0x80 && asciiSafe) {
      char c = static_cast<char>(s[i++]);
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {  // malformed: keep the bytes
      out.append(text, start, i - start);
      continue;
    }
    icu::UnicodeString one(c);
    if (upper) one.toUpper(UserLocale());
    else one.toLower(UserLocale());
    one.toUTF8String(out);
  }
  return out;
}

// One collator per thread and strength: ICU collators are not meant to be shared between threads.
int Collate(const std::string& a, const std::string& b, bool ignoreCase) {
  thread_local std::unique_ptr<icu::Collator> collators[2];
  auto& collator = collators[ignoreCase ? 1 : 0];
  if (!collator) {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX variant (what ICU makes of the C locale) orders ASCII bytewise, case first.
    const bool posix = std::strcmp(UserLocale().getVariant(), "POSIX") == 0;
    collator.reset(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : UserLocale(), status));
    if (U_FAILURE(status)) collator.reset();
    if (collator) collator->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
  }
  if (!collator) {  // no collation data: plain byte order
    const int c = ignoreCase ? AnsiLowerCase(a).compare(AnsiLowerCase(b)) : a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = collator->compareUTF8(a, b, status);
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace

std::string AnsiUpperCase(const std::string& text) {
  return Convert(text, true, [](std::size_t, std::size_t) {});
}

std::string AnsiLowerCase(const std::string& text) {
  return Convert(text, false, [](std::size_t, std::size_t) {});
}

std::string AnsiUpperCaseMapped(const std::string& text, std::vector<std::ptrdiff_t>& sourceStart) {
  sourceStart.clear();
  std::string out = Convert(text, true, [&](std::size_t at, std::size_t from) {
    sourceStart.resize(at, -1);
    sourceStart.push_back(static_cast<std::ptrdiff_t>(from));
  });
  sourceStart.resize(out.size(), -1);
  sourceStart.push_back(static_cast<std::ptrdiff_t>(text.size()));
  return out;
}

bool AnsiSameText(const std::string& a, const std::string& b) {
  return AnsiLowerCase(a) == AnsiLowerCase(b);
}

int AnsiCompareText(const std::string& a, const std::string& b) { return Collate(a, b, true); }

int AnsiCompareStr(const std::string& a, const std::string& b) { return Collate(a, b, false); }

char16_t FoldCaseNonAscii(char16_t c) {
  return static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

}  // namespace kestrane
