// Number text of the host layer: FloatToStr (general format, 15 significant digits), StrToFloat,
// and FormatFloat with picture strings: "0" a digit always shown, "#" a digit shown when
// significant, "." the decimal separator, "," thousands grouping, "E+"/"E-" an exponent, text in
// quotes copied as it stands, and up to three sections split by ";" for positive, negative and
// zero values. Digits come from the value rounded to 15 significant digits first, so a value such
// as 2.675 formats as the 2.675 it was written as, not as its binary neighbour 2.67499...
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/utf8.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

constexpr int kSignificantDigits = 15;

// A non-negative decimal number 0.digits × 10^exp; no digits means zero.
struct Decimal {
  std::string digits;  // no leading or trailing zeros
  int exp = 0;

  bool IsZero() const { return digits.empty(); }

  // The digit at position i after the decimal point of 0.digits (shifted by exp), '0' outside.
  char DigitAt(int i) const {
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[i] : '0';
  }
};

void Normalize(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exp = 0;
}

Decimal ToDecimal(double absValue) {
  Decimal d;
  if (absValue == 0) return d;
  char buf[40];
  // The same digits as printf's %.*e, without its locale and format parsing.
  const auto end = std::to_chars(buf, buf + sizeof buf - 1, absValue, std::chars_format::scientific,
                                 kSignificantDigits - 1).ptr;
  *end = '\0';
  // buf is d.ddddddddddddddde±XX
  d.digits += buf[0];
  const char* p = buf + 2;
  while (*p != 'e') d.digits += *p++;
  d.exp = std::atoi(p + 1) + 1;
  Normalize(d);
  return d;
}

// Keeps `keep` leading digits, rounding half away from zero.
void RoundToDigits(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d = Decimal{};
    return;
  }
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    }
  }
  Normalize(d);
}

void RoundToFraction(Decimal& d, int fractionDigits) {
  RoundToDigits(d, d.exp + fractionDigits);
}

std::string Utf8(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

const char* NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return nullptr;
}

// Splits a picture into its sections at semicolons outside quotes.
std::vector<std::string> SplitSections(const std::string& picture) {
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : picture) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  return sections;
}

// What one section asks for.
struct Layout {
  int intPlaces = 0;   // "0" and "#" before the decimal point
  int minInt = 0;      // integer digits always shown (from the first "0" on)
  int fracPlaces = 0;  // "0" and "#" after the decimal point
  int minFrac = 0;     // fraction digits always shown (up to the last "0")
  bool thousands = false;
  bool scientific = false;
};

