// Conditions and enumerators through whole templates: which text stays, what the markers leave,
// formatting of the kept text, and the regions each construct reaches.
#include <string>
#include <vector>

#include "core/component_fixture.h"

namespace kestrane {
namespace {

// Renders short templates whole and compares the text of the finished report with what is
// expected. RenderCases makes one document per case, with a paragraph per string, and parses it
// with a new component, so counters and tag values cannot pass from one case to the next. Tests on
// formatting, text boxes, headers and tables call the fixture's Render instead and read each
// region separately. Malformed conditions are expected as text in the report, not as exceptions.
struct TextCase {
  const char* name;
  std::vector<std::string> paragraphs;
  std::string expected;  // paragraphs joined by "\r"
};

// configure runs before the parse, since the tag values it adds are needed then. Each case
// overwrites the same t.docx in the fixture's own folder.
void RenderCases(ComponentTest& test, const std::vector<TextCase>& cases,
                 const std::function<void(TKestrane&)>& configure = nullptr) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder b;
    for (const std::string& p : c.paragraphs) b.Para(p);
    TKestrane k;
    if (configure) configure(k);
    b.Save((test.dir_ / "t.docx").string());
    k.SetFilename((test.dir_ / "t.docx").string());
    k.Parse();
    EXPECT_EQ(ComponentTest::Body(k), c.expected);
  }
}

class Conditions : public ComponentTest {};

TEST_F(Conditions, KeepOneBranch) {
  // These are 82 characters; the error message keeps the first 80, so the last 9 and the x are
  // missing from it.
  const std::string long81 = std::string(81, '9') + "x";
  // A discarded branch takes its paragraph marks along: with a false condition "x", "t1", "t2" and
  // "f1" collapse to "xf1", and the mark inside the kept branch stays. A condition that is not a
  // whole number is replaced, with its %IF and %THEN, by the message, and the later markers remain
  // as text. Without %THEN only "%IF " goes.
  RenderCases(*this, {
      {"true", {"a%IF 1%THENyes%ELSEno%ENDIFb"}, "ayesb"},
      {"false", {"a%IF 0%THENyes%ELSEno%ENDIFb"}, "anob"},
      {"negative is false", {"%IF -5%THENyes%ELSEno%ENDIF"}, "no"},
      {"leading zeros", {"%IF 007%THENyes%ELSEno%ENDIF"}, "yes"},
      {"blanks around the number", {"%IF  1 %THENyes%ELSEno%ENDIF"}, "yes"},
      {"markers in any case", {"%if 1%Thenyes%elseno%EndIf"}, "yes"},
      {"custom tag as condition", {"%IF <#SHOW>%THENyes%ELSEno%ENDIF"}, "yes"},
      {"two in one paragraph", {"%IF 1%THENa%ELSEb%ENDIF-%IF 0%THENc%ELSEd%ENDIF"}, "a-d"},
      {"branches over paragraphs", {"x%IF 0%THENt1", "t2%ELSEf1", "f2%ENDIFy"}, "xf1\rf2y"},
      {"true branch over paragraphs", {"x%IF 1%THENt1", "t2%ELSEf1", "f2%ENDIFy"}, "xt1\rt2y"},
      {"not a number", {"a%IF 1.5%THENyes%ELSEno%ENDIFb"},
       "aCONDITION ERROR-1.5..yes%ELSEno%ENDIFb"},
      {"a word", {"%IF yes%THENa%ELSEb%ENDIF"}, "CONDITION ERROR-yes..a%ELSEb%ENDIF"},
      {"empty condition", {"%IF %THENa%ELSEb%ENDIF"}, "CONDITION ERROR-..a%ELSEb%ENDIF"},
      {"long condition cut at 80", {"%IF " + long81 + "%THENa%ELSEb%ENDIF"},
       "CONDITION ERROR-" + long81.substr(0, 80) + "..a%ELSEb%ENDIF"},
      {"message quoting a marker", {"%IF %IF 1%THENa%ELSEb%ENDIF"},
       "CONDITION ERROR-%IF 1..a%ELSEb%ENDIF"},
      {"line break after %IF", {"%IF\v1%THENa%ELSEb%ENDIF"}, "%IF\v1%THENa%ELSEb%ENDIF"},
      {"no %ELSE", {"a%IF 1%THENyes%ENDIFb"}, "ayes%ENDIFb"},
      {"no %THEN", {"a%IF 1 yes"}, "a1 yes"},
      {"empty true branch", {"a%IF 0%THEN%ELSEno%ENDIFb"}, "anob"},
      {"empty false branch", {"a%IF 1%THENyes%ELSE%ENDIFb"}, "ayesb"},
      {"empty kept branch", {"a%IF 1%THEN%ELSEno%ENDIFb", "c"}, "ab\rc"},
      {"empty false branch at paragraph end", {"a%IF 1%THENyes%ELSE%ENDIF", "next"},
       "ayes\rnext"},
  }, [](TKestrane& k) { k.CustTagValues().Add("SHOW=1"); });
}

