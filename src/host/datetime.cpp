// Dates and times of the host layer. A TDateTime counts days since 1899-12-30; its fraction is the
// time of day. Before that day the whole part counts backwards while the fraction still counts
// forwards from midnight (-1.25 is 1899-12-29 06:00). Values are split at millisecond precision,
// so a time a hair before midnight rounds into the next day rather than to 24:00.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr int kUnixEpochDay = 25569;  // 1970-01-01 as a TDateTime

// Splits value into a day number and the milliseconds of its time of day.
void Split(TDateTime value, std::int64_t& day, std::int64_t& ms) {
  // NaN, the infinities and huge values have no usable day number, so they decode as day 0 at
  // midnight instead of raising an error, and the casts below stay in range.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {  // outside years 1..9999
    day = 0;
    ms = 0;
    return;
  }
  // trunc goes toward zero and fabs drops the sign of the fraction: -1.25 gives day -1 and 0.25 *
  // 86,400,000 = 21,600,000 ms, which is 06:00.
  double whole = std::trunc(value);
  day = static_cast<std::int64_t>(whole);
  ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  // Rounding can reach a full day: 1.9999999999 gives 86,400,000 ms, which becomes day 2 at 0 ms.
  // This keeps ms below kMsPerDay, so DecodeTime cannot return hour 24.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++day;
  }
}

