// Tables through the object model: finding tables, rows and cells, the row operations the table
// processors run (delete the marker row, fill the template row, insert rows above it), moving by
// cell, adding tables and setting column widths.
#include <pugixml.hpp>

#include <map>
#include <set>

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
  // Indexes count from 1, and an index past the end throws instead of giving an empty handle.
  Tables tables = doc.Tables();
  ASSERT_EQ(tables.Count(), 2);
  Table t = tables.Item(1);
  EXPECT_EQ(t.Rows().Count(), 2);
  EXPECT_EQ(t.Columns().Count(), 3);
  EXPECT_DOUBLE_EQ(t.Columns().Width(), 100);
  EXPECT_EQ(t.Rows().Item(2).Cells().Count(), 3);
  EXPECT_EQ(t.Rows().Item(2).Cells().Item(3).Range().Text(), "f\r\a");
  EXPECT_EQ(t.Cell(1, 2).Range().Text(), "b\r\a");
  // A cell's text ends in one \r\a. The row's range adds a second after the last cell for the row
  // end, and the table's range runs to the end of its last row.
  EXPECT_EQ(t.Rows().Item(1).Range().Text(), "a\r\ab\r\ac\r\a\r\a");
  EXPECT_EQ(tables.Item(2).Range().Text(), "x\r\a\r\a");
  EXPECT_THROW(t.Rows().Item(3), Exception);
  EXPECT_THROW(tables.Item(3), Exception);
  t.Cell(2, 2).Select();
  Selection sel = app_.Selection();
  EXPECT_EQ(sel.Text(), "e\r\a");
  EXPECT_EQ(sel.Tables().Count(), 1);
  EXPECT_EQ(sel.Information(wdStartOfRangeRowNumber), 2);
  // The selected cell includes its mark, yet putting a text on it replaces the content alone, so
  // the cell does not run into the next one.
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
  // With the marker row gone, the template row moves up from third place to second. The selection
  // ends up in it, which is why r below is 2.
  sel.Cells().Delete(wdDeleteCellsEntireRow);
  sel.HomeKey(wdLine);
  ASSERT_EQ(sel.Information(wdWithInTable), 1);
  long r = sel.Information(wdStartOfRangeRowNumber);
  ASSERT_EQ(r, 2);
  long c = doc.Tables().Item(1).Rows().Item(r).Cells().Count();
  ASSERT_EQ(c, 2);
  const char* records[][2] = {{"apple", "1"}, {"pear", "2"}, {"plum", "3"}};
  // InsertRows puts an empty row above the selected one, so the row just filled moves down and the
  // new one takes place r. Filling from the last record up therefore keeps the records in order:
  // "plum" is written first and ends in row 4, "pear" in row 3 and "apple" in row 2.
  for (int rec = 2; rec >= 0; --rec) {
    for (long j = 1; j <= c; ++j) {
      // The cell is looked up by index again, because row r is a different row after an insertion.
      doc.Tables().Item(1).Rows().Item(r).Cells().Item(j).Select();
      sel.SetText(records[rec][j - 1]);
    }
    // No row is inserted after the first record, or an empty one would be left above "apple".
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
  // Five rows of two cells: the inserted rows have to carry the template's cell width as well.
  EXPECT_EQ(d.select_nodes("//w:tr/w:tc/w:tcPr/w:tcW[@w:w='2000']").size(), 10u);
}

TEST_F(TablesTest, DeletingTheLastRowLeavesTheTable) {
  Document doc = Open(DocBuilder().Table({{"a"}, {"<#m>"}}).Para("after"));
  Selection sel = app_.Selection();
  ASSERT_TRUE(sel.Find().Execute("<#m>"));
  sel.Cells().Delete(wdDeleteCellsEntireRow);
  // The deleted row was the table's last, so no row below can take the selection, and it leaves
  // the table.
  EXPECT_EQ(sel.Information(wdWithInTable), 0);
  EXPECT_EQ(doc.Content().Text(), "a\r\a\r\aafter\r");
  // Deleting the one row left removes the table itself. Of the two undos below, the first brings
  // the table back and the second the marker row.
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
  // Moving by cell selects the content without the cell mark, unlike Cell.Select, which includes
  // it.
  sel.MoveRight(wdCell, 1, wdMove);
  EXPECT_EQ(sel.Text(), "b");
  // No cell follows "b", so the move appends a row and goes to its first cell. The later move from
  // "c" to "d" finds a cell waiting and adds none.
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
  // Given a row, Add puts the new one above it, so it becomes row 1; the call without an argument
  // further down adds one at the end.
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
  // The original row and both added ones must have the row setting, the cell shading and the
  // paragraph alignment.
  EXPECT_EQ(d.select_nodes("//w:tr[w:trPr/w:cantSplit]/w:tc[w:tcPr/w:shd/@w:fill='FF0000']"
                           "/w:p[w:pPr/w:jc/@w:val='right']").size(), 3u);
  EXPECT_TRUE(d.select_node("//w:tr[1]//w:r[w:rPr/w:b][w:t='new']"));
}

