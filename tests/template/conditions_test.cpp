// Conditions through whole templates: which text stays, what the markers leave, formatting of the
// kept text, and the regions they reach.
#include <string>
#include <vector>

#include "core/component_fixture.h"

namespace kestrane {
namespace {

class Conditions : public ComponentTest {};

TEST_F(Conditions, KeepOneBranch) {
  // 82 characters: 81 nines and an x. Cut at 80, the message shows nines only, so the last nine
  // and the x are both gone from it.
  const std::string long81 = std::string(81, '9') + "x";
  // Each row holds a name, the paragraphs of the template and the main text expected, with \r
  // between paragraphs. In "branches over paragraphs" the false branch runs from f1 to f2, so
  // three paragraphs become the two of "xf1\rf2y". A condition that is no whole number puts the
  // message in place of everything from %IF to %THEN, and the later markers stay as plain text.
  // The SHOW tag has its value by the time the condition is read.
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
  // Three runs, with the bold one holding nothing but the kept text, so that formatting taken from
  // a marker's run would show.
  Render(k, DocBuilder().Para({{"%IF 1%THEN", ""}, {"bold", "<w:b/>"}, {"%ELSEno%ENDIF.", ""}}));
  // The ranges below count characters from 0 with the end left out: 0 to 4 is "bold", 4 to 5 the
  // full stop. They mean this only when the text is exactly "bold.", so a different text stops the
  // test here.
  ASSERT_EQ(Body(k), "bold.");
  EXPECT_TRUE(Doc(k).Range(0, 4).Font().Bold());
  EXPECT_FALSE(Doc(k).Range(4, 5).Font().Bold());
}

// Header processing is switched on here, so the header's markers stay because conditions do not
// reach headers, not because headers were skipped altogether.
TEST_F(Conditions, ResolvedInTextBoxesNotInHeaders) {
  TKestrane k;
  k.SetNeedHeaderFooterProc(true);
  Render(k, DocBuilder()
                .Para("%IF 1%THENa%ELSEb%ENDIF")
                .TextBox({"%IF 0%THENc%ELSEd%ENDIF"})
                .Header("%IF 1%THENe%ELSEf%ENDIF"));
  EXPECT_EQ(Body(k).substr(0, 1), "a");
  EXPECT_EQ(ShapeText(k, 1), "d");
  EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary), "%IF 1%THENe%ELSEf%ENDIF");
}

}  // namespace
}  // namespace kestrane