std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Only s is folded, so word has to be given in lower case.
bool StartsWithNoCase(const std::string& s, std::size_t i, const char* word) {
  for (std::size_t k = 0; word[k] != '\0'; ++k) {
    if (i + k >= s.size()) return false;
    char c = s[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

// Whether hours are shown on a 12-hour clock: the picture holds an am/pm marker.
bool TwelveHour(const std::string& picture) {
  // The whole picture is searched before any output, because the marker usually stands after the
  // hour it affects, as in "h:nn am/pm".
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (StartsWithNoCase(picture, i, "am/pm") || StartsWithNoCase(picture, i, "a/p") ||
        StartsWithNoCase(picture, i, "ampm"))
      return true;
  }
  return false;
}

void Format(std::string& out, const std::string& picture, TDateTime value, int depth, const TFormatSettings& fs) {
  // Nested pictures come from the settings, so a ShortDateFormat that itself holds "c" would
  // recurse without end; past depth 3 nothing more is appended.
  if (depth > 3) return;  // settings that refer to each other
  int year, month, day, hour, minute, second, ms;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, ms);
  const bool twelve = TwelveHour(picture);
  // True while the last token was an hour; it decides whether a following "m" or "mm" means
  // minutes or the month.
  bool afterHour = false;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::size_t run = 1;
    // A run counts repeats of one letter in either case, so "Mm" is a run of two. Characters that
    // are not letters are taken one at a time.
    while (i + run < picture.size() && (picture[i + run] | 0x20) == lower &&
           std::isalpha(static_cast<unsigned char>(c)))
      ++run;
    bool hourToken = false;
    switch (lower) {
      case '"':
      case '\'': {
        // Quoted text is copied without its quotes, and an unclosed quote reaches to the end of
        // the picture. The continue leaves afterHour alone, so in hh'h'mm the mm still means
        // minutes.
        auto close = picture.find(c, i + 1);
        if (close == std::string::npos) close = picture.size();
        out.append(picture, i + 1, close - i - 1);
        i = close + 1;
        continue;
      }
      case 'c':
        Format(out, fs.ShortDateFormat, value, depth + 1, fs);
        // At exactly midnight the time is left out, so 2.0 shows the date alone.
        if (hour != 0 || minute != 0 || second != 0 || ms != 0) {
          out += ' ';
          Format(out, fs.LongTimeFormat, value, depth + 1, fs);
        }
        // Each "c" expands by itself, so the run counted above is cut back to one.
        run = 1;
        break;
      case 'd': {
        // c_encoding numbers the days from Sunday = 0, so the day name arrays must start with
        // Sunday.
        const int weekday = static_cast<int>(
            std::chrono::weekday(std::chrono::sys_days(std::chrono::year(year) /
                                                       std::chrono::month(month) /
                                                       std::chrono::day(day)))
                .c_encoding());
        if (run <= 2) out += Pad(day, static_cast<int>(run));
        else if (run == 3) out += fs.ShortDayNames[weekday];
        else if (run == 4) out += fs.LongDayNames[weekday];
        else Format(out, fs.ShortDateFormat, value, depth + 1, fs);
        break;
      }
      case 'm':
        // In "hh:mm" the mm is minutes, since the colon does not clear afterHour; in "hh:nn mm"
        // the nn clears it and mm is the month. Three or more letters give a month name even after
        // an hour.
        if (run <= 2 && afterHour) out += Pad(minute, static_cast<int>(run));
        else if (run <= 2) out += Pad(month, static_cast<int>(run));
        else if (run == 3) out += fs.ShortMonthNames[month - 1];
        else out += fs.LongMonthNames[month - 1];
        break;
      case 'y':
        out += run <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        break;
      case 'h': {
        int h = hour;
        if (twelve) {
          // Hour 0 becomes 12 and hour 13 becomes 1.
          h = hour % 12;
          if (h == 0) h = 12;
        }
        out += Pad(h, run >= 2 ? 2 : 1);
        hourToken = true;
        break;
      }
      case 'n':
        out += Pad(minute, run >= 2 ? 2 : 1);
        break;
      case 's':
        out += Pad(second, run >= 2 ? 2 : 1);
        break;
      case 'z':
        // One or two letters print the number unpadded: 7 ms is "7" with "z" and "007" with "zzz".
        out += Pad(ms, run >= 3 ? 3 : 1);
        break;
      case 't':
        Format(out, run >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, value, depth + 1, fs);
        break;
      case 'a':
        // The marker mixes letters, so run is set by hand to its full length. The first two forms
        // copy their text from the picture, keeping its case; "ampm" takes the strings of the
        // settings.
        if (StartsWithNoCase(picture, i, "am/pm")) {
          out += hour < 12 ? picture.substr(i, 2) : picture.substr(i + 3, 2);
          run = 5;
        } else if (StartsWithNoCase(picture, i, "a/p")) {
          out += hour < 12 ? picture[i] : picture[i + 2];
          run = 3;
        } else if (StartsWithNoCase(picture, i, "ampm")) {
          out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
          run = 4;
        } else {
          // An "a" that starts no marker is plain text; going on by one character lets a marker
          // right behind it still be found.
          out += c;
          run = 1;
        }
        break;
      default:
        out.append(picture, i, run);
        i += run;
        continue;  // plain text does not end the hour context of "hh:mm"
    }
    afterHour = hourToken;
    i += run;
  }
}

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                           std::chrono::day(day)};
  // ok() refuses days such as 2023-02-29 but accepts years far outside 1..9999, hence the separate
  // test.
  if (year < 1 || year > 9999 || !ymd.ok()) throw Exception("Invalid argument to date encode");
  // 2000-01-01 is 10957 days after the Unix epoch, so it becomes 36526. Days before 1899-12-30
  // come out negative.
  return static_cast<double>(sys_days(ymd).time_since_epoch().count() + kUnixEpochDay);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw Exception("Invalid argument to time encode");
  // 06:00 gives 21,600,000 / 86,400,000 = 0.25. The largest input, 23:59:59.999, stays below 1, so
  // the sum with a date from day 0 on keeps its day.
  return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  using namespace std::chrono;
  std::int64_t dayNumber, ms;
  // DecodeTime splits the same way, so a value that rounds up to midnight gets the new day here
  // and 00:00 there.
  Split(value, dayNumber, ms);
  const year_month_day ymd{sys_days(days(dayNumber - kUnixEpochDay))};
  year = static_cast<int>(ymd.year());
  month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  day = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  std::int64_t dayNumber, ms;
  Split(value, dayNumber, ms);
  hour = static_cast<int>(ms / 3'600'000);
  minute = static_cast<int>(ms / 60'000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  millisecond = static_cast<int>(ms % 1000);
}

std::string FormatDateTime(const std::string& picture, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  Format(out, picture, value, 0, settings);
  return out;
}

std::string FormatDateTime(const std::string& picture, TDateTime value) {
  return FormatDateTime(picture, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // The clock may report second 60 in a leap second, which EncodeTime would refuse, so it is held
  // at 59. Adding the time is right because present dates are positive.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms);
}

TDateTime Date() { return std::trunc(Now()); }

}  // namespace kestrane