bool IsExponentAt(const std::string& s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

Layout Analyze(const std::string& section) {
  Layout layout;
  bool afterPoint = false;
  int firstZero = -1;
  for (std::size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '"' || c == '\'') {
      auto close = section.find(c, i + 1);
      i = close == std::string::npos ? section.size() : close;
    } else if (IsExponentAt(section, i)) {
      layout.scientific = true;
      break;
    } else if (c == '0' || c == '#') {
      if (!afterPoint) {
        if (c == '0' && firstZero < 0) firstZero = layout.intPlaces;
        ++layout.intPlaces;
      } else {
        ++layout.fracPlaces;
        if (c == '0') layout.minFrac = layout.fracPlaces;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      layout.thousands = true;
    }
  }
  layout.minInt = firstZero < 0 ? 0 : layout.intPlaces - firstZero;
  return layout;
}

// Formats absValue (not negative) with one section; sets roundedToZero when nothing but zeros
// remains after rounding.
std::string FormatSection(const std::string& section, double absValue, bool& roundedToZero,
                          const TFormatSettings& fs) {
  const Layout layout = Analyze(section);
  Decimal d = ToDecimal(absValue);

  int exponent = 0;
  if (layout.scientific) {
    const int intDigits = layout.intPlaces > 0 ? layout.intPlaces : 1;
    if (!d.IsZero()) {
      exponent = d.exp - intDigits;
      d.exp = intDigits;
      RoundToFraction(d, layout.fracPlaces);
      if (d.exp > intDigits) {  // 9.99 rounded up to 10.0
        ++exponent;
        d.exp = intDigits;
      }
    }
  } else {
    if (d.exp > 18) return FloatToStr(absValue);  // beyond what a fixed picture can hold
    RoundToFraction(d, layout.fracPlaces);
  }
  roundedToZero = d.IsZero();

  std::string intDigits;
  for (int i = 0; i < d.exp; ++i) intDigits += d.DigitAt(i);
  const int minInt = layout.scientific ? std::max(1, layout.intPlaces) : layout.minInt;
  if (static_cast<int>(intDigits.size()) < minInt)
    intDigits.insert(0, minInt - intDigits.size(), '0');
  std::string fracDigits;
  for (int i = 0; i < layout.fracPlaces; ++i) fracDigits += d.DigitAt(d.exp + i);
  while (static_cast<int>(fracDigits.size()) > layout.minFrac && fracDigits.back() == '0')
    fracDigits.pop_back();

  const std::string thousandSep = Utf8(fs.ThousandSeparator);
  const int n = static_cast<int>(intDigits.size());
  std::string out;
  // Puts the integer digit that has `right` digits to its right, with grouping after it.
  auto putIntDigit = [&](int right) {
    out += intDigits[n - 1 - right];
    if (layout.thousands && !layout.scientific && right > 0 && right % 3 == 0) out += thousandSep;
  };
  auto putAllIntDigits = [&] {
    for (int right = n - 1; right >= 0; --right) putIntDigit(right);
  };

  int placesLeft = layout.intPlaces;
  bool afterPoint = false;
  bool intWritten = layout.intPlaces > 0;  // else the digits go before the point or exponent
  std::size_t fracIndex = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '"' || c == '\'') {
      auto close = section.find(c, i + 1);
      if (close == std::string::npos) close = section.size();
      out.append(section, i + 1, close - i - 1);
      i = close;
    } else if (IsExponentAt(section, i)) {
      if (!intWritten) {
        putAllIntDigits();
        intWritten = true;
      }
      out += c;
      const bool alwaysSign = section[i + 1] == '+';
      if (exponent < 0) {
        out += '-';
      } else if (alwaysSign) {
        out += '+';
      }
      i += 2;
      int width = 0;
      while (i < section.size() && section[i] == '0') {
        ++width;
        ++i;
      }
      std::string e = std::to_string(std::abs(exponent));
      if (static_cast<int>(e.size()) < width) e.insert(0, width - e.size(), '0');
      out += e;
      out.append(section, i, std::string::npos);  // what follows the exponent is plain text
      break;
    } else if ((c == '0' || c == '#') && !afterPoint) {
      if (placesLeft == layout.intPlaces && n > placesLeft) {  // digits beyond the places
        for (int right = n - 1; right >= placesLeft; --right) putIntDigit(right);
      }
      --placesLeft;
      if (placesLeft < n) putIntDigit(placesLeft);
    } else if (c == '0' || c == '#') {
      if (fracIndex < fracDigits.size()) out += fracDigits[fracIndex];
      ++fracIndex;
    } else if (c == '.') {
      if (afterPoint) continue;
      afterPoint = true;
      if (!intWritten) {
        putAllIntDigits();
        intWritten = true;
      }
      if (!fracDigits.empty()) out += Utf8(fs.DecimalSeparator);
    } else if (c == ',') {
      continue;
    } else {
      out += c;
    }
  }
  return out;  // a section without digit places (plain text such as "Zero") shows no number
}

}  // namespace

std::string FloatToStr(double value, const TFormatSettings& settings) {
  if (const char* s = NonFinite(value)) return s;
  Decimal d = ToDecimal(std::fabs(value));
  if (d.IsZero()) return "0";
  std::string out = value < 0 ? "-" : "";
  const std::string sep = Utf8(settings.DecimalSeparator);
  if (d.exp > kSignificantDigits || d.exp < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) out += sep + d.digits.substr(1);
    out += "E" + std::to_string(d.exp - 1);
    return out;
  }
  if (d.exp <= 0) {
    out += "0" + sep + std::string(-d.exp, '0') + d.digits;
    return out;
  }
  for (int i = 0; i < d.exp; ++i) out += d.DigitAt(i);
  if (static_cast<int>(d.digits.size()) > d.exp) out += sep + d.digits.substr(d.exp);
  return out;
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FormatFloat(const std::string& picture, double value) { return FormatFloat(picture, value, FormatSettings()); }

std::string FormatFloat(const std::string& picture, double value, const TFormatSettings& settings) {
  if (const char* s = NonFinite(value)) return s;
  if (picture.empty()) return FloatToStr(value, settings);
  const std::vector<std::string> sections = SplitSections(picture);
  auto has = [&](std::size_t i) { return i < sections.size() && !sections[i].empty(); };
  const double absValue = std::fabs(value);
  bool zero = false;
  if (value != 0) {
    const bool ownNegative = value < 0 && has(1);
    std::string text = FormatSection(sections[ownNegative ? 1 : 0], absValue, zero, settings);
    if (!zero) return value < 0 && !ownNegative ? "-" + text : text;
    // Rounded away to nothing: shown as zero, without a sign.
    if (!has(2)) return FormatSection(sections[0], 0, zero, settings);
  }
  return FormatSection(sections[has(2) ? 2 : 0], 0, zero, settings);
}

double StrToFloat(const std::string& text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  std::string s = Trim(text);
  const char32_t sep = settings.DecimalSeparator;
  if (sep != U'.' && sep < 0x80) {
    for (char& c : s)
      if (c == static_cast<char>(sep)) c = '.';
  }
  const char* first = s.data();
  const char* last = first + s.size();
  if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-') ++first;
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (s.empty() || ec != std::errc() || end != last || !std::isfinite(value))
    throw Exception("'" + text + "' is not a valid floating point value");
  return value;
}

}  // namespace kestrane
