// RTF into the flat model: a table of small documents, each showing one feature of the format or
// one kind of damage, rendered as {flags:text} runs; and an RTF template's table opened as a
// document, held to the schemas and to what LibreOffice reads from the same file.
#include <gtest/gtest.h>

#include <fstream>

#include "automation/flat_render.h"
#include "automation/formats/external.h"
#include "automation/formats/flat.h"
#include "engine_fixture.h"
#include "kestrane/host/exception.h"
#include "ooxml_checks.h"

namespace kestrane::word {
namespace {

// Each case runs one small document through ReadRtf and compares its whole rendering, so text that
// should have been skipped shows up as a failure just as lost text does. Damaged input still has
// to yield the text before the damage: an unclosed group keeps its bold run, and a cut-off escape
// or a lone final backslash simply adds nothing.
TEST(ReadRtf, Cases) {
  struct Case {
    const char* label;
    std::string rtf;
    // In the rendering ¶ parts paragraphs, | follows a cell's text, and the brackets after a row
    // list the right edges its \cellx words gave. Sizes are points, so \fs28, in half-points, is
    // 14pt. Colours carry red in the low byte: pure red is 255 and pure blue 255 * 65536 =
    // 16711680. A row may hold more cells than edges: three cells over [1000 2000] keep their
    // text.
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
      {"a row with a cell more than it defines",
       R"({\rtf1\trowd\cellx1000\cellx2000 \intbl a\cell\cell b\cell\row after\par})", "a|¶|¶b|¶[1000 2000]¶after"},
      {"two rows, two paragraphs in a cell, \intbl dropped after a cell mark",
       R"({\rtf1 before\par\trowd\trgaph108\trleft-108\cellx1000\cellx3000\pard\intbl a\par a2\cell\pard b\cell\row)"
       R"(\trowd\cellx1000\cellx3000\pard\intbl c\cell d\cell\row\pard after})",
       "before¶a¶a2|¶b|¶[1000 3000]¶c|¶d|¶[1000 3000]¶after"},
      {"the row defined again before its end, as Word writes it",
       R"({\rtf1\trowd\cellx500\pard\intbl x\cell{\trowd\cellx1500\row}})", "x|¶[1500]"},
      {"merges", R"({\rtf1\trowd\clmgf\cellx1000\clmrg\cellx2000\clvmgf\cellx3000\intbl a\cell\cell c\cell\row)"
                 R"(\trowd\cellx1000\cellx2000\clvmrg\cellx3000\intbl d\cell e\cell\cell\row})",
       "a|¶|¶c|¶[1000> 2000= 3000^]¶d|¶e|¶|¶[1000 2000 3000v]"},
      {"cell borders, not the row's or a paragraph's",
       R"({\rtf1\trowd\trbrdrt\brdrs\clbrdrt\brdrs\brdrw15\clbrdrb\brdrnone\cellx1000\clbrdrl\brdrdb\clbrdrr\brdrs)"
       R"(\cellx2000\pard\intbl\brdrt\brdrs a\cell b\cell\row})",
       "a|¶b|¶[1000t- 2000lr]"},
      {"a nested table is its cell's text",
       R"({\rtf1\trowd\cellx4000\pard\intbl outer\par\itap2 x\nestcell y\nestcell{\*\nesttableprops\trowd\cellx100\nestrow}\pard\intbl\itap1 \cell\row})",
       "outer¶x\ty\t|¶[4000]"},
      {"a row the input never ends", R"({\rtf1\trowd\cellx900\intbl a\cell b})", "a|¶b|¶[900]"},
      {"a row end without cells", R"({\rtf1 x\row y})", "xy"},
      {"newlines in source", "{\\rtf1 a\r\nb\\\nc}", "ab¶c"},
      {"unclosed group", R"({\rtf1 {\b bold)", "{b:bold}"},
      {"text after the end", R"({\rtf1 x}y)", "x"},
      {"truncated escape", R"({\rtf1 x\'4)", "x"},
      {"dangling backslash", R"({\rtf1 x\)", "x"},
      {"huge parameter", R"({\rtf1\fs99999999999999 x\cf-5 y})", "{1638pt:xy}"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the loop reports the same source line for all of
    // them.
    SCOPED_TRACE(c.label);
    // A failure here leaves the test function, so later cases do not run; a wrong rendering below
    // lets the loop go on.
    ASSERT_TRUE(LooksLikeRtf(c.rtf));
    EXPECT_EQ(RenderFlat(ReadRtf(c.rtf)), c.expected);
  }
}

// The signature check and the reader are held to the same input rule: ReadRtf throws on plain text
// instead of returning it as a document.
TEST(ReadRtf, RejectsWhatIsNotRtf) {
  // A UTF-8 byte order mark and white space may stand before the opening brace.
  EXPECT_TRUE(LooksLikeRtf("\xEF\xBB\xBF \r\n{\\rtf1}"));
  EXPECT_FALSE(LooksLikeRtf("rtf1"));
  EXPECT_FALSE(LooksLikeRtf(""));
  EXPECT_THROW(ReadRtf("plain text"), Exception);
  // Depth is what must be refused here, not the missing closing braces: the unclosed group among
  // the cases above is read without complaint.
  EXPECT_THROW(ReadRtf("{\\rtf1" + std::string(100000, '{')), Exception);
}


// A template's table as an RTF writer leaves it: a centred table whose caption row, merged across
// and repeated on every page, heads the marker row, the field row, a total row whose first cell
// spans two columns; a column merged downwards; borders.
const char* const kTemplateRtf =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n"
    "\\pard Orders\\par\n"
    "\\trowd\\trhdr\\trqc\\trgaph108\\trleft0\\clbrdrt\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clmgf\\cellx2000"
    "\\clmrg\\cellx4000\\clvmgf\\cellx6000\n"
    "\\pard\\intbl Caption\\cell\\cell\\pard\\intbl Side\\cell\\row\n"
    "\\trowd\\trgaph108\\trleft0\\cellx2000\\cellx4000\\clvmrg\\cellx6000\n"
    "\\pard\\intbl <#table:L>\\cell\\cell\\cell\\row\n"
    "\\pard\\intbl ORDER_NO\\cell DAY\\cell\\cell\\row\n"
    "\\trowd\\trgaph108\\trleft0\\cellx4000\\cellx6000\n"
    "\\pard\\intbl Total\\cell\\cell\\row\n"
    "\\pard After\\par}";

using RtfDocument = testing::EngineTest;

// Takes the template the whole way: RTF opened as a document, its table read through the object
// model, saved as docx, checked as a package and as XML, and last compared with LibreOffice's
// reading.
TEST_F(RtfDocument, ATemplatesTableIsATable) {
  std::ofstream(Path("template.rtf")) << kTemplateRtf;
  Document doc = app_.Documents().Add(Path("template.rtf"));
  ASSERT_EQ(doc.Tables().Count(), 1);
  Table table = doc.Tables().Item(1);
  // Four \row words but only three \trowd: the field row has no definition of its own and uses the
  // marker row's.
  EXPECT_EQ(table.Rows().Count(), 4);
  EXPECT_EQ(table.Rows().Item(1).Cells().Count(), 2);  // Caption spans the first two columns
  // The third cell continues the downward merge from the caption row and still counts as a cell of
  // its row.
  EXPECT_EQ(table.Rows().Item(3).Cells().Count(), 3);
  // This row has no merge words. Its first edge is at 4000, past the grid line at 2000, and that
  // alone makes the cell span two columns.
  EXPECT_EQ(table.Rows().Item(4).Cells().Count(), 2);
  // \cellx counts twips, 20 to a point: the merged cell runs from 0 to 4000, so 4000 / 20 = 200
  // points.
  EXPECT_NEAR(table.Cell(1, 1).Width(), 200, 0.01);
  // From 2000 to 4000, so 2000 / 20 = 100 points.
  EXPECT_NEAR(table.Cell(3, 2).Width(), 100, 0.01);
  // A cell's text ends with its end mark, \r\a.
  EXPECT_EQ(table.Cell(3, 1).Range().Text(), "ORDER_NO\r\a");
  EXPECT_EQ(table.Cell(4, 1).Range().Text(), "Total\r\a");
  doc.SaveAs(Path("template.docx"));
  doc.Close();
  // The list of earlier files is empty because the source is no docx package, so every problem
  // found counts as new.
  EXPECT_EQ(testing::ProblemsAdded({}, Path("template.docx")), "");
  const std::string xml = Package::Open(Path("template.docx")).Read("word/document.xml");
  // The border width changes unit on the way: \brdrw10 is 10 twips, half a point, and w:sz counts
  // eighths of a point, hence 4.
  for (const char* expected : {"<w:gridSpan w:val=\"2\"/>", "<w:vMerge w:val=\"restart\"/>", "<w:vMerge/>",
                               "<w:top w:val=\"single\" w:sz=\"4\"", "<w:gridCol w:w=\"2000\"/>",
                               "<w:trPr><w:tblHeader/></w:trPr>", "<w:jc w:val=\"center\"/>"})
    EXPECT_NE(xml.find(expected), std::string::npos) << expected;
  // Without LibreOffice the test ends here as passed, on the strength of the checks above.
  if (!LibreOfficeAvailable()) return;
  // LibreOffice reads the same rows and cells from the RTF.
  const std::string theirs = ConvertWithLibreOffice(Path("template.rtf"), "docx");
  Document other = app_.Documents().Add(theirs);
  // Our side is reopened from the saved docx, so the comparison covers writing as well as reading.
  Document ours = app_.Documents().Add(Path("template.docx"));
  ASSERT_EQ(other.Tables().Count(), 1);
  Table a = ours.Tables().Item(1), b = other.Tables().Item(1);
  // Equal counts are required first, because the loop indexes both tables by the rows of one.
  ASSERT_EQ(a.Rows().Count(), b.Rows().Count());
  for (long r = 1; r <= a.Rows().Count(); ++r) {
    SCOPED_TRACE(r);
    // Row text includes the cell end marks, so a different split into cells fails even where the
    // words agree.
    EXPECT_EQ(a.Rows().Item(r).Range().Text(), b.Rows().Item(r).Range().Text());
  }
  // The document opened from the converted file is closed before that file is removed.
  other.Close();
  ours.Close();
  RemoveConvertedFile(theirs);
}

}  // namespace
}  // namespace kestrane::word
