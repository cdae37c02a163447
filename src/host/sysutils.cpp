// The locale settings of the host layer and its small text and number routines: trimming,
// integer conversion and the millisecond tick count. The settings are read once from the system
// locale (numeric and time categories) without touching the process's global locale; an engine
// puts its own in effect on a thread for the time its report runs. Float formatting, dates and
// letter case live beside this file.
#include "kestrane/host/sysutils.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

// The first character of a UTF-8 string, or fallback when it is empty or malformed.
char32_t FirstChar(const char* s, char32_t fallback) {
  if (s == nullptr || *s == '\0') return fallback;
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  if (u[0] < 0x80) return u[0];
  int extra = u[0] >= 0xF0 ? 3 : u[0] >= 0xE0 ? 2 : u[0] >= 0xC0 ? 1 : -1;
  if (extra < 0) return fallback;
  char32_t c = u[0] & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((u[i] & 0xC0) != 0x80) return fallback;
    c = (c << 6) | (u[i] & 0x3F);
  }
  return c;
}

// Turns a strftime pattern into the picture letters of FormatDateTime; literal ASCII letters are
// quoted so that they are not read as pictures.
std::string PictureFromStrftime(const std::string& pattern) {
  std::string out;
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    bool letters = false;
    for (char c : literal) letters |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    out += letters ? "\"" + literal + "\"" : literal;
    literal.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      literal += pattern[i];
      continue;
    }
    char conversion = pattern[++i];
    if ((conversion == 'E' || conversion == 'O') && i + 1 < pattern.size()) conversion = pattern[++i];
    const char* picture = nullptr;
    switch (conversion) {
      case 'd': picture = "dd"; break;
      case 'e': picture = "d"; break;
      case 'm': picture = "mm"; break;
      case 'Y': picture = "yyyy"; break;
      case 'y': picture = "yy"; break;
      case 'b': case 'h': picture = "mmm"; break;
      case 'B': picture = "mmmm"; break;
      case 'a': picture = "ddd"; break;
      case 'A': picture = "dddd"; break;
      case 'H': case 'I': case 'k': case 'l': picture = "hh"; break;
      case 'M': picture = "nn"; break;
      case 'S': picture = "ss"; break;
      case 'p': case 'P': picture = "ampm"; break;
      case 'T': picture = "hh:nn:ss"; break;
      case 'R': picture = "hh:nn"; break;
      case 'D': picture = "mm/dd/yy"; break;
      case 'F': picture = "yyyy-mm-dd"; break;
      case 'r': picture = "hh:nn:ss ampm"; break;
      case '%': literal += '%'; break;
      default: break;  // unknown conversions are dropped
    }
    if (picture != nullptr) {
      flush();
      out += picture;
    }
  }
  flush();
  return out;
}

// The short time picture: the long one without its seconds.
std::string WithoutSeconds(std::string picture) {
  auto pos = picture.find(":ss");
  if (pos != std::string::npos) picture.erase(pos, 3);
  return picture;
}

// The settings of a locale; nullopt when the system does not know it.
std::optional<TFormatSettings> ReadLocale(const char* name) {
  TFormatSettings settings;
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> guard(loc, freelocale);

  settings.DecimalSeparator = FirstChar(nl_langinfo_l(RADIXCHAR, loc), U'.');
  char32_t fallbackThousands = settings.DecimalSeparator == U',' ? U'.' : U',';
  settings.ThousandSeparator = FirstChar(nl_langinfo_l(THOUSEP, loc), fallbackThousands);

  // The C locale's date is month/day/two-digit-year; the ISO defaults serve better there.
  const std::string dateFormat = nl_langinfo_l(D_FMT, loc);
  if (dateFormat == "%m/%d/%y") return settings;
  if (!dateFormat.empty()) settings.ShortDateFormat = PictureFromStrftime(dateFormat);
  const std::string timeFormat = nl_langinfo_l(T_FMT, loc);
  if (!timeFormat.empty()) {
    settings.LongTimeFormat = PictureFromStrftime(timeFormat);
    settings.ShortTimeFormat = WithoutSeconds(settings.LongTimeFormat);
  }
  auto take = [&](std::string& target, nl_item item) {
    const char* s = nl_langinfo_l(item, loc);
    if (s != nullptr && *s != '\0') target = s;
  };
  take(settings.TimeAMString, AM_STR);
  take(settings.TimePMString, PM_STR);
  for (int i = 0; i < 12; ++i) {
    take(settings.ShortMonthNames[i], static_cast<nl_item>(ABMON_1 + i));
    take(settings.LongMonthNames[i], static_cast<nl_item>(MON_1 + i));
  }
  for (int i = 0; i < 7; ++i) {
    take(settings.ShortDayNames[i], static_cast<nl_item>(ABDAY_1 + i));
    take(settings.LongDayNames[i], static_cast<nl_item>(DAY_1 + i));
  }
  return settings;
}

// The settings of the innermost scope on this thread; nullptr outside every scope.
thread_local const TFormatSettings* tCurrentSettings = nullptr;

}  // namespace

const TFormatSettings& LocaleFormatSettings() {
  static const TFormatSettings settings = ReadLocale("").value_or(TFormatSettings{});
  return settings;
}

const TFormatSettings& FormatSettings() {
  return tCurrentSettings != nullptr ? *tCurrentSettings : LocaleFormatSettings();
}

TFormatSettings ReadFormatSettings(const std::string& localeName) {
  std::optional<TFormatSettings> settings = ReadLocale(localeName.c_str());
  if (!settings) throw Exception("Unknown locale " + localeName);
  return *settings;
}

FormatSettingsScope::FormatSettingsScope(const TFormatSettings& settings) : previous_(tCurrentSettings) {
  tCurrentSettings = &settings;
}

FormatSettingsScope::~FormatSettingsScope() { tCurrentSettings = previous_; }

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::int32_t StrToInt(const std::string& text) {
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes a minus but no plus; a plus is allowed only before a digit.
  if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last)
    throw Exception("'" + text + "' is not a valid integer value");
  return value;
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t defaultValue) {
  try {
    return StrToInt(text);
  } catch (const Exception&) {
    return defaultValue;
  }
}

std::string Trim(const std::string& text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::uint32_t GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

}  // namespace kestrane
