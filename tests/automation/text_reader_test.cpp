// Plain text into paragraphs: encodings by byte-order mark, paragraph ends, damaged input.
#include <gtest/gtest.h>

#include "automation/formats/flat.h"
#include "automation/flat_render.h"

namespace kestrane::word {
namespace {

TEST(ReadPlainText, Cases) {
  struct Case {
    const char* label;
    // A std::string, not a bare literal, because the UTF-16 and control rows hold NUL bytes: they
    // pass an explicit length, where a literal alone would end at the first NUL.
    std::string bytes;
    // The ¶ stands between paragraphs, not after each: "a\n" gives "a", since the final end opens
    // no new paragraph, while "a\n\n" gives "a¶", an "a" and an empty paragraph.
    const char* expected;
  } cases[] = {
      {"empty", "", ""},
      {"paragraph ends", "a\r\nb\rc\nd", "a¶b¶c¶d"},
      {"final end", "a\n", "a"},
      {"empty last paragraph", "a\n\n", "a¶"},
      {"empty paragraphs", "\r\n\r\nx", "¶¶x"},
      {"utf-8 bom", "\xEF\xBB\xBFzu\xC3\xA9", "zué"},
      {"utf-16le bom", std::string("\xFF\xFEh\0i\0\n\0!\0", 10), "hi¶!"},
      {"utf-16be surrogates", std::string("\xFE\xFF\xD8\x3D\xDE\x00\0x", 8), "😀x"},
      {"utf-16 lone surrogate and odd byte", std::string("\xFF\xFE\x00\xD8h\0z", 7), "\xEF\xBF\xBDh"},
      {"invalid utf-8", "a\xFF" "b\xE2\x82" "c\xC0\xAF", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"controls", std::string("a\tb\x01" "c\vd\fe\x7F\0", 12), "a\tbc\vd\fe"},
      {"unicode separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\vb¶c"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(RenderFlat(ReadPlainText(c.bytes)), c.expected) << c.label;
}

TEST(ReadPlainText, AlwaysAtLeastOneParagraphOfPlainRuns) {
  FlatDocument doc = ReadPlainText("");
  // ASSERT stops the test here, as indexing an empty vector next would be undefined.
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_TRUE(doc.paragraphs[0].runs.empty());
  doc = ReadPlainText("x\ny");
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  ASSERT_EQ(doc.paragraphs[1].runs.size(), 1u);
  // Text read from plain bytes carries no colour of its own, which the run holds as -1.
  EXPECT_EQ(doc.paragraphs[1].runs[0].color, -1);
}

}  // namespace
}  // namespace kestrane::word
