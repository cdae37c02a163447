// String lists: name=value access, text and comma-text forms, sorting and assignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/host/exception.h"
#include "kestrane/host/strings.h"

namespace kestrane {
namespace {

// Checks string lists as plain indexed lines, as name=value pairs, as line-broken text and as
// comma text. Each form is a view of the same lines, so a test usually sets the list through one
// form and reads it back through Items or another accessor. Lookups and sorting ignore case, while
// the stored lines keep their own spelling.
std::vector<std::string> Items(const TStringList& list) { return list.Lines(); }

TEST(StringList, EditingAndIndexes) {
  TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("c"), 1);
  list.Insert(0, "a");
  // Index 3 equals the count here, which appends; an index past the count raises, as the Insert at
  // 5 shows below.
  list.Insert(3, "d");
  list.Delete(2);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(list.IndexOf("B"), 1);  // case-insensitive
  EXPECT_EQ(list.IndexOf("x"), -1);
  EXPECT_THROW(list.Get(3), Exception);
  EXPECT_THROW(list.Insert(5, "x"), Exception);
  EXPECT_THROW(list.Delete(-1), Exception);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, NameValueLinesAreFoundWithoutRegardToCase) {
  TStringList list;
  list.SetText("Title=Annual report\nempty=\nnovalue\nCity=Köln=Cologne\nÄrger=yes\n");
  EXPECT_EQ(list.Values("TITLE"), "Annual report");
  EXPECT_EQ(list.Values("city"), "Köln=Cologne");  // the first separator splits
  EXPECT_EQ(list.Values("ärger"), "yes");          // also beyond ASCII
  EXPECT_EQ(list.Values("missing"), "");
  // A line without a separator is still found by its whole text, although Names gives an empty
  // name for it.
  EXPECT_EQ(list.IndexOfName("novalue"), 2);
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.Names(3), "City");
  EXPECT_EQ(list.ValueFromIndex(3), "Köln=Cologne");
  list.SetValue("title", "Q1");
  // The whole line is rewritten, so the name takes the spelling passed to SetValue.
  EXPECT_EQ(list.Get(0), "title=Q1");
  list.SetValue("new", "1");
  EXPECT_EQ(list.Get(list.Count() - 1), "new=1");
  list.SetValue("new", "");  // an empty value removes the line
  EXPECT_EQ(list.IndexOfName("new"), -1);
  // A line that had no separator keeps its text as the name and gains one before the value.
  list.SetValueFromIndex(2, "v");
  EXPECT_EQ(list.Get(2), "novalue=v");
}

TEST(StringList, TextSplitsAtEveryKindOfLineBreak) {
  TStringList list;
  // The pair \r\n counts as one break, while \n\n leaves an empty line between. Text writes every
  // break back as \n and ends the last line with one too.
  list.SetText("a\r\nb\rc\n\nd");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(list.Text(), "a\nb\nc\n\nd\n");
  // A final break ends the line before it and does not start an empty one.
  list.SetText("one\n");
  EXPECT_EQ(list.Count(), 1);
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

// Blanks around a comma belong to that one separator, so "a , b" gives two items, but two commas
// in a row enclose an empty item and a trailing comma adds one at the end.
TEST(StringList, CommaTextReading) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a b\tc", {"a", "b", "c"}},  // blanks and control characters separate too
      {"  a , b  ", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"\"", {""}},
      {"", {}},
      {"\"open", {"open"}},           // an unclosed quote runs to the end
      {"\"ab\"cd", {"ab", "cd"}},      // text after a closing quote is a new item
      {"x=\"1 2\",y", {"x=\"1", "2\"", "y"}},  // quotes count only at the start of an item
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }
}

// Items holding a blank, comma, quote or control character are quoted, with inner quotes doubled.
// A lone empty item must be written as a quoted pair, because bare empty text reads back as a list
// with no items.
TEST(StringList, CommaTextWritingQuotesWhatWouldNotReadBack) {
  const struct {
    std::vector<std::string> items;
    const char* text;
  } cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "e\"f", "tab\there"}, "\"a b\",\"c,d\",\"e\"\"f\",\"tab\there\""},
      {{"a", "", "b"}, "a,,b"},
      {{""}, "\"\""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    TStringList list;
    for (const auto& item : c.items) list.Add(item);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    // Reading the written text back must restore the same items, which holds the writer and the
    // reader to one set of rules.
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(Items(back), c.items) << c.text;
  }
}

TEST(StringList, SortIgnoresCaseAndKeepsEqualLinesInOrder) {
  TStringList list;
  list.SetCommaText("delta,Alpha,charlie,alpha,Bravo");
  list.Sort();
  // "Alpha" stays ahead of "alpha" because it came first in the input; the two compare as equal.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Alpha", "alpha", "Bravo", "charlie", "delta"}));
}

TEST(StringList, AssignCopiesLinesAndRefusesOtherClasses) {
  TStringList a, b;
  a.SetCommaText("x,y");
  b.Add("old");
  b.Assign(a);
  EXPECT_TRUE(b.Equals(a));
  // The lines were copied, so a later change to the source does not reach the target.
  a.Put(0, "changed");
  EXPECT_EQ(b.Get(0), "x");
  // Assigning a list to itself must not clear the lines before they are copied.
  b.Assign(b);
  EXPECT_EQ(b.Count(), 2);
  TPersistent other;
  EXPECT_THROW(b.Assign(other), Exception);
}

}  // namespace
}  // namespace kestrane
