// Dataset field tags through whole templates: values of every field type, letter case, NULLs,
// memos, empty and closed datasets, tags of several fields in any order, the regions reached; and
// the two text forms of a field value (document and SQL) with their events.
#include <random>
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/host/sysutils.h"
#include "template/field_tags.h"
#include "template/word_text.h"

namespace kestrane {
namespace {

class FieldTags : public ComponentTest {
 public:
  FieldTags() {
    ds.AddFieldDef("NAME", ftString, 20);
    ds.AddFieldDef("Amount", ftFloat);
    ds.AddFieldDef("PAID", ftBoolean);
    ds.AddFieldDef("PRICE", ftCurrency);
    ds.AddFieldDef("NOTE", ftMemo);
    ds.AddFieldDef("WIDE", ftWideString, 20);
    ds.AddFieldDef("NAME2", ftString, 20);
    ds.AddFieldDef("NUL", ftString, 20);
    ds.Open();
    ds.AppendRecord({"Ann", 12.5, true, 3.0, "a\nb", "Żółw", "Bo", std::monostate{}});
  }

  // The body after a parse of paragraphs with ds listed as ORDERS.
  std::string Fill(const std::vector<std::string>& paragraphs,
                   const std::function<void(TKestrane&)>& configure = nullptr) {
    return BodyOf(paragraphs, [&](TKestrane& k) {
      k.DataSetList().Add(&ds, "orders");
      if (configure) configure(k);
    });
  }

  TMemDataSet ds;
};

TEST_F(FieldTags, FillTheCurrentRecord) {
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"string", "Dear <#ORDERS.NAME>!", "Dear Ann!"},
      {"any letter case", "<#orders.amount> <#Orders.Name>", "12.5 Ann"},
      {"boolean as text", "<#ORDERS.PAID>", "True"},
      {"currency as text", "<#ORDERS.PRICE>", "3"},
      {"wide string", "<#ORDERS.WIDE>", "Żółw"},
      {"NULL", "[<#ORDERS.NUL>]", "[]"},
      {"NAME and NAME2 side by side", "<#ORDERS.NAME><#ORDERS.NAME2>", "AnnBo"},
      // NAME2 is filled first (longer names first); NAME's tag stands before NAME2's value.
      {"tags of two fields in any order", "<#ORDERS.NAME> x <#ORDERS.NAME2>", "Ann x Bo"},
      {"unknown field stays", "<#ORDERS.NOPE>", "<#ORDERS.NOPE>"},
      {"other dataset stays", "<#OTHER.NAME>", "<#OTHER.NAME>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fill({c.text}), c.expected);
  }
}

TEST_F(FieldTags, MemoKeepsItsLineBreaks) {
  EXPECT_EQ(Fill({"[<#ORDERS.NOTE>]"}), "[a\rb]");
}

TEST_F(FieldTags, EmptyClosedAndUnrecognised) {
  // A custom prefix in lower case is compared unchanged against upper-cased text: no tag matches.
  EXPECT_EQ(Fill({"{{orders.NAME}}"},
                 [](TKestrane& k) {
                   k.Marks().SetPrefix("{{");
                   k.Marks().SetPostfix("}}");
                 }),
            "Ann");
  EXPECT_EQ(Fill({"[[xY.NAME]]"},
                 [](TKestrane& k) {
                   k.Marks().SetPrefix("[[x");
                   k.Marks().SetPostfix("]]");
                   k.DataSetList().GetDsItem(0)->SetDsName("Y");
                 }),
            "[[xY.NAME]]");
  EXPECT_EQ(Fill({"<#ORDERS.NAME>"}, [](TKestrane& k) {
              k.SetOnGetTXTValue([](TObject*, TField*, std::string& v) { v.clear(); });
            }),
            "");
  ds.EmptyDataSet();
  EXPECT_EQ(Fill({"a<#ORDERS.NAME>b<#ORDERS.NOPE>"}), "ab<#ORDERS.NOPE>");
  ds.Close();
  EXPECT_EQ(Fill({"<#ORDERS.NAME>"}), "<#ORDERS.NAME>");
}

TEST_F(FieldTags, EachFieldIsSearchedOverTheWholeRegion) {
  // Long values are written tag by tag, each search going on from the last one. NAME2 goes first
  // (longer names first) and leaves the selection after its last value; NAME's tags stand before.
  const std::string longName(250, 'n'), longName2(250, 'm');
  ds.SetFieldValue("NAME", longName);
  ds.SetFieldValue("NAME2", longName2);
  EXPECT_EQ(Fill({"<#ORDERS.NAME> x <#ORDERS.NAME2> y <#ORDERS.NAME>"}),
            longName + " x " + longName2 + " y " + longName);
}

TEST_F(FieldTags, ReachTextBoxesAndHeadersWhenAsked) {
  TKestrane k;
  k.DataSetList().Add(&ds, "ORDERS");
  Render(k, DocBuilder().Para("<#ORDERS.NAME2>").TextBox({"<#ORDERS.NAME>"}));
  EXPECT_EQ(ShapeText(k, 1), "Ann");
  for (bool headerFooter : {false, true}) {
    SCOPED_TRACE(headerFooter ? "--header-footer" : "no --header-footer");
    TKestrane k;
    k.DataSetList().Add(&ds, "ORDERS");
    k.SetNeedHeaderFooterProc(headerFooter);
    // Neither the body nor a text box holds a tag of the dataset: the header and footer alone
    // must get it processed.
    Render(k, DocBuilder().Para("body").Header("h <#ORDERS.NAME2>").Footer("f <#ORDERS.Amount>"));
    EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary),
              headerFooter ? "h Bo" : "h <#ORDERS.NAME2>");
    EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary, false),
              headerFooter ? "f 12.5" : "f <#ORDERS.Amount>");
  }
}

