// Conditions through whole templates: which text stays, what the markers leave, formatting of the
// kept text, and the regions they reach.
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "host/utf8.h"
#include "template/condition_expr.h"

namespace kestrane {
namespace {

// Checks %IF...%THEN...%ELSE...%ENDIF on two levels. The tests on this fixture render whole
// templates and compare the text that comes out, with "\r" between paragraphs; those under
// ConditionExpr hand a condition straight to EvaluateCondition, with no document. Unless a test
// sets Values, a condition must be a whole number, true above zero. Values adds comparisons, and,
// or, not and quoted text. In both modes a condition that cannot be read puts a CONDITION ERROR
// message where %IF to %THEN stood and leaves the later markers as text.
class Conditions : public ComponentTest {};

TEST_F(Conditions, KeepOneBranch) {
  // 81 nines and an "x" make 82 characters, so this is not a number and is also over the limit:
  // the message keeps 80 nines, and the "x" must not show.
  const std::string long81 = std::string(81, '9') + "x";
  // Each case is a name, the template's paragraphs and the expected body. A dropped branch takes
  // its paragraph marks along: in "branches over paragraphs" the mark after t1 goes and the one
  // after f1 stays, giving "xf1\rf2y". Incomplete conditions lose only what was read so far:
  // without %ELSE the %ENDIF stays as text, and without %THEN only "%IF " goes.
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
  // Three runs, so that the markers are plain and only the kept branch is bold; removing the
  // markers must not spread either formatting to its neighbour.
  Render(k, DocBuilder().Para({{"%IF 1%THEN", ""}, {"bold", "<w:b/>"}, {"%ELSEno%ENDIF.", ""}}));
  ASSERT_EQ(Body(k), "bold.");
  // Positions count in the rendered text: 0 to 4 is "bold", and 4 to 5 is the full stop that
  // followed %ENDIF.
  EXPECT_TRUE(Doc(k).Range(0, 4).Font().Bold());
  EXPECT_FALSE(Doc(k).Range(4, 5).Font().Bold());
}

TEST_F(Conditions, ResolvedInTextBoxesNotInHeaders) {
  TKestrane k;
  // With header processing switched on, the header's condition must still come out unchanged, so
  // the last check does not pass merely because headers were skipped.
  k.SetNeedHeaderFooterProc(true);
  Render(k, DocBuilder()
                .Para("%IF 1%THENa%ELSEb%ENDIF")
                .TextBox({"%IF 0%THENc%ELSEd%ENDIF"})
                .Header("%IF 1%THENe%ELSEf%ENDIF"));
  // Only the first character is compared, which leaves the test independent of what the text box
  // adds to the body after it.
  EXPECT_EQ(Body(k).substr(0, 1), "a");
  EXPECT_EQ(ShapeText(k, 1), "d");
  EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary), "%IF 1%THENe%ELSEf%ENDIF");
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// Conditions on values, read from the condition's text alone: the grammar's table.
TEST(ConditionExpr, ComparesAndCombines) {
  // Some rows tell two readings apart: "10 > 9" holds for numbers but not for text, where "1"
  // sorts before "9", and "1 or 0 and 0" is true only if "and" binds tighter than "or". Empty text
  // is False, not Unreadable.
  const struct {
    const char* text;
    ConditionOutcome outcome;
  } cases[] = {
      {"3 > 1", ConditionOutcome::True},          {"3 <= 1", ConditionOutcome::False},
      {"10 > 9", ConditionOutcome::True},         {"2.5 = 2.50", ConditionOutcome::True},
      {"paid = PAID", ConditionOutcome::True},    {"paid <> open", ConditionOutcome::True},
      {"'a b' = \"a b\"", ConditionOutcome::True}, {"\u201Ca b\u201D = 'a b'", ConditionOutcome::True},
      {"2024-03-15 < 2024-12-01", ConditionOutcome::True},
      {"b > a", ConditionOutcome::True},          {"1 and 0", ConditionOutcome::False},
      {"1 or 0 and 0", ConditionOutcome::True},   {"(1 or 0) and 0", ConditionOutcome::False},
      {"not 0", ConditionOutcome::True},          {"not (2 > 1)", ConditionOutcome::False},
      {"false", ConditionOutcome::False},         {"False or yes", ConditionOutcome::True},
      {"0.0", ConditionOutcome::False},           {"''", ConditionOutcome::False},
      {"1 >", ConditionOutcome::Unreadable},      {"(1", ConditionOutcome::Unreadable},
      {"'open", ConditionOutcome::Unreadable},    {"1 2", ConditionOutcome::Unreadable},
      {"", ConditionOutcome::False},              {"and", ConditionOutcome::Unreadable},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, because the conversion appends to what is there. UTF-16 is
    // what EvaluateCondition reads, and the curly quotes of one case need a real conversion.
    std::u16string text;
    AppendUtf8AsUtf16(text, c.text);
    EXPECT_EQ(EvaluateCondition(text, {}), c.outcome) << c.text;
  }
}

// A stretch of value text is one operand, whatever operators or quotes it holds.
TEST(ConditionExpr, AValueIsOneOperand) {
  const std::u16string text = u"1 or 1 = x";  // "1 or 1" a value, " = x" the template's
  // One flag for each UTF-16 unit of the text, true where the character came from a value; an
  // empty vector, as in the table above, makes all of it the template's.
  std::vector<bool> values(text.size(), false);
  // The first six characters are "1 or 1". Flagged, they are a single operand, and comparing that
  // with "x" gives False.
  for (std::size_t i = 0; i < 6; ++i) values[i] = true;
  EXPECT_EQ(EvaluateCondition(text, values), ConditionOutcome::False);
  EXPECT_EQ(EvaluateCondition(text, {}), ConditionOutcome::True);  // read as the template's: 1 or (1 = x)
  // A value's quote opens nothing; the template's own must close.
  const std::u16string quote = u"'a = 'a'";
  // The flags cover the leading quote and "a", so the left operand is the two characters 'a while
  // the template's own quotes on the right yield a. They differ, hence False; had the value's
  // quote opened a string, the quotes would no longer pair up.
  std::vector<bool> first(quote.size(), false);
  first[0] = first[1] = true;
  EXPECT_EQ(EvaluateCondition(quote, first), ConditionOutcome::False);
  EXPECT_EQ(EvaluateCondition(u"x = 'a", {}), ConditionOutcome::Unreadable);
  EXPECT_EQ(EvaluateCondition(u"it's = it's", {}), ConditionOutcome::True) << "a quote inside a word is a letter";
}

// Through whole templates with the component's Conditions at Values: what a whole number says is
// as ever; what classic calls an error gets a meaning; %ELSE may be left out; values are operands.
TEST_F(Conditions, OnValuesKeepTheClassicResultsAndReadTheRest) {
  const auto onValues = [](TKestrane& k) {
    k.SetConditions(TKestraneConditions::Values);
    k.SetExpandParams(false);
    k.CustTagValues().Add("QTY=3");
    k.CustTagValues().Add("STATUS=paid");
    // Pasted in as plain condition text this would give "x or 1 = x", which is true through its
    // first word. As one operand, "x or 1" differs from "x", so the case that uses it expects
    // "no".
    k.CustTagValues().Add("TRICK=x or 1");
  };
  // The case with two conditions guards the search for %ELSE: the first condition has none and
  // must end at its own %ENDIF, not borrow the %ELSE of the second. It is false, so nothing
  // remains before the hyphen and the result is "-b".
  RenderCases(*this, {
      {"true", {"a%IF 1%THENyes%ELSEno%ENDIFb"}, "ayesb"},
      {"negative is false", {"%IF -5%THENyes%ELSEno%ENDIF"}, "no"},
      {"a comparison", {"%IF <#QTY> > 1%THENmany%ELSEone%ENDIF"}, "many"},
      {"text", {"%IF <#STATUS> = paid%THENthanks%ELSEplease pay%ENDIF"}, "thanks"},
      {"combined", {"%IF <#QTY> > 5 or <#STATUS> = paid%THENok%ELSEno%ENDIF"}, "ok"},
      {"no %ELSE, true", {"a%IF <#QTY> = 3%THENyes%ENDIFb"}, "ayesb"},
      {"no %ELSE, false", {"a%IF <#QTY> = 4%THENyes%ENDIFb"}, "ab"},
      {"no %ELSE before the next condition's", {"%IF 0%THENa%ENDIF-%IF 1%THENb%ELSEc%ENDIF"}, "-b"},
      {"a value holding an operator", {"%IF <#TRICK> = x%THENyes%ELSEno%ENDIF"}, "no"},
      {"unreadable", {"%IF 1 >%THENa%ELSEb%ENDIF"}, "CONDITION ERROR-1 >..a%ELSEb%ENDIF"},
  }, onValues);
}

}  // namespace
}  // namespace kestrane