TEST_F(Conditions, KeptTextKeepsItsFormatting) {
  TKestrane k;
  // The markers and the bold word are separate runs, so deleting the markers must neither strip
  // the bold nor spread it to the full stop.
  Render(k, DocBuilder().Para({{"%IF 1%THEN", ""}, {"bold", "<w:b/>"}, {"%ELSEno%ENDIF.", ""}}));
  ASSERT_EQ(Body(k), "bold.");
  EXPECT_TRUE(Doc(k).Range(0, 4).Font().Bold());
  EXPECT_FALSE(Doc(k).Range(4, 5).Font().Bold());
}

TEST_F(Conditions, ResolvedInTextBoxesNotInHeaders) {
  TKestrane k;
  // Headers are switched on, so the condition left in the header shows that conditions do not
  // apply there, not that the header was skipped.
  k.SetNeedHeaderFooterProc(true);
  Render(k, DocBuilder()
                .Para("%IF 1%THENa%ELSEb%ENDIF")
                .TextBox({"%IF 0%THENc%ELSEd%ENDIF"})
                .Header("%IF 1%THENe%ELSEf%ENDIF"));
  // Only the first character is compared, because the text box's anchor paragraph follows in the
  // body.
  EXPECT_EQ(Body(k).substr(0, 1), "a");
  EXPECT_EQ(ShapeText(k, 1), "d");
  EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary), "%IF 1%THENe%ELSEf%ENDIF");
}

class Enumerators : public Conditions {};

TEST_F(Enumerators, NumberTheirMarkers) {
  // A counter begins at 1 and a plus adds one before the number is written, so a first "%N1+"
  // gives 2; a capital S sets it back to 1. The blank is swallowed after a plain marker but kept
  // after a plus: "%N1 a" gives "1a", "%N1+ c" gives "2 c". %N2 is left alone when the text has no
  // %N1.
  RenderCases(*this, {
      {"a list", {"%N1. A", "%N1+. B", "%N1+. C"}, "1. A\r2. B\r3. C"},
      {"restart", {"%N1+. A", "%N1+. B", "%N1S. C", "%N1+. D"}, "2. A\r3. B\r1. C\r2. D"},
      {"counters count apart", {"%N1 a", "%N2 b", "%N1+ c", "%N2+ d"}, "1a\r1b\r2 c\r2 d"},
      {"a gap stops the counting", {"%N2 a", "%N3 b"}, "%N2 a\r%N3 b"},
      {"blank after the marker goes", {"x%N1 y"}, "x1y"},
      {"lower-case s stays", {"%N1s"}, "1s"},
      {"lower-case n", {"%n1+."}, "2."},
      {"%N12 is counter 1 before a 2", {"%N12"}, "12"},
      {"marker at paragraph end keeps the mark", {"a%N1", "b%N1+", "c"}, "a1\rb2\rc"},
      {"marker at the end of the text", {"a%N1"}, "a1"},
      {"tab after the marker goes", {"%N1\tx"}, "1x"},
  });
}

TEST_F(Enumerators, CountEachRegionApartAndKeepCellMarks) {
  TKestrane k;
  Render(k, DocBuilder()
                .Para("%N1+")
                .TextBox({"%N1", "%N1+"})
                .Table({{"%N1+", "%N1+"}})
                .Para("%N1+"));
  // The text box counts 1, 2 by itself, while the body runs on through the table cells: 2, then 3
  // and 4, then 5.
  EXPECT_EQ(ShapeText(k, 1), "1\r2");
  // The text box's anchor paragraph is empty; cell and row marks stay in place.
  EXPECT_EQ(Body(k), "2\r\r3\r\a4\r\a\r\a5");
}

}  // namespace
}  // namespace kestrane
