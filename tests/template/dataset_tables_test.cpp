// Dataset tables through whole templates: the bottom-up fill between caption and total rows, the
// cell specifications and their rules, closed, empty and missing datasets, where markers may
// stand (last row, only row, nested table, two tables, two datasets) and the template row's
// formatting carried to every record row.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kestrane/data/datasource.h"
#include "template/dataset_tables.h"
#include "template/tables_fixture.h"

namespace kestrane {
namespace {

class DatasetTables : public ComponentTest {
 public:
  // Renders the builder with DS1 (and, when given, DS2) listed; AutoTables off unless asked.
  void RenderWith(TKestrane& k, const DocBuilder& b, TDataSet* ds1, TDataSet* ds2 = nullptr) {
    k.DataSetList().Add(ds1, "ds1");
    if (ds2 != nullptr) k.DataSetList().Add(ds2, "DS2");
    Render(k, b);
  }
};

TEST(SplitCellSpec, NamesAndFormats) {
  struct Case {
    const char* text;
    std::string name, format;
  };
  const std::vector<Case> cases = {
      {"", "", "*"},
      {" \t\r\a", "", "*"},
      {"NAME", "NAME", ""},
      {" NAME \r\a", "NAME", ""},
      {"PRICE:#,##0.00", "PRICE", "#,##0.00"},
      {"PRICE :0.00", "PRICE ", "0.00"},
      {"A:b:c", "A", "b:c"},
      {"*", "*", ""},
      {"*Total:", "Total:", "*"},
      {"**", "*", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = "x", format = "x";
    SplitCellSpec(c.text, name, format);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(format, c.format);
  }
  std::string name, format;
  SplitCellSpec("*" + std::string(1200, 'x'), name, format);
  EXPECT_EQ(name, std::string(1000, 'x'));
  SplitCellSpec("*" + std::string(999, 'x') + "\xF0\x9F\x98\x80", name, format);  // no half character
  EXPECT_EQ(name, std::string(999, 'x'));
}

TEST_F(DatasetTables, RecordsFillBetweenCaptionAndTotal) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo", "Cy"});
  ds.Next();  // the current record is kept
  TKestrane k;
  RenderWith(k, DocBuilder().Para("before").Table({{"Name", "Amount"},
                                                   {"<#TABLE:DS1>", "x"},
                                                   {"name", "AMOUNT:#,##0.00"},
                                                   {"Total", "t"}}),
             &ds);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)),
            "Name|Amount\nAnn|1,234.50\nBo|1,235.50\nCy|1,236.50\nTotal|t");
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(DatasetTables, CellRules) {
  TMemDataSet ds;
  ds.AddFieldDef("NAME", ftString, 20);
  ds.AddFieldDef("PRICE", ftFloat);
  ds.AddFieldDef("NOTE", ftWideString, 20);
  ds.AddFieldDef("DAY", ftDate);
  ds.AddFieldDef("AT", ftDateTime);
  ds.AddFieldDef("ISO", ftString, 20);  // as a source that cannot type the column gives it
  ds.Open();
  ds.AppendRecord({"Ann", 2.5, "n\xC3\xA9", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15) + EncodeTime(9, 5, 0, 0),
                   "2024-03-15"});
  ds.AppendRecord({"12", TFieldValue{}, "", TFieldValue{}, EncodeDate(2023, 12, 1), "10:30"});
  struct Case {
    const char* spec;
    std::string first, second;  // the cell on the first and the second record's row
  };
  const std::vector<Case> cases = {
      {"NAME", "Ann", "12"},
      {"NAME:0.00", "NAME", "12.00"},  // not a number: the cell names its field
      {"PRICE:0.00", "2.50", ""},      // null under a format: empty
      {"PRICE", "2.5", ""},
      {"price:TXT", "2.5", ""},
      {"NOTE", "n\xC3\xA9", ""},
      // Dates and times take date pictures, in the engine's locale (C's names here).
      {"DAY:dd.mm.yyyy", "15.03.2024", ""},
      {"DAY:dd mmmm yyyy", "15 March 2024", ""},
      {"AT:yyyy-mm-dd hh:nn", "2024-03-15 09:05", "2023-12-01 00:00"},
      {"PRICE:dd.mm.yyyy", "dd3mmyyyy", ""},  // a number takes the picture as a number's
      {"ISO:dd.mm.yyyy hh:nn", "15.03.2024 00:00", "30.12.1899 10:30"},
      {"NAME:dd.mm.yyyy", "NAME", "dd12mmyyyy"},  // text that is no date: a number's picture
      {"MISSING", "MISSING", "MISSING"},
      {"MISSING:0.00", "MISSING", "MISSING"},
      {"*", "*", "*"},
      {"*Total:", "Total:", "Total:"},
      {"", "", ""},
  };
  std::vector<std::string> marker, specs;
  for (const Case& c : cases) {
    marker.push_back(marker.empty() ? "<#table:DS1>" : "");
    specs.push_back(c.spec);
  }
  TKestrane k;
  RenderWith(k, DocBuilder().Table({marker, specs}), &ds);
  word::Table table = Doc(k).Tables().Item(1);
  ASSERT_EQ(table.Rows().Count(), 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].spec);
    EXPECT_EQ(CellText(table.Cell(1, static_cast<long>(i) + 1)), cases[i].first);
    EXPECT_EQ(CellText(table.Cell(2, static_cast<long>(i) + 1)), cases[i].second);
  }
}

