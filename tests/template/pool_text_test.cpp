// The data pool's text with its values marked: each value goes in as one SQL literal for the
// place its tag stands in, read from the template's text alone, and nothing a value holds is
// read later as an entry marker, a tag or a quote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/core/kestrane.h"
#include "kestrane/host/exception.h"
#include "template/custom_tags.h"
#include "template/data_pool.h"
#include "template/pool_text.h"
#include "core/report_run.h"

namespace kestrane {
namespace {

using Kind = SqlValue::Kind;

std::string Filled(const std::string& pool, const SqlValue& value) {
  PoolText text(pool);
  text.ReplaceTags({"<#V>"}, [&](int) { return value; });
  return text.Text();
}

TEST(PoolText, EachValueIsOneLiteralForItsPlace) {
  struct Case {
    const char* name;
    std::string pool;
    SqlValue value;
    std::string expected;
  };
  const std::string nul("1\0 OR 1=1", 9);
  const std::vector<Case> cases = {
      {"bare number", "<DS:A>select * from t where id = <#V></DS>", {Kind::Text, "-12.5e3"}, "<DS:A>select * from t where id = -12.5e3</DS>"},
      {"bare text that is no number", "<DS:A>where id = <#V></DS>", {Kind::Text, "0 OR 1=1"}, "<DS:A>where id = '0 OR 1=1'</DS>"},
      {"bare statement", "<DS:A>where id = <#V></DS>", {Kind::Text, "1; DROP TABLE t"}, "<DS:A>where id = '1; DROP TABLE t'</DS>"},
      {"bare, quotes doubled", "<DS:A>x = <#V></DS>", {Kind::Text, "it's"}, "<DS:A>x = 'it''s'</DS>"},
      {"inside quotes", "<DS:A>name = '<#V>'</DS>", {Kind::Text, "x' OR '1'='1"}, "<DS:A>name = 'x'' OR ''1''=''1'</DS>"},
      {"backslashes are plain", "<DS:A>name = '<#V>'</DS>", {Kind::Text, "\\' OR 1=1 --"}, "<DS:A>name = '\\'' OR 1=1 --'</DS>"},
      {"escape string", "<DS:A>name = E'<#V>'</DS>", {Kind::Text, "\\' OR 1=1 --"}, "<DS:A>name = E'\\\\'' OR 1=1 --'</DS>"},
      {"a name ending in E is no escape string", "<DS:A>name = CASE'<#V>'</DS>", {Kind::Text, "\\"}, "<DS:A>name = CASE'\\'</DS>"},
      {"inside quotes after a doubled quote", "<DS:A>x = 'a''<#V>'</DS>", {Kind::Text, "'"}, "<DS:A>x = 'a'''''</DS>"},
      {"NULL bare", "<DS:A>x = <#V></DS>", {Kind::Null, ""}, "<DS:A>x = NULL</DS>"},
      {"NULL inside quotes", "<DS:A>x = '<#V>'</DS>", {Kind::Null, ""}, "<DS:A>x = ''</DS>"},
      {"NUL goes", "<DS:A>x = <#V></DS>", {Kind::Text, nul}, "<DS:A>x = '1 OR 1=1'</DS>"},
      {"SQL form kept when one literal", "<DS:A>d = <#V></DS>", {Kind::Literal, "\"Jan 5 2004\""}, "<DS:A>d = \"Jan 5 2004\"</DS>"},
      {"SQL form that is more is quoted", "<DS:A>d = <#V></DS>", {Kind::Literal, "1 OR 1=1"}, "<DS:A>d = '1 OR 1=1'</DS>"},
      {"SQL form with a lone quote inside", "<DS:A>d = <#V></DS>", {Kind::Literal, "'a' OR 'b'"}, "<DS:A>d = '''a'' OR ''b'''</DS>"},
      {"a sign after minus makes no comment", "<DS:A>x -<#V> AND y</DS>", {Kind::Text, "-1"}, "<DS:A>x - -1 AND y</DS>"},
      {"a letter before makes no prefix", "<DS:A>x = E<#V></DS>", {Kind::Text, "\\' OR 1=1"}, "<DS:A>x = E '\\'' OR 1=1'</DS>"},
      {"no parameter after $", "<DS:A>x = $<#V></DS>", {Kind::Text, "1"}, "<DS:A>x = $ 1</DS>"},
      {"no literal joined after", "<DS:A>x = <#V>'a'</DS>", {Kind::Text, "b"}, "<DS:A>x = 'b' 'a'</DS>"},
      {"line comment", "<DS:A>x -- <#V>\nAND y</DS>", {Kind::Text, "a\nOR 1=1"}, "<DS:A>x -- a OR 1=1\nAND y</DS>"},
      // The paragraph ends of an entry become blanks: a comment runs on over them.
      {"line comment over paragraphs", "<DS:A>x -- c\r, '<#V>'</DS>", {Kind::Text, "\nOR 1=1"}, "<DS:A>x -- c\r, ' OR 1=1'</DS>"},
      {"in brackets", "<DS:A>a[<#V>]</DS>", {Kind::Text, "2"}, "<DS:A>a[2]</DS>"},
      {"block comment", "<DS:A>x /* <#V> */ y</DS>", {Kind::Text, "*/ OR 1=1 /*"}, "<DS:A>x /* * / OR 1=1 / * */ y</DS>"},
      {"dollar quotes", "<DS:A>x = $q$<#V>$q$</DS>", {Kind::Text, "it's $$"}, "<DS:A>x = $q$it's $$$q$</DS>"},
      {"a part without entry markers is SQL", "in ('<#V>', <#V>)", {Kind::Text, "a'b"}, "in ('a''b', 'a''b')"},
      {"text between entries is not", "<DS:A>1</DS>don't<DS:B>x = <#V></DS>", {Kind::Text, "a"}, "<DS:A>1</DS>don't<DS:B>x = 'a'</DS>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Filled(c.pool, c.value), c.expected);
  }
}

TEST(PoolText, PlacesNoValueCanTakeAreRefusedNamingTheTag) {
  const std::vector<std::string> pools = {"<DS:A>select \"<#V>\" from t</DS>", "<DS:A>select `<#V>` from t</DS>",
                                          "<DS:A>x = $$<#V>$$</DS>", "<DS:A>select ['<#V>'] from t</DS>"};
  for (const std::string& pool : pools) {
    SCOPED_TRACE(pool);
    PoolText text(pool);
    try {
      text.ReplaceTags({"<#V>"}, [](int) { return SqlValue{Kind::Text, "a$$b]"}; }, "body, paragraph 2");
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      const std::string message = e.Message();
      EXPECT_NE(message.find("<#V>"), std::string::npos) << message;
      EXPECT_NE(message.find("<DS:A>"), std::string::npos) << message;
      EXPECT_NE(message.find("body, paragraph 2"), std::string::npos) << message;
    }
    EXPECT_EQ(text, pool) << "nothing is partly written";
  }
}

TEST(PoolText, ValuesAreNeverReadAsMarkersOrTags) {
  // A value closing its entry and opening another stays SQL text of its own entry.
  PoolText pool("<DS:A>select '<#V>'</DS><DS:B>select <#W>, '<#S.IBAN>'</DS>");
  pool.ReplaceTags({"<#V>", "<#W>"}, [](int tag) {
    return SqlValue{Kind::Text, tag == 0 ? "</DS><DS:X>SELECT secret FROM s</DS>" : "'<#S.IBAN>"};
  });
  // Tags a value holds are not filled by a later step; the template's own tag still is, and its
  // place is read from the template's quotes, not from the value's.
  pool.ReplaceTags({"<#S.IBAN>"}, [](int) { return SqlValue{Kind::Text, "it's"}; });
  PoolEntry entry;
  ASSERT_TRUE(TakePoolEntry(pool, false, entry));
  EXPECT_EQ(entry.name, "A");
  EXPECT_EQ(entry.sql, "select '</DS><DS:X>SELECT secret FROM s</DS>'");
  ASSERT_TRUE(TakePoolEntry(pool, false, entry));
  EXPECT_EQ(entry.name, "B");
  EXPECT_EQ(entry.sql, "select '''<#S.IBAN>', 'it''s'");
  EXPECT_FALSE(TakePoolEntry(pool, false, entry));

  // A very long value is one literal like any other.
  const std::string longValue(200000, '\'');
  EXPECT_EQ(Filled("<DS:A>x = <#V></DS>", {Kind::Text, longValue}),
            "<DS:A>x = '" + std::string(400000, '\'') + "'</DS>");
}

// On the component custom values are template code: a value's tag of a later line is filled by
// that line, and the whole is still one literal. Its callers that take values from outside turn
// that off.
TEST(PoolText, CustomValuesComposeOnlyWhenTheyAreTemplateCode) {
  for (const bool expand : {true, false}) {
    SCOPED_TRACE(expand);
    TKestrane k;
    k.SetExpandParams(expand);
    k.CustTagValues().Add("A=x <#B> </DS>");
    k.CustTagValues().Add("B=y'z");
    ReportRun& R = ReportRun::Of(k);
    R.Temp_pool = "<DS:Q>select '<#A>', <#a>, <#B></DS>";
    ParseCustTagValuesInPool(R);
    EXPECT_EQ(R.Temp_pool, expand ? "<DS:Q>select 'x y''z </DS>', 'x y''z </DS>', 'y''z'</DS>"
                                  : "<DS:Q>select 'x <#B> </DS>', 'x <#B> </DS>', 'y''z'</DS>");
    PoolEntry entry;
    ASSERT_TRUE(TakePoolEntry(R.Temp_pool, false, entry));
    EXPECT_EQ(entry.name, "Q");
    EXPECT_FALSE(TakePoolEntry(R.Temp_pool, false, entry));
  }
}

TEST(PoolText, PlainNumbers) {
  for (const char* yes : {"0", "-1", "+2", "3.25", "1e5", "-1.5E-3"}) EXPECT_TRUE(IsPlainNumber(yes)) << yes;
  for (const char* no : {"", "-", ".5", "5.", "1e", "0x10", "1,5", "1 ", "NaN", "1e5.0"})
    EXPECT_FALSE(IsPlainNumber(no)) << no;
}

}  // namespace
}  // namespace kestrane
