// Code page numbers to converters and text through them: the Windows table where ICU also has an
// IBM one of the number, both directions, and what happens to what a code page cannot hold.
#include "util/codepage.h"

#include <gtest/gtest.h>

#include "kestrane/host/exception.h"

namespace kestrane {
namespace {

TEST(CodePageConverter, DecodesAndEncodesByWindowsNumber) {
  const struct {
    int codePage;
    const char* bytes;
    const char* text;
  } kCases[] = {
      {1252, "caf\xE9 \x80", "café €"},
      {1251, "\xCF\xF0\xE8", "При"},
      {874, "\x80", "€"},  // only Windows' table of 874 has the euro sign
      {932, "\x93\xFA\x96\x7B", "日本"},
      {10000, "\x8E", "é"},
      {437, "\x82", "é"},
      {65001, "\xC3\xA9", "é"},
      {28595, "\xBF", "П"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.codePage);
    CodePageConverter converter(c.codePage);
    EXPECT_EQ(converter.ToUtf8(c.bytes), c.text);
    EXPECT_EQ(converter.FromUtf8(c.text), c.bytes);
  }
}

TEST(CodePageConverter, MarksWhatTheOtherSideCannotHold) {
  CodePageConverter latin(1252);
  EXPECT_EQ(latin.FromUtf8("a日b"), "a?b");
  EXPECT_EQ(latin.FromUtf8("a\xFF"), "a?");
  CodePageConverter japanese(932);
  EXPECT_EQ(japanese.ToUtf8("\x93"), "\xEF\xBF\xBD");  // a lead byte cut short
  EXPECT_EQ(japanese.ToUtf8("\x96\x7B"), "本");         // ... does not spoil the next call
}

TEST(CodePageConverter, UnknownPages) {
  EXPECT_THROW(CodePageConverter(4), Exception);
  EXPECT_EQ(CodePageConverter::Open(4), nullptr);
  EXPECT_NE(CodePageConverter::Open(1250), nullptr);
}

}  // namespace
}  // namespace kestrane
