// RTF into the flat model: a table of small documents, each showing one feature of the format or
// one kind of damage, rendered as {flags:text} runs.
#include <gtest/gtest.h>

#include "automation/formats/flat.h"
#include "automation/flat_render.h"
#include "kestrane/host/exception.h"

namespace kestrane::word {
namespace {

// Each row is parsed and rendered to text, where ¶ ends a paragraph, a tab separates table cells
// and plain text has no braces. Sizes in the source are half-points, so \fs28 gives 14pt. Colours
// print as one number with red in the lowest byte: red is 255 and blue is 255 * 65536 = 16711680.
// The damaged rows must keep the text read so far and not throw.
TEST(ReadRtf, Cases) {
  struct Case {
    const char* label;
    // Mostly raw literals, so that backslashes stand as in a file. The row on source newlines
    // needs real line ends: a bare one is dropped, while one after a backslash starts a paragraph.
    std::string rtf;
    const char* expected;
  } cases[] = {
      {"paragraphs", R"({\rtf1 Hello\par World})", "Hello¶World"},
      {"final paragraph mark", R"({\rtf1 Hello\par})", "Hello"},
      {"empty", R"({\rtf1})", ""},
      {"bold and italic", R"({\rtf1 a {\b b} \i c\i0 d})", "a {b:b} {i:c}d"},
      {"underline and plain", R"({\rtf1\ul u\ulnone n\uldb d\b\plain p})", "{u:u}n{u:d}p"},
      {"size and colour", R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}\cf1\fs28 red\cf2 blue\cf0 auto})",
       "{14pt #255:red}{14pt #16711680:blue}{14pt:auto}"},
      {"fonts", R"({\rtf1\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman{\*\panose 02}Times New Roman;}}x\f1 y})",
       "{f=Arial:x}{f=Times New Roman:y}"},
      {"unicode font name", R"({\rtf1{\fonttbl{\f0 \u23435?\u20307?;}}\f0 x})", "{f=宋体:x}"},
      {"flat font table", R"({\rtf1{\fonttbl\f0 Arial;\f1 Courier;}\f1 z})", "{f=Courier:z}"},
      {"breaks", R"({\rtf1 a\line b\tab c\page d})", "a\vb\tc\fd"},
      {"code page", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", "Привет"},
      {"font charset", R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1 \'cf\'f0\'e8})",
       "{f=Arial Cyr:При}"},
      {"double-byte code page", R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b})", "日本"},
      {"windows-1252 by default", R"({\rtf1 \'93q\'94 \'80})", "“q” €"},
      {"unicode with fallback", R"({\rtf1 caf\u233?s})", "cafés"},
      {"unicode skip count", R"({\rtf1\uc2 \u8364\'80\'80!})", "€!"},
      {"unicode without fallback", R"({\rtf1\uc0\u8364 x})", "€x"},
      {"unicode negative and surrogates", R"({\rtf1\u-3913?\u-10179?\u-8704?})", "\xEF\x82\xB7😀"},
      {"skipped destinations",
       R"({\rtf1{\info{\title T}}{\*\generator G;}{\header H}{\stylesheet{\s0 Normal;}}{\field{\*\fldinst PAGE}{\fldrslt 7}}{\pict\pngblip 89504e47}Body})",
       "7Body"},
      {"alignment", R"({\rtf1\pard\qc C\par\pard R\qr\par\pard\qj J\par\ql L})", "<center>C¶<right>R¶<both>J¶<left>L"},
      {"escapes", R"({\rtf1 a\{b\}c\\d\~e\-f\_g})", "a{b}c\\d\xC2\xA0" "ef\xE2\x80\x91g"},
      {"quotes and dashes", R"({\rtf1\ldblquote x\rdblquote\emdash y})", "“x”—y"},
      {"binary data", R"({\rtf1 a{\pict\bin2 }{}b})", "ab"},
      {"table row", R"({\rtf1\trowd\cellx1000\cellx2000 \intbl a\cell\cell b\cell\row after\par})", "a\t\tb¶after"},
      {"newlines in source", "{\\rtf1 a\r\nb\\\nc}", "ab¶c"},
      {"unclosed group", R"({\rtf1 {\b bold)", "{b:bold}"},
      {"text after the end", R"({\rtf1 x}y)", "x"},
      {"truncated escape", R"({\rtf1 x\'4)", "x"},
      {"dangling backslash", R"({\rtf1 x\)", "x"},
      {"huge parameter", R"({\rtf1\fs99999999999999 x\cf-5 y})", "{1638pt:xy}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The damage in the rows comes after the opening {\rtf1, so detection must accept them all.
    ASSERT_TRUE(LooksLikeRtf(c.rtf));
    EXPECT_EQ(RenderFlat(ReadRtf(c.rtf)), c.expected);
  }
}

TEST(ReadRtf, RejectsWhatIsNotRtf) {
  // A byte order mark and white space may come before the opening brace.
  EXPECT_TRUE(LooksLikeRtf("\xEF\xBB\xBF \r\n{\\rtf1}"));
  EXPECT_FALSE(LooksLikeRtf("rtf1"));
  EXPECT_FALSE(LooksLikeRtf(""));
  EXPECT_THROW(ReadRtf("plain text"), Exception);
  // One unclosed group is tolerated in the table above, but nesting this deep must be refused.
  EXPECT_THROW(ReadRtf("{\\rtf1" + std::string(100000, '{')), Exception);
}

}  // namespace
}  // namespace kestrane::word