// Rows.AddFilled makes, in one step, the rows that the row-by-row fill (a text put on each cell
// of the template row, then a row inserted above it) makes: compared on the saved XML, with a
// template row that opens its table, a bold shaded cell, a cell of two paragraphs, an empty cell
// whose mark is italic, a merged cell, and texts holding line breaks, tabs and control characters.
TEST_F(TablesTest, AddFilledMakesTheRowsOfTheRowByRowFill) {
  // The grid has five columns but a row has four cells, as the last one spans two. Texts are
  // counted by cell, not by column.
  const std::string table =
      "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"500\"/><w:gridCol w:w=\"500\"/>"
      "<w:gridCol w:w=\"500\"/><w:gridCol w:w=\"500\"/><w:gridCol w:w=\"500\"/></w:tblGrid>"
      "<w:tr><w:trPr><w:cantSplit/></w:trPr>"
      "<w:tc><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr><w:p><w:r><w:rPr><w:b/>"
      "</w:rPr><w:t>ID</w:t></w:r><w:r><w:t>x</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>NA</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>ME</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr></w:p></w:tc>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:rPr><w:u w:val=\"single\"/>"
      "</w:rPr><w:t>NOTE</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>Total</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl><w:p/>";
  // The first record carries empty texts, a line feed, a tab and a control character; the others
  // add CR LF and characters outside ASCII. The last record is the one that ends up in the
  // template row itself.
  const std::vector<std::vector<std::string>> records = {
      {"", "two\nlines", "", "tab\there\x01"},
      {"1", "Ada", "x", "line\r\nbreak"},
      {"2", "Grace \xE2\x80\x94 \xF0\x9F\x98\x80", "y", "plain"},
      {"3", "Alan", "z", "last"},
  };
  auto saved = [&](Document doc, const std::string& name) {
    doc.SaveAs(Path(name));
    return Package::Open(Path(name)).Read("word/document.xml");
  };
  Document byRow = Open(DocBuilder().Raw(table), "a.docx");
  Selection sel = app_.Selection();
  // The counter is unsigned, so it is tested before it is lowered and the body sees 3, 2, 1, 0.
  // Row 1 is the template at first and the newly inserted row afterwards.
  for (std::size_t k = records.size(); k-- > 0;) {
    for (long j = 1; j <= 4; ++j) {
      byRow.Tables().Item(1).Rows().Item(1).Cells().Item(j).Select();
      sel.SetText(records[k][static_cast<std::size_t>(j - 1)]);
    }
    if (k > 0) sel.InsertRows(1);
  }
  const std::string expected = saved(byRow, "a-out.docx");

  Document bulk = Open(DocBuilder().Raw(table), "b.docx");
  const std::string before = bulk.Content().Text();
  Rows rows = bulk.Tables().Item(1).Rows();
  // The texts form one flat list, row after row. The last record is left out because the template
  // row takes it afterwards, so three records of four cells make twelve texts.
  std::vector<std::string> texts;
  for (std::size_t k = 0; k + 1 < records.size(); ++k)
    texts.insert(texts.end(), records[k].begin(), records[k].end());
  // Three texts do not fill a row of four cells, so the call is refused. It must change nothing:
  // the single undo below has to lead back to the starting text.
  EXPECT_THROW(rows.AddFilled(rows.Item(1), {"one", "two", "three"}), Exception);
  rows.AddFilled(rows.Item(1), texts);
  EXPECT_EQ(rows.Count(), 5);
  // The three new rows are a single undo step. The rows handle stays usable after it and makes
  // them once more.
  bulk.Undo(1);
  EXPECT_EQ(bulk.Content().Text(), before);
  rows.AddFilled(rows.Item(1), texts);
  // With three new rows above it the template is row 4, and it gets the last record, as it did in
  // the other document.
  for (long j = 1; j <= 4; ++j) {
    rows.Item(4).Cells().Item(j).Select();
    app_.Selection().SetText(records.back()[static_cast<std::size_t>(j - 1)]);
  }
  EXPECT_EQ(bulk.Content().Text(), byRow.Content().Text());
  // The saved XML has to be the same byte for byte, so a difference in runs or properties fails
  // even where the text agrees.
  EXPECT_EQ(saved(bulk, "b-out.docx"), expected);
}