TEST_F(FieldTags, FillFootnotesEndnotesAndCommentsAlways) {
  // No tag of the dataset stands in the body: the notes alone must get it processed.
  TKestrane k;
  k.DataSetList().Add(&ds, "ORDERS");
  Render(k, DocBuilder()
                .Raw("<w:p><w:r><w:t>body</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r>"
                     "<w:endnoteReference w:id=\"1\"/></w:r><w:r><w:commentReference w:id=\"0\"/></w:r></w:p>")
                .Notes("footnotes", "<w:footnote w:id=\"1\"><w:p><w:r><w:t>f &lt;#ORDERS.NAME&gt;</w:t></w:r></w:p>"
                                    "</w:footnote>")
                .Notes("endnotes", "<w:endnote w:id=\"1\"><w:p><w:r><w:t>e &lt;#ORDERS.Amount&gt;</w:t></w:r></w:p>"
                                   "</w:endnote>")
                .Notes("comments", "<w:comment w:id=\"0\" w:author=\"A\"><w:p><w:r><w:t>c &lt;#ORDERS.NAME2&gt;"
                                   "</w:t></w:r></w:p></w:comment>"));
  EXPECT_EQ(Doc(k).Footnotes().Item(1).Range().Text(), "f Ann\r");
  EXPECT_EQ(Doc(k).Endnotes().Item(1).Range().Text(), "e 12.5\r");
  EXPECT_EQ(Doc(k).Comments().Item(1).Range().Text(), "c Bo\r");
}

// A field's value is data: a tag of a later entry in it is printed, not filled.
TEST_F(FieldTags, AValueHoldingALaterEntrysTagStaysAsItIs) {
  TMemDataSet second;
  second.AddFieldDef("X", ftString, 5);
  second.Open();
  second.AppendRecord({"ok"});
  EXPECT_EQ(Fill({"<#ORDERS.NAME2> <#B.X>"}, [&](TKestrane& k) {
              ds.SetFieldValue("NAME2", "<#B.X>");
              k.DataSetList().Add(&second, "B");
            }),
            "<#B.X> ok");
}

