// Number, date, case and trimming routines, with fixed format settings so that the host's locale
// does not matter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

// Every case formats with the default settings, put in effect on this thread, whatever the
// machine's locale; a case may change them.
class SysUtils : public ::testing::Test {
 protected:
  // Must stay declared before scope_: members are built in declaration order and destroyed in
  // reverse, so the settings exist for as long as the scope that refers to them. Tests change this
  // object directly and the routines follow the change.
  TFormatSettings settings_;

 private:
  FormatSettingsScope scope_{settings_};
};

struct FloatCase {
  const char* picture;
  double value;
  const char* expected;
};

// A picture has up to three sections split by semicolons: positive, negative and zero. An explicit
// negative section supplies its own sign, so -1234 gives "(1,234.00)", while an empty one falls
// back to the first section with a minus. In exponent pictures the integer places fix the
// mantissa: "00.0E+0" turns 1234.5 into 12.345 times 10 to the 2, hence "12.3E+2". Digits fill
// places from the right, so "000-00" splits 12345 into "123-45".
TEST_F(SysUtils, FormatFloatPictures) {
  const FloatCase cases[] = {
      {"", 1234, "1234"},
      {"", -0.5, "-0.5"},
      {"0", 1234, "1234"},
      {"0", -1234, "-1234"},
      {"0", 0.5, "1"},  // halves round away from zero
      {"0", -0.5, "-1"},
      {"0", 0, "0"},
      {"0.00", 1234, "1234.00"},
      {"0.00", 0.5, "0.50"},
      {"0.00", 2.675, "2.68"},  // the decimal value, not its binary neighbour
      {"#.##", 1234, "1234"},
      {"#.##", -1234, "-1234"},
      {"#.##", 0.5, ".5"},
      {"#.##", 0, ""},
      {"#,##0.00", 1234, "1,234.00"},
      {"#,##0.00", -1234567.891, "-1,234,567.89"},
      {"#,##0.00", 0.5, "0.50"},
      {"##,#0.00", 0.25, "0.25"},
      {"##,#0.00", 1234567, "1,234,567.00"},
      {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
      {"#,##0.00;(#,##0.00)", 1234, "1,234.00"},
      {"#,##0.00;;Zero", 0, "Zero"},
      {"#,##0.00;;Zero", -1234, "-1,234.00"},
      {"0.00;-0.00;\"nil\"", -0.001, "nil"},  // rounds to zero: the zero section
      {"0.00", -0.001, "0.00"},               // ... and without one, zero without a sign
      {"0.000E+00", 1234, "1.234E+03"},
      {"0.000E+00", -1234, "-1.234E+03"},
      {"0.000E+00", 0.5, "5.000E-01"},
      {"0.000E+00", 0, "0.000E+00"},
      {"#.###E-0", 1234, "1.234E3"},
      {"#.###E-0", 0.5, "5E-1"},
      {"#.###E-0", 0, "0E0"},
      {"0.0E+0", 9.99, "1.0E+1"},  // rounding carries into the exponent
      {"00.0E+0", 1234.5, "12.3E+2"},
      {"000-00", 12345, "123-45"},
      {"0000", 12, "0012"},
      {"00", 12345, "12345"},  // more digits than places
      {"\"$\"#,##0", 1234567, "$1,234,567"},
      {"'#'0", 7, "#7"},
      {".00", 12.5, "12.50"},
      {"0.0", 999.96, "1000.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.expected)
        << "picture " << c.picture << ", value " << c.value;
  }
}

TEST_F(SysUtils, FormatFloatUsesTheSettingsSeparators) {
  settings_.DecimalSeparator = U',';
  // The separator is one code point but two bytes of output, so the result must be built by
  // character, not by assuming one byte each.
  settings_.ThousandSeparator = U'\u00A0';  // no-break space, two bytes in UTF-8
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1\u00A0234,50");
  EXPECT_EQ(FloatToStr(0.25), "0,25");
}

// Plain notation holds while the value has at most 15 integer digits and is not below 0.0001.
// Outside that range an exponent is used, without a plus sign or padding: 1e15 gives "1E15" and
// 0.00001 gives "1E-5".
TEST_F(SysUtils, FloatToStrGeneralFormat) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {1234, "1234"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary error
      {1.0 / 3, "0.333333333333333"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-2.5e-10, "-2.5E-10"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
}

TEST_F(SysUtils, StrToIntTakesAnOptionalSignAndDigitsThatFit32Bits) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
  // spelled as one negated int literal.
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  // Unlike StrToFloat, surrounding blanks are refused here, as are hexadecimal forms and a value
  // one past the 32-bit maximum.
  for (const char* bad : {"", "+", "-", "2147483648", " 1", "1 ", "1.0", "0x10", "+-1", "abc"}) {
    EXPECT_THROW(StrToInt(bad), Exception) << '"' << bad << '"';
  }
  EXPECT_EQ(StrToIntDef("x", -3), -3);
  // The loop above already requires "abc" to throw; this part examines the message, which quotes
  // the input.
  try {
    StrToInt("abc");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST_F(SysUtils, StrToFloat) {
  EXPECT_DOUBLE_EQ(StrToFloat(" 1.5 "), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat("-2e3"), -2000);
  settings_.DecimalSeparator = U',';
  EXPECT_DOUBLE_EQ(StrToFloat("3,25"), 3.25);
  // With a comma as the decimal separator, a second one is an error, not a thousands mark.
  EXPECT_THROW(StrToFloat("1,2,3"), Exception);
  EXPECT_THROW(StrToFloat(""), Exception);
}

// A date is a count of whole days with the time of day as its fraction. Day 0 is 1899-12-30, so
// 1900-01-01 is day 2.
TEST_F(SysUtils, DatesCountDaysFrom1899_12_30) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2004, 1, 5), 37991);
  EXPECT_THROW(EncodeDate(2003, 2, 29), Exception);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), Exception);
  int y, m, d, h, n, s, ms;
  DecodeDate(EncodeDate(2000, 2, 29) + EncodeTime(23, 59, 59, 999), y, m, d);
  // Packing the parts into one number checks them all at once: 2000, 2 and 29 give 20000229. The
  // time just before midnight must not push the date on.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
  // The whole part of -1.25 goes one day back, to 29 December, and the fraction 0.25 is still read
  // forward as 06:00.
  DecodeDate(-1.25, y, m, d);  // before the epoch the time still counts forward
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  DecodeTime(EncodeTime(13, 45, 30, 250), h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 134530250);
  // This is about 9 microseconds before midnight, less than the millisecond that DecodeTime
  // resolves. Both routines must round alike: day 31 with hour 0 gives 31 * 100 + 0 = 3100, while
  // rounding in only one of them would be a day off.
  DecodeDate(1.0 - 1e-10, y, m, d);  // rounds into the next day, not to 24:00
  DecodeTime(1.0 - 1e-10, h, n, s, ms);
  EXPECT_EQ(d * 100 + h, 3100);
}

