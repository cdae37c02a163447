// Tables through the object model: finding tables, rows and cells, the row operations the table
// processors run (delete the marker row, fill the template row, insert rows above it), moving by
// cell, adding tables and setting column widths.
#include <pugixml.hpp>

#include "engine_fixture.h"

namespace kestrane::word::testing {
namespace {

class TablesTest : public EngineTest {};

TEST_F(TablesTest, TablesRowsAndCells) {
  Document doc = Open(DocBuilder()
                          .Para("intro")
                          .Table({{"a", "b", "c"}, {"d", "e", "f"}})
                          .Para("between")
                          .Table({{"x"}})
                          .Para("end"));
  Tables tables = doc.Tables();
  ASSERT_EQ(tables.Count(), 2);
  Table t = tables.Item(1);
  EXPECT_EQ(t.Rows().Count(), 2);
  EXPECT_EQ(t.Columns().Count(), 3);
  EXPECT_DOUBLE_EQ(t.Columns().Width(), 100);
  EXPECT_EQ(t.Rows().Item(2).Cells().Count(), 3);
  EXPECT_EQ(t.Rows().Item(2).Cells().Item(3).Range().Text(), "f\r\a");
  EXPECT_EQ(t.Cell(1, 2).Range().Text(), "b\r\a");
  EXPECT_EQ(t.Rows().Item(1).Range().Text(), "a\r\ab\r\ac\r\a\r\a");
  EXPECT_EQ(tables.Item(2).Range().Text(), "x\r\a\r\a");
  EXPECT_THROW(t.Rows().Item(3), Exception);
  EXPECT_THROW(tables.Item(3), Exception);
  t.Cell(2, 2).Select();
  Selection sel = app_.Selection();
  EXPECT_EQ(sel.Text(), "e\r\a");
  EXPECT_EQ(sel.Tables().Count(), 1);
  EXPECT_EQ(sel.Information(wdStartOfRangeRowNumber), 2);
  sel.SetText("E");
  EXPECT_EQ(t.Cell(2, 2).Range().Text(), "E\r\a");
}

// The dataset-table processor's sequence: select the table, find the marker, delete its row,
// read the template row, then fill it from the last record up, inserting a row above each time.
TEST_F(TablesTest, ProcessorFillsRowsAboveTheTemplate) {
  Document doc = Open(DocBuilder()
                          .Table({{"Name", "Qty"}, {"<#table:DS>", ""}, {"name", "qty"}, {"Total", "9"}})
                          .Para("after"));
  Selection sel = app_.Selection();
  doc.Tables().Item(1).Select();
  ASSERT_TRUE(sel.Find().Execute("<#table:DS>"));
  sel.Cells().Delete(wdDeleteCellsEntireRow);
  sel.HomeKey(wdLine);
  ASSERT_EQ(sel.Information(wdWithInTable), 1);
  long r = sel.Information(wdStartOfRangeRowNumber);
  ASSERT_EQ(r, 2);
  long c = doc.Tables().Item(1).Rows().Item(r).Cells().Count();
  ASSERT_EQ(c, 2);
  const char* records[][2] = {{"apple", "1"}, {"pear", "2"}, {"plum", "3"}};
  for (int rec = 2; rec >= 0; --rec) {
    for (long j = 1; j <= c; ++j) {
      doc.Tables().Item(1).Rows().Item(r).Cells().Item(j).Select();
      sel.SetText(records[rec][j - 1]);
    }
    if (rec > 0) sel.InsertRows(1);
  }
  EXPECT_EQ(doc.Tables().Item(1).Rows().Count(), 5);
  EXPECT_EQ(doc.Content().Text(),
            "Name\r\aQty\r\a\r\aapple\r\a1\r\a\r\apear\r\a2\r\a\r\aplum\r\a3\r\a\r\a"
            "Total\r\a9\r\a\r\aafter\r");
  doc.SaveAs(Path("out.docx"));
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(back.Content().Text(), doc.Content().Text());
  pugi::xml_document d;
  std::string xml = Package::Open(Path("out.docx")).Read("word/document.xml");
  ASSERT_TRUE(d.load_string(xml.c_str()));
  EXPECT_EQ(d.select_nodes("//w:tr").size(), 5u);
  EXPECT_EQ(d.select_nodes("//w:tr/w:tc/w:tcPr/w:tcW[@w:w='2000']").size(), 10u);
}

TEST_F(TablesTest, DeletingTheLastRowLeavesTheTable) {
  Document doc = Open(DocBuilder().Table({{"a"}, {"<#m>"}}).Para("after"));
  Selection sel = app_.Selection();
  ASSERT_TRUE(sel.Find().Execute("<#m>"));
  sel.Cells().Delete(wdDeleteCellsEntireRow);
  EXPECT_EQ(sel.Information(wdWithInTable), 0);
  EXPECT_EQ(doc.Content().Text(), "a\r\a\r\aafter\r");
  doc.Tables().Item(1).Rows().Item(1).Delete();
  EXPECT_EQ(doc.Tables().Count(), 0);
  EXPECT_EQ(doc.Content().Text(), "after\r");
  doc.Undo(2);
  EXPECT_EQ(doc.Content().Text(), "a\r\a\r\a<#m>\r\a\r\aafter\r");
}

TEST_F(TablesTest, MoveRightByCellAppendsARowAtTheEnd) {
  Document doc = Open(DocBuilder().Table({{"a", "b"}}).Para("after"));
  Selection sel = app_.Selection();
  doc.Tables().Item(1).Cell(1, 1).Select();
  sel.MoveRight(wdCell, 1, wdMove);
  EXPECT_EQ(sel.Text(), "b");
  sel.MoveRight(wdCell, 1, wdMove);
  EXPECT_EQ(doc.Tables().Item(1).Rows().Count(), 2);
  EXPECT_EQ(sel.Information(wdStartOfRangeRowNumber), 2);
  sel.TypeText("c");
  sel.MoveRight(wdCell);
  sel.TypeText("d");
  EXPECT_EQ(doc.Content().Text(), "a\r\ab\r\a\r\ac\r\ad\r\a\r\aafter\r");
}

TEST_F(TablesTest, RowsAddCopiesTheRowsFormatting) {
  Document doc = Open(DocBuilder().Raw(
      "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"500\"/></w:tblGrid><w:tr><w:trPr><w:cantSplit/>"
      "</w:trPr><w:tc><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr><w:p><w:pPr>"
      "<w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl><w:p/>"));
  Table t = doc.Tables().Item(1);
  Row added = t.Rows().Add(t.Rows().Item(1));
  EXPECT_EQ(added.Index(), 1);
  added.Cells().Item(1).Select();
  app_.Selection().TypeText("new");
  EXPECT_TRUE(t.Cell(1, 1).Range().Font().Bold());
  t.Rows().Add();
  EXPECT_EQ(t.Rows().Count(), 3);
  doc.SaveAs(Path("out.docx"));
  pugi::xml_document d;
  std::string xml = Package::Open(Path("out.docx")).Read("word/document.xml");
  ASSERT_TRUE(d.load_string(xml.c_str()));
  EXPECT_EQ(d.select_nodes("//w:tr[w:trPr/w:cantSplit]/w:tc[w:tcPr/w:shd/@w:fill='FF0000']"
                           "/w:p[w:pPr/w:jc/@w:val='right']").size(), 3u);
  EXPECT_TRUE(d.select_node("//w:tr[1]//w:r[w:rPr/w:b][w:t='new']"));
}

TEST_F(TablesTest, TablesAddSplitsTheParagraph) {
  Document doc = app_.Documents().Add();
  Selection sel = app_.Selection();
  sel.TypeText("before after");
  sel.SetRange(7, 7);
  Table t = doc.Tables().Add(sel.Range(), 2, 3);
  EXPECT_EQ(doc.Content().Text(),
            "before \r\r\a\r\a\r\a\r\a\r\a\r\a\r\a\r\aafter\r");
  EXPECT_EQ(sel.Information(wdWithInTable), 1);
  sel.TypeText("c1");
  EXPECT_EQ(t.Cell(1, 1).Range().Text(), "c1\r\a");
  EXPECT_NEAR(t.Columns().Width(), 9026 / 3 / 20.0, 0.05);
  t.Columns().Item(2).SetWidth(50, wdAdjustNone);
  EXPECT_DOUBLE_EQ(t.Columns().Item(2).Width(), 50);
  EXPECT_EQ(t.Columns().Width(), 9999999);
  doc.SaveAs(Path("out.docx"));
  pugi::xml_document d;
  std::string xml = Package::Open(Path("out.docx")).Read("word/document.xml");
  ASSERT_TRUE(d.load_string(xml.c_str()));
  EXPECT_TRUE(d.select_node("//w:tbl/w:tblPr/w:tblStyle[@w:val='TableGrid']"));
  EXPECT_EQ(d.select_nodes("//w:tr/w:tc[2]/w:tcPr/w:tcW[@w:w='1000']").size(), 2u);
}

TEST_F(TablesTest, TablesAddBringsTheTableGridStyle) {
  Document doc = Open(DocBuilder().Para("x"));  // a package without a styles part
  doc.Tables().Add(doc.Content(), 1, 1);
  doc.SaveAs(Path("out.docx"));
  Package pkg = Package::Open(Path("out.docx"));
  EXPECT_NE(pkg.Read("word/styles.xml").find("w:styleId=\"TableGrid\""), std::string::npos);
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(back.Tables().Count(), 1);
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

TEST_F(TablesTest, FormattedTextCopiesTextAndRows) {
  Document doc = Open(DocBuilder()
                          .Para({{"plain ", ""}, {"bold", "<w:b/>"}}, "<w:jc w:val=\"center\"/>")
                          .Para("second")
                          .Table({{"h"}, {"row <#x>"}})
                          .Para("end"));
  Range source = doc.Range(0, 15);  // "plain bold\rseco"
  Selection sel = app_.Selection();
  sel.SetRange(31, 31);  // before "end"
  ASSERT_EQ(doc.Range(31, 34).Text(), "end");
  sel.SetFormattedText(source.FormattedText());
  EXPECT_EQ(doc.Range(31, 49).Text(), "plain bold\rsecoend");
  EXPECT_TRUE(doc.Range(37, 41).Font().Bold());
  EXPECT_FALSE(doc.Range(42, 46).Font().Bold());
  EXPECT_EQ(sel.Start(), 31);
  EXPECT_EQ(sel.End(), 46);
  // Whole rows onto a selected row: the copies go in above it.
  Table t = doc.Tables().Item(1);
  Range row = t.Rows().Item(2).Range();
  t.Rows().Item(2).Select();
  sel.SetFormattedText(row);
  EXPECT_EQ(t.Rows().Count(), 3);
  EXPECT_EQ(t.Rows().Item(2).Range().Text(), "row <#x>\r\a\r\a");
  EXPECT_EQ(t.Rows().Item(3).Range().Text(), "row <#x>\r\a\r\a");
  doc.Undo(2);
  EXPECT_EQ(t.Rows().Count(), 2);
  EXPECT_EQ(doc.Range(31, 34).Text(), "end");
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

TEST_F(TablesTest, CopyAndPasteCarryFormattingAcrossDocuments) {
  Document source = Open(DocBuilder().Para({{"big ", ""}, {"bold", "<w:b/>"}}).Table({{"c1", "c2"}}));
  Selection sel = app_.Selection();
  sel.SetRange(0, 8);
  sel.Copy();
  Document target = app_.Documents().Add();
  Selection into = app_.Selection();
  into.TypeText("x");
  into.Paste();
  EXPECT_EQ(target.Content().Text(), "xbig bold\r");
  EXPECT_TRUE(target.Range(5, 9).Font().Bold());
  EXPECT_EQ(into.Start(), 9);
  // Whole rows: pasted into a table, above the row that holds the selection.
  source.Activate();
  source.Tables().Item(1).Rows().Item(1).Select();
  app_.Selection().Copy();
  source.Tables().Item(1).Cell(1, 2).Select();
  app_.Selection().Paste();
  EXPECT_EQ(source.Tables().Item(1).Rows().Count(), 2);
  source.SaveAs(Path("rows.docx"));
  Document back = app_.Documents().Add(Path("rows.docx"));
  EXPECT_EQ(back.Content().Text(), "big bold\rc1\r\ac2\r\a\r\ac1\r\ac2\r\a\r\a\r");
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

TEST_F(TablesTest, InsertFileBringsTextTablesAndStyles) {
  std::string part = DocBuilder()
                         .Para({{"Inserted", "<w:i/>"}}, "<w:pStyle w:val=\"Custom\"/>")
                         .Table({{"t1", "t2"}})
                         .Para("tail")
                         .Bytes();
  Package pkg = Package::FromBytes(part, "part.docx");
  pkg.Write("word/styles.xml",
            "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:style w:type=\"paragraph\" w:styleId=\"Custom\"><w:name w:val=\"Custom\"/></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Theirs\"/></w:style>"
            "</w:styles>");
  pkg.AddRelationship("word/document.xml",
                      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
                      "styles.xml");
  pkg.SaveAs(Path("part.docx"));
  Document doc = app_.Documents().Add();
  Selection sel = app_.Selection();
  sel.TypeText("before<#rep>after");
  sel.HomeKey(wdStory);
  ASSERT_TRUE(sel.Find().Execute("<#rep>", false, false, false, false, false, true, wdFindAsk));
  sel.InsertFile(Path("part.docx"), "", false, false, false);
  EXPECT_EQ(doc.Content().Text(), "before\rInserted\rt1\r\at2\r\a\r\atail\rafter\r");
  EXPECT_EQ(sel.Start(), 28);  // collapsed after the inserted text, before "after"
  EXPECT_TRUE(doc.Range(7, 15).Font().Italic());
  EXPECT_EQ(doc.Tables().Count(), 1);
  doc.SaveAs(Path("out.docx"));
  Package out = Package::Open(Path("out.docx"));
  std::string styles = out.Read("word/styles.xml");
  EXPECT_NE(styles.find("w:styleId=\"Custom\""), std::string::npos);
  EXPECT_EQ(styles.find("Theirs"), std::string::npos);  // the target's Normal stays
}

}  // namespace
}  // namespace kestrane::word::testing
