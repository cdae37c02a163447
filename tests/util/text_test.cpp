// Block finding and case-insensitive replacement in plain text.
#include <gtest/gtest.h>

#include <string>

#include "kestrane/host/strings.h"
#include "kestrane/util/text.h"

namespace kestrane {
namespace {

TEST(FindTag, ReportsTheBlockAndItsText) {
  const struct {
    const char* text;
    const char* prefix;
    const char* postfix;
    const char* body;
    int start, length;
  } cases[] = {
      {"ab<#REPFOR:DS1>x <#DS1.A> y<#/REPFOR:DS1>cd", "<#REPFOR:DS1>", "<#/REPFOR:DS1>",
       "x <#DS1.A> y", 3, 39},
      {"no markers here", "<#", ">", "", 0, 0},
      {"<#>", "<#", ">", "", 1, 3},                   // empty block: found, but empty text
      {"x<#open only", "<#", ">", "", 2, 0},          // no postfix after the prefix
      {"<#rep>a<#/rep>", "<#REP>", "<#/REP>", "", 0, 0},  // letter case matters
      {"a<#<#name>b", "<#", ">", "name", 2, 9},       // a doubled marker counts once
      {"<#<#<#n>", "<#", ">", "n", 1, 8},
      {"x>y<#a>", "<#", ">", "a", 4, 4},              // a postfix before the prefix is ignored
      {"<a>b>", "<a>", ">", "b", 1, 5},               // ... as is one inside the prefix
      {"héllo <#wörld> !", "<#", ">", "wörld", 8, 9},  // byte positions in UTF-8
  };
  for (const auto& c : cases) {
    int start = -1, length = -1;
    EXPECT_EQ(FindTag(c.text, c.prefix, c.postfix, start, length), c.body) << c.text;
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(FindTag, DeletingTheBlockRemovesExactlyItsMarkersAndText) {
  std::string pool = "head <#R:X><#R:X>body<#/R:X> tail";
  int start, length;
  ASSERT_EQ(FindTag(pool, "<#R:X>", "<#/R:X>", start, length), "body");
  pool.erase(start - 1, length);
  EXPECT_EQ(pool, "head  tail");
}

TEST(GetTextBetween, TakesTheTextAfterTheFirstPrefix) {
  EXPECT_EQ(GetTextBetween("<DS:orders>SELECT 1</DS>", "<DS:", ">"), "orders");
  EXPECT_EQ(GetTextBetween("a]b[c", "[", "]"), "");  // postfix only before the prefix
  EXPECT_EQ(GetTextBetween("[a][b]", "[", "]"), "a");
  EXPECT_EQ(GetTextBetween("abc", "x", "c"), "");
  EXPECT_EQ(GetTextBetween("[]", "[", "]"), "");
}

TEST(ReplaceUpStr, ReplacesEveryOccurrenceWhateverItsCase) {
  const struct {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* expected;
  } cases[] = {
      {"Dear <#NAME>, hello <#name>!", "<#Name>", "Ann", "Dear Ann, hello Ann!"},
      {"Keep CaSe <#x> here", "<#X>", "1", "Keep CaSe 1 here"},
      {"<#x><#x>", "<#x>", "<#x>", "<#x><#x>"},  // new text is not searched again
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "", "z", "abc"},  // an empty OldText is never found
      {"", "a", "b", ""},
      {"Größe: <#GRÖSSE>", "<#größe>", "12", "Größe: 12"},  // beyond ASCII; ß matches SS
      {"Maße", "SS", "x", "Maxe"},  // the whole of ß's upper-case form matches
      {"Maße", "s", "x", "Maße"},   // half of it does not
      {"Ärger ärger", "ÄRGER", "x", "x x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceUpStr(c.text, c.oldText, c.newText), c.expected) << c.text;
}

TEST(ReplaceUpStrings, RewritesEveryLine) {
  TStringList list;
  list.SetText("<#a> and <#A>\nnone\n<#a>");
  ReplaceUpStrings(list, "<#A>", "1");
  EXPECT_EQ(list.Text(), "1 and 1\nnone\n1\n");
}

TEST(DoubleEvery, WritesEachMarkTwiceAndNothingElse) {
  struct Case {
    const char* text;
    char mark;
    const char* expected;
  } cases[] = {
      {"O'Brien", '\'', "O''Brien"},
      {"''", '\'', "''''"},
      {"a^b^^", '^', "a^^b^^^^"},
      {"no marks", '\'', "no marks"},
      {"", '^', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleEvery(c.text, c.mark), c.expected) << c.text;
}

}  // namespace
}  // namespace kestrane