TEST_F(TablesTest, TablesAddSplitsTheParagraph) {
  Document doc = app_.Documents().Add();
  Selection sel = app_.Selection();
  sel.TypeText("before after");
  sel.SetRange(7, 7);
  Table t = doc.Tables().Add(sel.Range(), 2, 3);
  // The paragraph is cut at 7 into "before " and "after", with the table between them. Two rows of
  // three empty cells give six cell marks and two row ends, the eight \r\a in the text.
  EXPECT_EQ(doc.Content().Text(),
            "before \r\r\a\r\a\r\a\r\a\r\a\r\a\r\a\r\aafter\r");
  // Add moves the selection into the table as well; the "c1" typed next lands in its first cell.
  EXPECT_EQ(sel.Information(wdWithInTable), 1);
  sel.TypeText("c1");
  EXPECT_EQ(t.Cell(1, 1).Range().Text(), "c1\r\a");
  // Three columns share a width of 9026 twips, 3008 each in whole numbers; at twenty to the point
  // that is 150.4 points.
  EXPECT_NEAR(t.Columns().Width(), 9026 / 3 / 20.0, 0.05);
  t.Columns().Item(2).SetWidth(50, wdAdjustNone);
  EXPECT_DOUBLE_EQ(t.Columns().Item(2).Width(), 50);
  // Once the columns differ there is no common width to give, and 9999999 is returned in its
  // place.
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
  // The package had no styles part to extend, so one has to be created for the table's style
  // reference to resolve.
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
  // "plain bold" and its mark take 0 to 10, so 15 ends the range four letters into "second", whose
  // mark is at 17. The row "h" takes 18 to 20 and the marker row 21 to 30, which puts "end" at 31.
  Range source = doc.Range(0, 15);  // "plain bold\rseco"
  Selection sel = app_.Selection();
  sel.SetRange(31, 31);  // before "end"
  ASSERT_EQ(doc.Range(31, 34).Text(), "end");
  sel.SetFormattedText(source.FormattedText());
  EXPECT_EQ(doc.Range(31, 49).Text(), "plain bold\rsecoend");
  // The copy is 15 long and goes in at 31. "bold", at 6 to 10 in the source, is now at 37 to 41,
  // and the copy ends at 46, where the selection ends too.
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
  // One undo is for the rows and one for the text, and the table handle still works after both.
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
  // The range stops before the paragraph mark at 8, so just characters are copied and the target
  // gains no paragraph.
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
  // A copied row is not poured into the selected cell: it goes in as a row of its own, although
  // the selection covers one cell.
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
  // The target does not know "Custom", so that style has to come along. "Normal" exists on both
  // sides, under another name here, so the saved styles show whose definition won.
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
  // The first paragraph runs on from the text before the insertion point, as pasted text does.
  EXPECT_EQ(doc.Content().Text(), "beforeInserted\rt1\r\at2\r\a\r\atail\rafter\r");
  // "before" is 6 long, "Inserted" with its mark 9, the row with two cell marks and its row end 7,
  // and "tail" with its mark 5, together 27. A cell mark is one position, though the text shows it
  // as two characters.
  EXPECT_EQ(sel.Start(), 27);  // collapsed after the inserted text, before "after"
  EXPECT_TRUE(doc.Range(6, 14).Font().Italic());
  EXPECT_FALSE(doc.Range(5, 6).Font().Italic());
  EXPECT_EQ(doc.Tables().Count(), 1);
  doc.SaveAs(Path("out.docx"));
  Package out = Package::Open(Path("out.docx"));
  std::string styles = out.Read("word/styles.xml");
  EXPECT_NE(styles.find("w:styleId=\"Custom\""), std::string::npos);
  EXPECT_EQ(styles.find("Theirs"), std::string::npos);  // the target's Normal stays
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// A file to insert: a list paragraph, a hyperlink and a picture, each naming a part of its own
// package (numbering, an external link, a media part).
void WriteInsertSource(const std::string& path) {
  // The relationship ids are not known while the markup is written. PICID and LINKID are replaced
  // in it at the end, once AddRelationship has returned them.
  std::string pic =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"1\" "
      "name=\"P\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"p.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
      "<a:blip r:embed=\"PICID\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"9525\" cy=\"9525\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr>"
      "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  std::string bytes = DocBuilder()
                          .Para({{"item", ""}}, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>")
                          .Raw("<w:p><w:hyperlink r:id=\"LINKID\"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>")
                          .Raw(pic)
                          // Parts that stay behind: a section's header and a footnote.
                          .Raw("<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId90\"/>"
                               "</w:sectPr></w:pPr><w:r><w:t>note</w:t></w:r><w:r><w:footnoteReference "
                               "w:id=\"2\"/></w:r></w:p>")
                          .Bytes();
  Package pkg = Package::FromBytes(bytes, "src.docx");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string link = pkg.AddRelationship("word/document.xml", rel + "hyperlink", "https://example.org/", true);
  // Just the eight-byte signature makes this a PNG and the rest is filler, so the insertion has to
  // carry the part over without reading a size from it.
  pkg.Write("word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
  pkg.EnsureDefault("png", "image/png");
  std::string picId = pkg.AddRelationship("word/document.xml", rel + "image", "media/image1.png");
  pkg.Write("word/numbering.xml",
            "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
            "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
            "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>");
  pkg.SetContentTypeOverride("word/numbering.xml",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
  pkg.AddRelationship("word/document.xml", rel + "numbering", "numbering.xml");
  // The style names list 1 just as the paragraph does. When the list gets another id in the
  // target, both references have to follow.
  pkg.Write("word/styles.xml",
            "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:style w:type=\"paragraph\" w:styleId=\"Numbered\"><w:name w:val=\"Numbered\"/><w:pPr><w:numPr>"
            "<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style></w:styles>");
  pkg.AddRelationship("word/document.xml", rel + "styles", "styles.xml");
  std::string doc = pkg.Read("word/document.xml");
  doc.replace(doc.find("LINKID"), 6, link);
  doc.replace(doc.find("PICID"), 5, picId);
  pkg.Write("word/document.xml", doc);
  pkg.SaveAs(path);
}

TEST_F(TablesTest, InsertFileBringsListsLinksAndPictures) {
  WriteInsertSource(Path("src.docx"));
  Document doc = app_.Documents().Add();
  Selection sel = app_.Selection();
  sel.InsertFile(Path("src.docx"), "", false, false, false);
  // The second insertion of the same file meets the list, the style and the picture that the first
  // one brought.
  sel.InsertFile(Path("src.docx"), "", false, false, false);
  EXPECT_EQ(doc.Content().Text(), "item\rsite\r\x01\rnote\ritem\rsite\r\x01\rnote\r\r");
  EXPECT_EQ(doc.InlineShapes().Count(), 2);
  doc.SaveAs(Path("out.docx"));
  Package out = Package::Open(Path("out.docx"));
  std::string main = out.Read("word/document.xml");
  EXPECT_EQ(main.find("footnoteReference"), std::string::npos);
  EXPECT_EQ(main.find("headerReference"), std::string::npos);
  EXPECT_NE(main.find("<w:sectPr"), main.rfind("<w:sectPr"));  // the section breaks themselves stay
  std::map<std::string, Relationship> rels;
  for (const Relationship& r : out.Relationships("word/document.xml")) rels[r.id] = r;
  // Each hyperlink and picture names a relationship of the target that points where it did.
  int links = 0, pictures = 0;
  // The XML is searched as text for both attributes. q is the first character of the id, behind
  // the opening quote, and the id runs to the next quote. An id that the target's relationships
  // lack ends the test.
  for (const char* attr : {"r:id=\"", "r:embed=\""})
    for (std::size_t at = main.find(attr); at != std::string::npos; at = main.find(attr, at + 1)) {
      std::size_t q = main.find('"', at) + 1;
      std::string id = main.substr(q, main.find('"', q) - q);
      ASSERT_TRUE(rels.count(id)) << id;
      const Relationship& r = rels[id];
      if (r.type.find("/hyperlink") != std::string::npos) {
        EXPECT_EQ(r.target, "https://example.org/");
        EXPECT_TRUE(r.external);
        ++links;
      } else if (r.type.find("/image") != std::string::npos) {
        // The stored target is relative to the document part, so it is resolved to a part name
        // first. In the file, the three bytes after the first one spell PNG.
        EXPECT_EQ(out.Read(out.ResolveTarget("word/document.xml", r.target)).substr(1, 3), "PNG");
        ++pictures;
      }
    }
  EXPECT_EQ(links, 2);
  EXPECT_EQ(pictures, 2);
  int media = 0;
  for (const std::string& name : out.PartNames()) media += name.rfind("word/media/", 0) == 0;
  EXPECT_EQ(media, 1);  // the same picture twice is stored once
  // Each insertion's list is a list of its own in the target's numbering.
  pugi::xml_document numbering;
  std::string numberingPart;
  for (const auto& [id, r] : rels)
    if (r.type.find("/numbering") != std::string::npos) numberingPart = out.ResolveTarget("word/document.xml", r.target);
  ASSERT_FALSE(numberingPart.empty());
  numbering.load_string(out.Read(numberingPart).c_str());
  std::set<std::string> nums;
  // A num gets its levels from the abstractNum it names, so a copied num without its abstractNum
  // would be a list with no definition. The set ends up with two ids, one per insertion.
  for (pugi::xml_node n : numbering.document_element().children("w:num")) {
    nums.insert(n.attribute("w:numId").value());
    std::string abstract = n.child("w:abstractNumId").attribute("w:val").value();
    EXPECT_TRUE(numbering.document_element().find_child_by_attribute("w:abstractNum", "w:abstractNumId", abstract.c_str()));
  }
  EXPECT_EQ(nums.size(), 2u);
  for (const std::string& id : nums) EXPECT_NE(main.find("<w:numId w:val=\"" + id + "\"/>"), std::string::npos) << id;
  // A list style brought along names a list of the target.
  std::string styles = out.Read("word/styles.xml");
  std::size_t style = styles.find("w:styleId=\"Numbered\"");
  ASSERT_NE(style, std::string::npos);
  // The search begins at the style's own position. begin() gives the smallest id in text order,
  // and the style is expected to name that list.
  EXPECT_NE(styles.find("<w:numId w:val=\"" + *nums.begin() + "\"/>", style), std::string::npos);
}

TEST_F(TablesTest, InsertFileOfTextAndRtf) {
  struct Case {
    const char* name;
    std::string content;
    const char* text;
  } cases[] = {
      {"plain.txt", "one\r\ntwo\r\n", "[one\rtwo\r]\r"},
      {"styled.rtf", "{\\rtf1\\ansi {\\b bold} text\\par}", "[bold text\r]\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path(c.name), std::ios::binary) << c.content;
    Document doc = app_.Documents().Add();
    Selection sel = app_.Selection();
    sel.TypeText("[]");
    // The file goes in between the brackets, so the text shows where it ended. CR LF becomes one
    // mark, and the last line end or \par gives a mark before "]" but no further empty paragraph.
    sel.MoveLeft();
    sel.InsertFile(Path(c.name), "", false, false, false);
    EXPECT_EQ(doc.Content().Text(), c.text);
    doc.SaveAs(Path("out.docx"));
    doc.Close(0);
  }
}

TEST_F(TablesTest, ABadInsertedFileLeavesTheDocumentAsItWas) {
  // The file starts like a zip but nothing usable follows, so it fails while being read, whereas
  // missing.docx is not there to open at all.
  std::ofstream(Path("broken.docx"), std::ios::binary) << "PK\x03\x04 not really a zip";
  Document doc = Open(DocBuilder().Para("keep <#x> this"));
  Selection sel = app_.Selection();
  ASSERT_TRUE(sel.Find().Execute("<#x>"));
  for (const char* name : {"broken.docx", "missing.docx"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(sel.InsertFile(Path(name), "", false, false, false), Exception);
    EXPECT_EQ(doc.Content().Text(), "keep <#x> this\r");
    EXPECT_EQ(sel.Text(), "<#x>");
  }
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// before | outer table: row 1 "a" and a cell holding two nested tables, row 2 "c", "d" | after
DocBuilder NestedTables() {
  auto cell = [](const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; };
  auto para = [](const std::string& text) { return DocBuilder::ParaXml({{text, ""}}, ""); };
  std::string nested1 = DocBuilder::TableXml({{"n1", "n2"}});
  std::string nested2 = DocBuilder::TableXml({{"m1"}, {"m2"}});
  // The empty paragraph between the two nested tables keeps them apart, and the one after them is
  // needed because a cell has to end with a paragraph.
  std::string outer = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" + cell(para("a")) +
                      cell(nested1 + para("") + nested2 + para("")) + "</w:tr><w:tr>" + cell(para("c")) +
                      cell(para("d")) + "</w:tr></w:tbl>";
  return DocBuilder().Para("before").Raw(outer).Para("after");
}

TEST_F(TablesTest, NestedTablesFromTheTableAndTheSelection) {
  Document doc = Open(NestedTables());
  // The document's collection counts the outer table alone; the nested ones belong to the table
  // that holds them.
  ASSERT_EQ(doc.Tables().Count(), 1);
  Table outer = doc.Tables().Item(1);
  ASSERT_EQ(outer.Tables().Count(), 2);
  EXPECT_EQ(outer.Tables().Item(1).Range().Text(), "n1\r\an2\r\a\r\a");
  EXPECT_EQ(outer.Tables().Item(2).Rows().Count(), 2);
  EXPECT_EQ(outer.Tables().Item(2).NestingLevel(), 2);
  EXPECT_EQ(outer.Tables().Item(1).Tables().Count(), 0);
  EXPECT_THROW(outer.Tables().Item(3), Exception);
  // This cell lies in two tables at once, so the selection lists both. The two rows of item 1 and
  // the text of item 2 tell the outer one from the inner.
  outer.Tables().Item(2).Cell(2, 1).Select();
  Selection sel = app_.Selection();
  ASSERT_EQ(sel.Tables().Count(), 2);  // outermost first
  EXPECT_EQ(sel.Tables().Item(1).NestingLevel(), 1);
  EXPECT_EQ(sel.Tables().Item(1).Rows().Count(), 2);
  EXPECT_EQ(sel.Tables().Item(2).Range().Text(), "m1\r\a\r\am2\r\a\r\a");
}

TEST_F(TablesTest, ARangeReachingIntoATableCoversWholeRows) {
  Document doc = Open(DocBuilder().Para("before").Table({{"a", "b"}, {"c", "d"}}).Para("after"));
  // "before" 0..6, row 1: a 7, b 9, row end 11; row 2: c 12, d 14, row end 16; "after" 17..
  struct Case {
    const char* name;
    long start, end;
    const char* text;
  } cases[] = {
      {"into the first cell", 2, 8, "fore\ra\r\ab\r\a\r\a"},
      {"out of the last row", 14, 19, "c\r\ad\r\a\r\aaf"},
      {"within a cell", 7, 8, "a"},
      {"across cells of one row", 7, 10, "a\r\ab"},
  };
  // A range with one end outside the table is widened to whole rows. 2 to 8 ends in row 1, so it
  // runs on to 12; 14 to 19 starts in row 2, so it begins at 12. The two ranges that stay within
  // one row are left as given.
  Selection sel = app_.Selection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(doc.Range(c.start, c.end).Text(), c.text);
    sel.SetRange(c.start, c.end);
    EXPECT_EQ(sel.Text(), c.text);
    // This range starts collapsed and is stretched by SetEnd, a third way to the same bounds. The
    // rule has to hold here too, even where it moves the start back, as from 14 to 12.
    Range r = doc.Range(c.start, c.start);
    r.SetEnd(c.end);
    EXPECT_EQ(r.Text(), c.text);
  }
}

}  // namespace
}  // namespace kestrane::word::testing