// Letter runs pick the form: d gives 5, ddd gives Mon and dddd gives Monday. An am/pm marker
// switches the hour to twelve-hour form, so 14 becomes 2, and its letter case in the picture
// carries over to the output.
TEST_F(SysUtils, FormatDateTimePictures) {
  const TDateTime t = EncodeDate(2004, 1, 5) + EncodeTime(14, 7, 9, 45);
  const struct {
    const char* picture;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd", "2004-01-05"},
      {"d/m/yy", "5/1/04"},
      {"ddd dddd mmm mmmm", "Mon Monday Jan January"},
      {"hh:mm:ss.zzz", "14:07:09.045"},  // m after h is minutes
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AMPM", "2:07 PM"},
      {"\"day\" d", "day 5"},
      {"c", "2004-01-05 14:07:09"},
      {"ddddd t", "2004-01-05 14:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.picture, t), c.expected) << c.picture;
  // A value at exactly midnight is written as the date alone, without 00:00:00.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2004, 1, 5)), "2004-01-05");
  EXPECT_EQ(DateToStr(t), "2004-01-05");
  EXPECT_EQ(TimeToStr(t), "14:07:09");
}

TEST_F(SysUtils, TrimRemovesControlCharactersAndBlanksOnly) {
  // The length is given explicitly because the text ends in a zero byte, which would otherwise cut
  // the literal short. The blank between a and b stays, as only the ends are trimmed.
  EXPECT_EQ(Trim(std::string("\t\r\n \x01 a b \x1f\0", 12)), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");  // a no-break space is not trimmed
}

TEST_F(SysUtils, CaseConversionCoversNonAsciiLettersAndKeepsBadBytes) {
  // Upper-casing can change the number of letters, since ß becomes SS, so callers cannot assume
  // that positions in the result match the source.
  EXPECT_EQ(AnsiUpperCase("straße öl"), "STRASSE ÖL");
  EXPECT_EQ(AnsiLowerCase("ÄÖÜ Ab"), "äöü ab");
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(AnsiUpperCase("a\xFF" "b"), "A\xFF" "B");
  EXPECT_TRUE(AnsiSameText("Orders", "oRDERS"));
  EXPECT_FALSE(AnsiSameText("Orders", " Orders"));
}

// The map has one entry per output byte plus a final one for the end. An entry is the source
// offset where a character begins, or -1 for a byte that continues the previous character's
// output. Here ß at offset 1 yields two S bytes, mapped to 1 and -1, Ö maps to 3 and -1, and the
// last entry is the source length, 5.
TEST_F(SysUtils, UpperCaseMapLeadsBackToTheSourceCharacters) {
  std::vector<std::ptrdiff_t> map;
  const std::string text = "aßö";  // 1, 2 and 2 bytes; ß grows to SS
  const std::string upper = AnsiUpperCaseMapped(text, map);
  ASSERT_EQ(upper, "ASSÖ");
  EXPECT_EQ(map, (std::vector<std::ptrdiff_t>{0, 1, -1, 3, -1, 5}));
}

}  // namespace
}  // namespace kestrane