// Closed, empty and missing datasets each leave the marker row gone; what the template row shows
// differs.
TEST_F(DatasetTables, ATemplateRowsTextBoxIsCopiedAndFilledPerRecord) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo", "Cy"});
  ds.Next();
  const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>";
  auto row = [&](const std::string& first, const std::string& second) {
    return "<w:tr>" + cell + first + "</w:tc>" + cell + DocBuilder::ParaXml({{second, ""}}, "") + "</w:tc></w:tr>";
  };
  // The name cell holds its specification and a text box anchored in a paragraph of its own.
  const std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
      "<w:gridCol w:w=\"3000\"/></w:tblGrid>" + row(DocBuilder::ParaXml({{"<#TABLE:DS1>", ""}}, ""), "x") +
      row(DocBuilder::ParaXml({{"NAME", "<w:b/>"}}, "") + DocBuilder::TextBoxXml({"card <#CITY>"}, 7),
          "AMOUNT:0.00") +
      row(DocBuilder::ParaXml({{"Total", ""}}, ""), "t") + "</w:tbl>";
  TKestrane k;
  RenderWith(k, DocBuilder().Raw(table).Para("after"), &ds);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "Ann\r|1234.50\nBo\r|1235.50\nCy\r|1236.50\nTotal|t");
  ASSERT_EQ(Doc(k).Shapes().Count(), 3);
  EXPECT_EQ(ShapeText(k, 1), "card Ann town");
  EXPECT_EQ(ShapeText(k, 2), "card Bo town");
  EXPECT_EQ(ShapeText(k, 3), "card Cy town");
  // The value takes the formatting of its cell's field name.
  word::Range value = Doc(k).Tables().Item(1).Rows().Item(2).Cells().Item(1).Range();
  value.SetEnd(value.Start() + 2);
  EXPECT_EQ(value.Text(), "Bo");
  EXPECT_TRUE(value.Font().Bold());
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(DatasetTables, ClosedEmptyAndMissingDatasets) {
  struct Case {
    const char* name;
    bool listed, open;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"closed", true, false, "h|h\n|\nend|end"},
      {"missing", false, false, "h|h\n|\nend|end"},
      // One pass over the empty record: literals come back, fields render empty.
      {"open, no records", true, true, "h|h\nlit|\nend|end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet ds;
    ds.AddFieldDef("NAME", ftString, 10);
    if (c.open) ds.Open();
    TKestrane k;
    RenderWith(k,
               DocBuilder().Table({{"h", "h"}, {"<#table:DS1>", ""}, {"*lit", "NAME"}, {"end", "end"}}),
               c.listed ? &ds : nullptr);
    EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), c.expected);
  }
}

