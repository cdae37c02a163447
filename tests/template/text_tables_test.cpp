// Text tables through whole templates: row copies filled top-down with their formatting, tags
// found in any letter case and any number of times, the OnGetTXTValue event, markers outside
// tables, in text boxes and in several tables, closed and empty datasets, and the obsolete forms;
// what stands in a band (a text box, a bookmark, a content control, a footnote) comes with each
// copy.
#include <string>
#include <vector>

#include "core/report_run.h"
#include "kestrane/host/exception.h"
#include "template/tables_fixture.h"
#include "template/text_tables.h"

namespace kestrane {
namespace {

class TextTables : public ComponentTest {
 public:
  void RenderText(TKestrane& k, const DocBuilder& b, TDataSet* ds) {
    k.SetTextTables(true);
    k.SetAutoTables(false);
    k.DataSetList().Add(ds, "DS1");
    Render(k, b);
  }
};

TEST_F(TextTables, RowCopiesFilledInRecordOrder) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo", "Cy"});
  ds.Last();
  const std::string table =
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
      "<w:gridCol w:w=\"3000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:p><w:r><w:t>head</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>&lt;#txttable:DS1&gt;</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>"
      "<w:tr><w:tc><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"00FF00\"/></w:tcPr>"
      "<w:p><w:r><w:t xml:space=\"preserve\">Name: </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
      "<w:t>&lt;#name&gt;</w:t></w:r><w:r><w:t xml:space=\"preserve\">, &lt;#NAME&gt; &lt;#NOPE&gt;</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>&lt;#City&gt; &lt;#AMOUNT&gt;</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>foot</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>";
  TKestrane k;
  k.SetOnGetTXTValue([](TObject*, TField* f, std::string& v) {
    if (f->FieldName() == "CITY") v = "[" + v + "]";
  });
  RenderText(k, DocBuilder().Raw(table).Para(""), &ds);
  word::Table t = Doc(k).Tables().Item(1);
  EXPECT_EQ(TableText(t),
            "head|\n"
            "Name: Ann, Ann <#NOPE>|[Ann town] 1234.5\n"
            "Name: Bo, Bo <#NOPE>|[Bo town] 1235.5\n"
            "Name: Cy, Cy <#NOPE>|[Cy town] 1236.5\n"
            "foot|");
  for (long r = 2; r <= 4; ++r) {
    SCOPED_TRACE(r);
    word::Range cell = t.Cell(r, 1).Range();
    EXPECT_FALSE(Doc(k).Range(cell.Start(), cell.Start() + 1).Font().Bold());
    EXPECT_TRUE(Doc(k).Range(cell.Start() + 6, cell.Start() + 7).Font().Bold());
  }
  const std::string saved = Path("report.docx");
  Doc(k).SaveAs(saved);
  const std::string xml = word::Package::Open(saved).Read("word/document.xml");
  std::size_t shaded = 0;
  for (std::size_t at = xml.find("00FF00"); at != std::string::npos; at = xml.find("00FF00", at + 1))
    ++shaded;
  EXPECT_EQ(shaded, 3u);
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(TextTables, ABandsTextBoxBookmarkContentControlAndFootnoteComeWithEachCopy) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo", "Cy"});
  const std::string box = DocBuilder::TextBoxXml({"badge <#NAME>"}, 4);
  const std::string table =
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
      "</w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>&lt;#txttable:DS1&gt;</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:bookmarkStart w:id=\"1\" w:name=\"Who\"/><w:sdt><w:sdtPr><w:id w:val=\"77\"/>"
      "</w:sdtPr><w:sdtContent><w:r><w:t>&lt;#NAME&gt;</w:t></w:r></w:sdtContent></w:sdt>"
      "<w:bookmarkEnd w:id=\"1\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>" + box +
      "</w:tc></w:tr></w:tbl>";
  const std::string notes =
      "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>note &lt;#NAME&gt;</w:t></w:r></w:p></w:footnote>";
  TKestrane k;
  RenderText(k, DocBuilder().Raw(table).Para("").Notes("footnotes", notes), &ds);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "Ann\x02\r\nBo\x02\r\nCy\x02\r");
  ASSERT_EQ(Doc(k).Shapes().Count(), 3);
  // Each copy of the band's text box is filled from its own record.
  EXPECT_EQ(ShapeText(k, 1), "badge Ann");
  EXPECT_EQ(ShapeText(k, 2), "badge Bo");
  EXPECT_EQ(ShapeText(k, 3), "badge Cy");
  // Each copy's reference names a note of its own (the checks of Render see that it is there and
  // referenced once): the band's own row is the last record's, with the band's note.
  word::Package report = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
  const std::string body = report.Read("word/document.xml");
  // The content control around the tag comes with each copy, under an id of its own.
  EXPECT_EQ(body.find("<w:id w:val=\"77\"/>"), body.rfind("<w:id w:val=\"77\"/>"));
  EXPECT_NE(body.find("<w:id w:val=\"77\"/>"), std::string::npos);
  // Each copy's note is filled from its own record.
  EXPECT_EQ(Doc(k).Footnotes().Count(), 3);
  word::Notes rowNotes = Doc(k).Tables().Item(1).Range().Footnotes();  // in the order of the rows
  std::string texts;
  for (long i = 1; i <= rowNotes.Count(); ++i) texts += "[" + rowNotes.Item(i).Range().Text() + "]";
  EXPECT_EQ(texts, "[note Ann\r][note Bo\r][note Cy\r]");
}