TEST_F(FieldTags, ValueForTextOrSQL) {
  TMemDataSet t;
  t.AddFieldDef("B", ftBoolean);
  t.AddFieldDef("C", ftCurrency);
  t.AddFieldDef("F", ftFloat);
  t.AddFieldDef("D", ftDate);
  t.AddFieldDef("S", ftString, 20);
  t.AddFieldDef("M", ftMemo);
  t.AddFieldDef("W", ftWideString, 20);
  t.AddFieldDef("G", ftGraphic);
  t.Open();
  t.AppendRecord({false, 2.5, 2.5, EncodeDate(2004, 1, 5), "O'Hara", "it's\nme", "l'eau", "GIF89a"});
  TKestrane k;
  ReportRun& R = ReportRun::Of(k);
  struct Case {
    const char* field;
    std::string text, sql;
  };
  const std::vector<Case> cases = {
      {"B", "False", "0"},
      {"C", "2.5", "2.50"},
      {"F", "2.5", "2.5"},
      {"D", DateToStr(EncodeDate(2004, 1, 5)), "\"Jan 5 2004\""},
      {"S", "O'Hara", "O''Hara"},
      {"M", "it's\r\nme", "it''s\r\nme"},
      {"W", "l'eau", "l''eau"},
      {"G", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(GetFieldValue(R, t.FieldByName(c.field), false), c.text);
    EXPECT_EQ(GetFieldValue(R, t.FieldByName(c.field), true), c.sql);
  }
  // Each mode asks its own event, which sees the final text (quotes already doubled).
  std::string seen;
  k.SetOnGetSQLValue([&](TObject* sender, TField* f, std::string& v) {
    EXPECT_EQ(sender, &k);
    seen = f->FieldName() + ":" + v;
    v = "sql";
  });
  k.SetOnGetTXTValue([](TObject*, TField*, std::string& v) { v = "txt"; });
  EXPECT_EQ(GetFieldValue(R, t.FieldByName("S"), true), "sql");
  EXPECT_EQ(seen, "S:O''Hara");
  EXPECT_EQ(GetFieldValue(R, t.FieldByName("S"), false), "txt");
}

TEST(FieldLists, LongestFirstAndOnlyThoseTagged) {
  TMemDataSet t;
  for (const char* name : {"A", "BBB", "CC", "DDD", "Ee"}) t.AddFieldDef(name, ftString, 5);
  t.Open();
  TStringList all;
  GetFieldList(&t, all);
  EXPECT_EQ(all.Lines(), (std::vector<std::string>{"BBB", "DDD", "CC", "Ee", "A"}));
  auto present = GetFieldListAjusted(&t, "<#t.ee> <#T.A> <#T.CC", "<#T.", ">");
  EXPECT_EQ(present->Lines(), (std::vector<std::string>{"Ee", "A"}));
  EXPECT_EQ(AjustFieldList(all, "nothing", "<#T.", ">")->Count(), 0);
}

// The list keeps the order that the exchange sort gives names of equal length (field tags are
// filled in it), checked against that sort on names of random lengths, some outside the BMP
// (two units each).
TEST(FieldLists, EqualLengthsInTheExchangeSortsOrder) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const int count = static_cast<int>(random() % 40);
    const int longest = 1 + static_cast<int>(random() % 5);
    TMemDataSet t;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      std::string name = "f" + std::to_string(i) + ":";
      for (int n = static_cast<int>(random() % longest); n > 0; --n) name += random() % 4 ? "x" : "\xF0\x9F\x98\x80";
      names.push_back(name);
      t.AddFieldDef(name, ftString, 5);
    }
    t.Open();
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j)
        if (WordLength(names[j]) > WordLength(names[i]))
          std::swap(names[i], names[j]);
    TStringList all;
    GetFieldList(&t, all);
    EXPECT_EQ(all.Lines(), names);
  }
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// With TagFormats, a field tag may carry a picture wherever it stands; without it, the tag names a
// field of that name, as it always has.
TEST_F(FieldTags, APictureAfterTheFieldsNameFormatsItsValue) {
  TMemDataSet t;
  t.AddFieldDef("N", ftFloat);
  t.AddFieldDef("D", ftDate);
  t.AddFieldDef("S", ftString, 10);
  t.Open();
  t.AppendRecord({1234.5, EncodeDate(2024, 3, 15), "word"});
  const auto with = [&](TKestrane& k) {
    k.DataSetList().Add(&t, "T");
    k.SetTagFormats(true);
  };
  EXPECT_EQ(Fill({"<#T.N:#,##0.00>|<#T.D:dd.mm.yyyy>|<#T.S:0>|<#T.N:0>|<#t.n:0.0>"}, with),
            "1,234.50|15.03.2024|word|1235|1234.5");
  EXPECT_EQ(Fill({"<#T.N:0>"}, [&](TKestrane& k) { k.DataSetList().Add(&t, "T"); }), "<#T.N:0>");
}

}  // namespace
}  // namespace kestrane