// A source without records whose fields are told only by its records: JSON's `[]` names no
// field, and its table's field cells stay empty instead of showing their names.
TEST_F(DatasetTables, AnEmptyJsonArrayGivesAnEmptyBody) {
  std::ofstream(Path("empty.json")) << "[]";
  std::unique_ptr<TDataSet> data = OpenDataSource("json:" + Path("empty.json"));
  TKestrane k;
  RenderWith(k,
             DocBuilder().Table({{"<#table:DS1>", "", ""}, {"ORDER_NO", "DAY:dd.mm.yyyy", "*lit"}, {"end", "end", "end"}}),
             data.get());
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "||lit\nend|end|end");
  ExpectReadersSee(k, {"lit", "end"});
}

// An RTF template's table is a table: its marker fills it instead of making an automatic table
// of its own, and its field row gives the columns.
TEST_F(DatasetTables, AnRtfTemplatesTableIsFilled) {
  std::ofstream(Path("template.rtf")) << "{\\rtf1\\ansi Orders\\par"
                                         "\\trowd\\cellx3000\\cellx6000\\pard\\intbl <#table:DS1>\\cell\\cell\\row"
                                         "\\pard\\intbl NAME\\cell *each\\cell\\row"
                                         "\\pard\\intbl end\\cell end\\cell\\row\\pard After\\par}";
  TMemDataSet ds;
  People(ds, {"Ann", "Bo"});
  TKestrane k;
  k.DataSetList().Add(&ds, "DS1");
  k.SetFilename(Path("template.rtf"));
  k.Parse();
  ASSERT_EQ(Doc(k).Tables().Count(), 1);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "Ann|each\nBo|each\nend|end");
  word::Package report = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
  EXPECT_EQ(word::testing::Lines(word::testing::DocumentProblems(report)), "");
  ExpectReadersSee(k, {"Orders", "Ann", "Bo", "each", "After"});
}

TEST_F(DatasetTables, WhereMarkersStand) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo"});
  TMemDataSet ds2;
  People(ds2, {"Zed"});
  TKestrane k;
  k.SetAutoTables(false);
  RenderWith(k,
             DocBuilder()
                 .Table({{"<#table:DS1>"}})               // the only row: the table goes
                 .Para("")
                 .Table({{"a"}, {"<#table:DS1>"}})        // the last row: only that row goes
                 .Para("")
                 .Table({{"<#table:DS1>"}, {"NAME"}})     // a later table is still searched
                 .Para("")
                 .Table({{"<#table:ds2>"}, {"NAME"}, {"<#table:DS1>"}, {"CITY"}})  // two datasets
                 .Para("")
                 .Table({{"<#table:DS1>"}, {"NAME"}, {"<#table:DS1>"}, {"NAME"}}),  // first only
             &ds, &ds2);
  ASSERT_EQ(Doc(k).Tables().Count(), 4);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "a");
  EXPECT_EQ(TableText(Doc(k).Tables().Item(2)), "Ann\nBo");
  EXPECT_EQ(TableText(Doc(k).Tables().Item(3)), "Zed\nAnn town\nBo town");
  EXPECT_EQ(TableText(Doc(k).Tables().Item(4)), "Ann\nBo\n<#table:DS1>\nNAME");
}

TEST_F(DatasetTables, NestedTableFillsItself) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo", "Cy"});
  const std::string outer = AroundNestedTable(DocBuilder::TableXml({{"<#table:DS1>", ""}, {"NAME", "CITY"}}));
  TKestrane k;
  RenderWith(k, DocBuilder().Raw(outer).Para(""), &ds);
  word::Table table = Doc(k).Tables().Item(1);
  EXPECT_EQ(table.Rows().Count(), 3);
  EXPECT_EQ(CellText(table.Cell(1, 1)), "top");
  EXPECT_EQ(CellText(table.Cell(3, 1)), "bottom");
  EXPECT_EQ(TableText(table.Tables().Item(1)), "Ann|Ann town\nBo|Bo town\nCy|Cy town");
}

// Pictures and memos are inserted into their cells record by record; the current record's
// empty picture must not make the other records' pictures text.
TEST_F(DatasetTables, PicturesAndMemosInCells) {
  TMemDataSet ds;
  ds.AddFieldDef("NAME", ftString, 20);
  ds.AddFieldDef("PIC", ftGraphic);
  ds.AddFieldDef("M", ftFmtMemo);
  ds.Open();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                          std::string("\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0", 13) + "CRC!" +
                          std::string("\0\0\0\0IEND", 8) + "CRC!";
  ds.AppendRecord({"Ann", TFieldValue{}, "{\\rtf1\\ansi first {\\b memo}\\par}"});
  ds.AppendRecord({"Bo", png, "{\\rtf1\\ansi second\\par}"});
  ds.First();
  TKestrane k;
  RenderWith(k,
             DocBuilder()
                 .Table({{"<#table:DS1>", ""}, {"NAME", "PIC"}})
                 .Para("")
                 .Table({{"<#table:DS1>", ""}, {"NAME", "M"}})
                 .Para(""),
             &ds);
  word::Table t = Doc(k).Tables().Item(1);
  EXPECT_EQ(TableText(t), "Ann|\nBo|\x01");
  EXPECT_EQ(t.Range().InlineShapes().Count(), 1);
  t = Doc(k).Tables().Item(2);
  EXPECT_EQ(TableText(t), "Ann|first memo\nBo|second");
  const long memo = t.Cell(1, 2).Range().Start();
  EXPECT_FALSE(Doc(k).Range(memo, memo + 5).Font().Bold());
  EXPECT_TRUE(Doc(k).Range(memo + 6, memo + 10).Font().Bold());
}

TEST_F(DatasetTables, TemplateRowFormattingOnEveryRow) {
  TMemDataSet ds;
  // The last record's empty name must not take the formatting from the rows above it.
  People(ds, {"Ann", "Bo", "Cy", ""});
  const std::string row =
      "<w:tr><w:trPr><w:trHeight w:val=\"500\"/></w:trPr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/>"
      "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/></w:tcPr>"
      "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>NAME</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>CITY</w:t></w:r></w:p></w:tc></w:tr>";
  const std::string table =
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"6000\" w:type=\"dxa\"/><w:gridSpan w:val=\"3\"/></w:tcPr>"
      "<w:p><w:r><w:t>&lt;#table:DS1&gt;</w:t></w:r></w:p></w:tc></w:tr>" + row + "</w:tbl>";
  TKestrane k;
  RenderWith(k, DocBuilder().Raw(table).Para(""), &ds);
  word::Table t = Doc(k).Tables().Item(1);
  ASSERT_EQ(TableText(t), "Ann|Ann town\nBo|Bo town\nCy|Cy town\n| town");
  const std::string saved = Path("report.docx");
  Doc(k).SaveAs(saved);
  const std::string xml = word::Package::Open(saved).Read("word/document.xml");
  auto count = [&xml](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<w:gridSpan w:val=\"2\"/>"), 4u);
  EXPECT_EQ(count("w:fill=\"FFFF00\""), 4u);
  EXPECT_EQ(count("<w:jc w:val=\"right\"/>"), 4u);
  EXPECT_EQ(count("<w:trHeight w:val=\"500\"/>"), 4u);
  for (long r = 1; r <= 3; ++r) EXPECT_TRUE(t.Cell(r, 1).Range().Font().Bold()) << r;
}

}  // namespace
}  // namespace kestrane