TEST_F(TextTables, RecordCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    bool open;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one record", {"Ann"}, true, "<#NAME>!\nAnn!\nend"},
      {"no records", {}, true, "<#NAME>!\n\nend"},
      {"closed: the marker stays", {}, false, "<#NAME>!\n<#txttable:DS1>\n<#NAME>!\nend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet ds;
    People(ds, c.names);
    if (!c.open) ds.Close();
    TKestrane k;
    RenderText(k, DocBuilder().Table({{"<#NAME>!"}, {"<#txttable:DS1>"}, {"<#NAME>!"}, {"end"}}), &ds);
    EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), c.expected);
  }
}

TEST_F(TextTables, WhereMarkersStand) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo"});
  TKestrane k;
  RenderText(k,
             DocBuilder()
                 .Para("<#txttable:DS1> outside")
                 .Table({{"<#txttable:DS1>"}, {"<#NAME> <#txttable:DS1>"}})  // holds the marker
                 .Para("")
                 .Table({{"<#txttable:DS1>"}})  // the last row: only it goes
                 .Para("")
                 .Table({{"x"}, {"<#txttable:DS1>"}, {"<#CITY>"}}),
             &ds);
  EXPECT_EQ(Body(k).substr(0, 24), "<#txttable:DS1> outside\r");
  ASSERT_EQ(Doc(k).Tables().Count(), 2);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "Ann <#txttable:DS1>\nBo <#txttable:DS1>");
  EXPECT_EQ(TableText(Doc(k).Tables().Item(2)), "x\nAnn town\nBo town");
}

// A marker in a table nested in a cell fills that inner table; the table around it keeps its rows.
TEST_F(TextTables, NestedTableFillsItself) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo"});
  const std::string outer = AroundNestedTable(DocBuilder::TableXml({{"<#txttable:DS1>"}, {"<#NAME> in <#CITY>"}}));
  TKestrane k;
  RenderText(k, DocBuilder().Raw(outer).Para(""), &ds);
  word::Table table = Doc(k).Tables().Item(1);
  EXPECT_EQ(table.Rows().Count(), 3);
  EXPECT_EQ(CellText(table.Cell(1, 1)), "top");
  EXPECT_EQ(CellText(table.Cell(3, 1)), "bottom");
  EXPECT_EQ(TableText(table.Tables().Item(1)), "Ann in Ann town\nBo in Bo town");
}

TEST_F(TextTables, ObsoleteFormsRaise) {
  TKestrane k;
  ReportRun& R = ReportRun::Of(k);
  TMemDataSet ds;
  for (auto call : {+[](ReportRun& r, TDataSet* d) { ParseTxtTablesForDataset(r, d, "DS1"); },
                    +[](ReportRun& r, TDataSet* d) { ParseSelectedTxtTable(r, 1, d); }}) {
    try {
      call(R, &ds);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Obsolete method Call");
    }
  }
}

}  // namespace
}  // namespace kestrane
