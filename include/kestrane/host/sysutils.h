// Text, number and date routines of the host layer, with the user's locale: decimal and thousands
// separators and the short date and time formats come from a locale's settings. Formatting reads
// the settings in effect on its thread: those a report's engine put in place for the time it runs
// (FormatSettingsScope), else the process's, read once from the system locale and never changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrane/host/db.h"  // TDateTime

namespace kestrane {

struct TFormatSettings {
  char32_t DecimalSeparator = U'.';
  char32_t ThousandSeparator = U',';
  std::string ShortDateFormat = "yyyy-mm-dd";  // the picture letters of FormatDateTime
  std::string LongTimeFormat = "hh:nn:ss";
  std::string ShortTimeFormat = "hh:nn";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The settings formatting uses on this thread: the innermost FormatSettingsScope's, else
// LocaleFormatSettings().
const TFormatSettings& FormatSettings();
// The system locale's settings (LC_NUMERIC / LC_TIME of the environment), read on first use
// without touching the process's locale.
const TFormatSettings& LocaleFormatSettings();
// The settings of a named locale ("de_DE.UTF-8"; "" for the environment's). Raises when the
// system does not know the locale.
TFormatSettings ReadFormatSettings(const std::string& localeName);

// Puts settings in effect on this thread for as long as it lives; scopes nest. The settings must
// outlive the scope.
class FormatSettingsScope {
 public:
  explicit FormatSettingsScope(const TFormatSettings& settings);
  ~FormatSettingsScope();
  FormatSettingsScope(const FormatSettingsScope&) = delete;
  FormatSettingsScope& operator=(const FormatSettingsScope&) = delete;

 private:
  const TFormatSettings* previous_;
};

// Each formatting function that takes no settings uses FormatSettings(); the library passes the
// settings of its report's engine.
std::string FormatFloat(const std::string& picture, double value);
std::string FormatFloat(const std::string& picture, double value, const TFormatSettings& settings);
std::string FloatToStr(double value);  // general format, up to 15 significant digits
std::string FloatToStr(double value, const TFormatSettings& settings);
std::string IntToStr(std::int64_t value);
std::int32_t StrToInt(const std::string& text);  // raises Exception unless it is a 32-bit integer
std::int32_t StrToIntDef(const std::string& text, std::int32_t defaultValue);
double StrToFloat(const std::string& text);      // raises Exception unless it is a number
double StrToFloat(const std::string& text, const TFormatSettings& settings);

std::string FormatDateTime(const std::string& picture, TDateTime value);
std::string FormatDateTime(const std::string& picture, TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value);  // date, and the time when it is not midnight
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
TDateTime Now();
TDateTime Date();

std::string Trim(const std::string& text);  // removes characters with codes 0 to 32 at both ends
std::string AnsiUpperCase(const std::string& text);  // locale-aware (ICU)
std::string AnsiLowerCase(const std::string& text);
// Upper-cases text one character at a time and fills sourceStart with one entry per byte of the
// result plus one for its end: the offset in text of the character whose upper-case form begins at
// that byte, -1 inside such a form, and text.size() at the end. A match found in the result maps
// back to text only when both of its ends fall on entries that are not -1. Bytes that are not
// valid UTF-8 are kept as they are.
std::string AnsiUpperCaseMapped(const std::string& text, std::vector<std::ptrdiff_t>& sourceStart);
bool AnsiSameText(const std::string& a, const std::string& b);
// Collation order with the user's locale: below, equal to or above zero. CompareText ignores
// letter case, CompareStr does not.
int AnsiCompareText(const std::string& a, const std::string& b);
int AnsiCompareStr(const std::string& a, const std::string& b);

// Milliseconds since an arbitrary start, wrapping at 2^32 like the platform's tick count.
std::uint32_t GetTickCount();

}  // namespace kestrane
