// The one UTF-8 encoder: code points, and UTF-16 text with its surrogate pairs, as UTF-8; what
// is no character (an unpaired surrogate, a value past U+10FFFF) becomes U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "host/utf8.h"

namespace kestrane {
namespace {

TEST(Utf8, EncodesCodePointsAndUtf16Text) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"a<b", "a<b"},
      {"two bytes", u"\u00e9\u07ff", "\xC3\xA9\xDF\xBF"},
      {"three bytes", u"\u0800\uffff", "\xE0\xA0\x80\xEF\xBF\xBF"},
      {"a pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
      {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"a lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
      {"a high surrogate at the end", std::u16string{u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},
      {"a lone low surrogate", std::u16string{char16_t(0xDE00), u'b'}, "\xEF\xBF\xBD" "b"},
      {"two high surrogates", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "<";
    AppendUtf16AsUtf8(out, c.utf16);
    EXPECT_EQ(out, "<" + c.utf8);
    std::string byPoints;
    for (std::size_t i = 0; i < c.utf16.size();) AppendUtf8(byPoints, NextUtf16(c.utf16, i));
    EXPECT_EQ(byPoints, c.utf8);
  }
  std::string replaced;
  AppendUtf8(replaced, 0x110000);
  AppendUtf8(replaced, 0xDC00);
  EXPECT_EQ(replaced, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrane
