// Pictures from dataset fields: which blobs are taken for pictures, the picture shrunk to the
// text box that holds its tag (and left alone in the body), NULL pictures, one temporary file for
// several tags; pictures in every place a tag can stand, shrunk to the width of the cell that
// holds them; and a memo's contents inserted as a file.
#include <functional>
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"
#include "util/tempfiles.h"
#include "template/pictures.h"

namespace kestrane {
namespace {

std::string Be32(unsigned v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG header the engine sizes at 96 dpi: w x h pixels are 0.75 w x 0.75 h points.
std::string Png(unsigned w, unsigned h) {
  auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<unsigned>(data.size())) + type + data + "CRC!";
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", "xx") + chunk("IEND", "");
}

class Pictures : public ComponentTest {};

TEST_F(Pictures, WhichFieldsHoldPictures) {
  TMemDataSet t;
  t.AddFieldDef("B", ftBlob);
  t.AddFieldDef("G", ftGraphic);
  t.AddFieldDef("T", ftTypedBinary);
  t.AddFieldDef("S", ftString, 40);
  t.Open();
  const std::string gif20 = "GIF89a" + std::string(14, 'x');
  struct Case {
    const char* name;
    TFieldValue blob, graphic;
    bool blobIs, graphicIs;
  };
  const std::vector<Case> cases = {
      {"20-byte GIF", gif20, gif20, true, true},
      {"19-byte GIF", gif20.substr(0, 19), "x", false, true},
      {"PNG", Png(2, 2), Png(2, 2), true, true},
      {"JPEG, BMP", "\xFF\xD8" + std::string(30, 'x'), "BM" + std::string(30, 'x'), true, true},
      {"TIFF both ways", "II*" + std::string(30, 'x'), "MM*" + std::string(30, 'x'), true, true},
      {"metafile", "\xD7\xCD\xC6\x9A" + std::string(30, 'x'), std::monostate{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.EmptyDataSet();
    t.AppendRecord({c.blob, c.graphic, c.blob, gif20});
    EXPECT_EQ(IsGraphicFieldSupposed(t.FieldByName("B")), c.blobIs);
    EXPECT_EQ(IsGraphicFieldSupposed(t.FieldByName("T")), c.blobIs);
    EXPECT_EQ(IsGraphicFieldSupposed(t.FieldByName("G")), c.graphicIs);
    EXPECT_FALSE(IsGraphicFieldSupposed(t.FieldByName("S")));
  }
  EXPECT_FALSE(IsGraphicFieldSupposed(nullptr));
}

TEST_F(Pictures, ShrunkToTheirTextBoxOrTextColumn) {
  // The builder's text boxes are 100 x 50 points; its page is A4 with Word's default inch of
  // margin, a text column of 9,026 twips.
  constexpr double kColumn = 9026 / 20.0;
  struct Case {
    const char* name;
    unsigned pixelsWide, pixelsHigh;
    double width, height;  // in the text box
  };
  const std::vector<Case> cases = {
      {"smaller than the box", 40, 20, 30, 15},
      {"too high", 160, 200, 40, 50},
      {"too high, then too wide", 4000, 100, 100, 2.5},
      {"a photograph, wider than the column", 4000, 3000, 66.6667, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet t;
    t.AddFieldDef("PIC", ftBlob);
    t.Open();
    t.AppendRecord({Png(c.pixelsWide, c.pixelsHigh)});
    TKestrane k;
    k.DataSetList().Add(&t, "P");
    Render(k, DocBuilder().Para("<#P.PIC>|<#P.pic>|<#P.PIC>").TextBox({"<#P.PIC>"}));
    word::InlineShapes inBox = Doc(k).Shapes().Item(1).TextFrame().TextRange().InlineShapes();
    ASSERT_EQ(inBox.Count(), 1);
    EXPECT_NEAR(inBox.Item(1).Width(), c.width, 0.01);
    EXPECT_NEAR(inBox.Item(1).Height(), c.height, 0.01);
    // Three tags in the body: three pictures at their own size, or the column's width with their
    // proportions kept; never enlarged.
    const double scale = std::min(1.0, kColumn / (0.75 * c.pixelsWide));
    word::InlineShapes inBody = Doc(k).InlineShapes();
    ASSERT_EQ(inBody.Count(), 3);
    for (long i = 1; i <= 3; ++i) {
      EXPECT_NEAR(inBody.Item(i).Width(), 0.75 * c.pixelsWide * scale, 0.01);
      EXPECT_NEAR(inBody.Item(i).Height(), 0.75 * c.pixelsHigh * scale, 0.01);
    }
  }
  // Every temporary picture file is gone once the background deletions are done.
  WaitForPendingDeletions();
  for (const auto& entry : std::filesystem::directory_iterator(TempFolder()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Each section's own page: a Letter page with 1.25-inch margins leaves 8,640 twips; two columns
// of a 9,026-twip text with half an inch between them 4,153 each.
TEST_F(Pictures, FitTheTextColumnOfTheirSection) {
  TMemDataSet t;
  t.AddFieldDef("PIC", ftBlob);
  t.Open();
  t.AppendRecord({Png(4000, 3000)});
  TKestrane k;
  k.DataSetList().Add(&t, "P");
  const std::string tag = "<w:r><w:t>&lt;#P.PIC&gt;</w:t></w:r>";
  Render(k, DocBuilder()
                .Raw("<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                     "w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\"/></w:sectPr></w:pPr>" + tag + "</w:p>")
                .Raw("<w:p><w:pPr><w:sectPr><w:cols w:num=\"2\" w:space=\"720\"/></w:sectPr></w:pPr>" + tag + "</w:p>")
                .Para("<#P.PIC>"));
  word::InlineShapes pictures = Doc(k).InlineShapes();
  ASSERT_EQ(pictures.Count(), 3);
  const double widths[] = {8640 / 20.0, 4153 / 20.0, 9026 / 20.0};
  for (long i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(pictures.Item(i).Width(), widths[i - 1], 0.01);
    EXPECT_NEAR(pictures.Item(i).Height(), widths[i - 1] * 0.75, 0.01);
  }
  ExpectReadersSee(k, {});  // the pictures fit the page: each reader opens the report
}

TEST_F(Pictures, InARowOrAtTheSelection) {
  TMemDataSet t;
  t.AddFieldDef("PIC", ftBlob);
  t.Open();
  t.AppendRecord({Png(8, 8)});
  TKestrane k;
  k.SetSteps({});
  Render(k, DocBuilder().Table({{"<#P> <#P>", "<#P>"}, {"<#P>", "x"}}).Para("a").Para("<#P>"));
  ReportRun& R = ReportRun::Of(k);
  TField* field = t.FieldByName("PIC");
  word::Row row = Doc(k).Tables().Item(1).Rows().Item(1);
  ParseCurSelectionGraphicField(R, [row] { return row.Range(); }, "<#P>", field);
  EXPECT_EQ(row.Range().InlineShapes().Count(), 3);
  EXPECT_EQ(Doc(k).Tables().Item(1).Cell(2, 1).Range().Text(), "<#P>\r\a");
  // At the selection: the picture takes its place; a null field deletes it.
  Doc(k).Content().Select();
  ASSERT_TRUE(R.FindCurSelection("a"));
  InsertGraphicField(R, field);
  t.AppendRecord({std::monostate{}});
  ASSERT_TRUE(R.FindCurSelection("<#P>"));
  InsertGraphicField(R, field);
  EXPECT_EQ(Doc(k).InlineShapes().Count(), 4);
  const std::string body = Body(k);
  EXPECT_EQ(body.find("<#P>"), body.rfind("<#P>"));  // only the tag in row 2 is left
}

// Picture fields and picture files wherever a tag can stand: headers and footers, repeated
// blocks, the cells of dataset tables, text tables and plain tables (of the body or a header).
// Record 1's picture is 300 x 75 points, record 2's 30 x 15; a cell of the builder's tables is
// 100 points wide with Word's margins of 5.4 points, so a picture in a cell is at most 89.2 wide.
TEST_F(Pictures, EverywhereATagStands) {
  struct Size {
    double width, height;
  };
  const Size big{300, 75}, small{30, 15}, bigInCell{89.2, 22.3};
  enum Story { Body, Header, Footer };
  struct Case {
    const char* name;
    std::function<void(DocBuilder&)> build;
    Story story;
    std::vector<Size> pictures;  // in the story, in order
    bool fromFile = false;       // <#F> replaced through InsertPictureFromFile, not the render
  };
  const std::vector<Case> cases = {
      {"field tag in the header", [](DocBuilder& b) { b.Header("logo <#P.PIC>"); }, Header, {big}},
      {"field tag in the footer", [](DocBuilder& b) { b.Footer("<#P.PIC> <#P.PIC>"); }, Footer, {big, big}},
      {"field tag in a header's table",
       [](DocBuilder& b) { b.RawHeader("header", DocBuilder::TableXml({{"<#P.PIC>"}}) + "<w:p/>"); },
       Header, {bigInCell}},
      {"field tag in a body table", [](DocBuilder& b) { b.Table({{"<#P.PIC>"}}); }, Body, {bigInCell}},
      // A block that ends the document once left its end tag behind.
      {"repeated block at the end", [](DocBuilder& b) { b.Para("<#REPEAT:P><#P.PIC> <#P.NAME><#/REPEAT:P>"); },
       Body, {big, small}},
      {"repeated block, text after it", [](DocBuilder& b) { b.Para("<#REPEAT:P><#P.NAME> <#P.PIC><#/REPEAT:P>x"); },
       Body, {big, small}},
      {"repeated paragraphs", [](DocBuilder& b) { b.Para("<#REPEAT:P>").Para("<#P.PIC> <#P.NAME>").Para("<#/REPEAT:P>"); },
       Body, {big, small}},
      {"repeated block in a cell: once, the current record's", [](DocBuilder& b) {
         b.Table({{"<#REPEAT:P><#P.PIC><#/REPEAT:P>"}});
       }, Body, {bigInCell}},
      {"repeated rows of a table", [](DocBuilder& b) {
         b.Para("<#REPEAT:P>").Table({{"<#P.NAME>", "<#P.PIC>"}}).Para("<#/REPEAT:P>");
       }, Body, {bigInCell, small}},
      {"dataset table", [](DocBuilder& b) { b.Table({{"<#table:P>", ""}, {"NAME", "PIC"}}); }, Body,
       {bigInCell, small}},
      {"dataset table, IMG format", [](DocBuilder& b) { b.Table({{"<#table:P>", ""}, {"NAME", "PIC:img"}}); },
       Body, {bigInCell, small}},
      {"text table", [](DocBuilder& b) { b.Table({{"<#txttable:P>", ""}, {"<#NAME>", "<#PIC>"}}); }, Body,
       {bigInCell, small}},
      {"file in the header", [](DocBuilder& b) { b.Header("<#F>"); }, Header, {big}, true},
      {"file in the footer", [](DocBuilder& b) { b.Footer("<#F>"); }, Footer, {big}, true},
      {"file in a header's table",
       [](DocBuilder& b) { b.RawHeader("header", DocBuilder::TableXml({{"<#F>"}}) + "<w:p/>"); }, Header,
       {bigInCell}, true},
      {"file in a body table", [](DocBuilder& b) { b.Table({{"a", "<#F>"}}); }, Body, {bigInCell}, true},
  };
  const std::string file = Path("big.png");
  WriteTempFile(file, Png(400, 100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet t;
    t.AddFieldDef("NAME", ftString, 10);
    t.AddFieldDef("PIC", ftBlob);
    t.Open();
    t.AppendRecord({"one", Png(400, 100)});
    t.AppendRecord({"two", Png(40, 20)});
    t.First();
    TKestrane k;
    k.DataSetList().Add(&t, "P");
    k.SetNeedHeaderFooterProc(true);
    k.SetTextTables(true);
    if (c.fromFile) k.SetSteps({});
    DocBuilder b;
    c.build(b);
    Render(k, b);
    auto storyRange = [&] {
      word::Section section = Doc(k).Sections().Item(1);
      return c.story == Body     ? Doc(k).Content()
             : c.story == Header ? section.Headers().Item(word::wdHeaderFooterPrimary).Range()
                                 : section.Footers().Item(word::wdHeaderFooterPrimary).Range();
    };
    if (c.fromFile) {
      storyRange().Select();
      ASSERT_TRUE(ReportRun::Of(k).FindCurSelection("<#F>"));
      k.InsertPictureFromFile(file);
      ExpectNoNewProblems(k, Path("template.docx"));
    }
    const word::Range story = storyRange();
    EXPECT_EQ(story.Text().find("<#"), std::string::npos) << story.Text();
    word::InlineShapes shapes = story.InlineShapes();
    ASSERT_EQ(shapes.Count(), static_cast<long>(c.pictures.size()));
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      word::InlineShape pic = shapes.Item(static_cast<long>(i) + 1);
      EXPECT_NEAR(pic.Width(), c.pictures[i].width, 0.01) << "picture " << i + 1;
      EXPECT_NEAR(pic.Height(), c.pictures[i].height, 0.01) << "picture " << i + 1;
    }
  }
}

// A cell's width comes from its own width in twips, else from the grid columns it spans; its
// margins from its own, else the table's.
TEST_F(Pictures, ShrunkToTheCellsTextWidth) {
  const std::string grid = "<w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
  auto table = [&](const std::string& tblPr, const std::string& tcPr) {
    return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/>" + tblPr + "</w:tblPr>" + grid +
           "<w:tr><w:tc><w:tcPr>" + tcPr + "</w:tcPr><w:p><w:r><w:t>&lt;#P.PIC&gt;</w:t></w:r></w:p></w:tc></w:tr>"
           "</w:tbl><w:p/>";
  };
  struct Case {
    const char* name;
    std::string xml;
    double width;  // of the 300 x 75 picture
  };
  const std::vector<Case> cases = {
      {"spans both grid columns, no width of its own", table("", "<w:gridSpan w:val=\"2\"/>"), 200 - 10.8},
      {"a percentage width is read from the grid", table("", "<w:tcW w:w=\"5000\" w:type=\"pct\"/><w:gridSpan w:val=\"2\"/>"),
       200 - 10.8},
      {"the table's margins", table("<w:tblCellMar><w:left w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"200\" w:type=\"dxa\"/>"
                                    "</w:tblCellMar>", "<w:tcW w:w=\"1000\" w:type=\"dxa\"/>"), 50 - 10},
      {"the cell's own margins", table("", "<w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:tcMar><w:start w:w=\"0\" "
                                       "w:type=\"dxa\"/><w:end w:w=\"0\" w:type=\"dxa\"/></w:tcMar>"), 50},
      {"wide enough: its own size", table("", "<w:tcW w:w=\"8000\" w:type=\"dxa\"/>"), 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet t;
    t.AddFieldDef("PIC", ftBlob);
    t.Open();
    t.AppendRecord({Png(400, 100)});
    TKestrane k;
    k.DataSetList().Add(&t, "P");
    Render(k, DocBuilder().Raw(c.xml));
    ASSERT_EQ(Doc(k).InlineShapes().Count(), 1);
    EXPECT_NEAR(Doc(k).InlineShapes().Item(1).Width(), c.width, 0.01);
    EXPECT_NEAR(Doc(k).InlineShapes().Item(1).Height(), c.width / 4, 0.01);
  }
}

TEST_F(Pictures, NullPictureDeletesItsTags) {
  TMemDataSet t;
  t.AddFieldDef("PIC", ftGraphic);
  t.Open();
  t.AppendRecord({Png(4, 4)});
  t.AppendRecord({std::monostate{}});
  TKestrane k;
  k.DataSetList().Add(&t, "P");
  Render(k, DocBuilder().Para("a<#P.PIC>b<#P.PIC>c"));
  EXPECT_EQ(Body(k), "abc");
  EXPECT_EQ(Doc(k).InlineShapes().Count(), 0);
}

TEST_F(Pictures, MemoInsertedAsAFile) {
  TMemDataSet t;
  t.AddFieldDef("M", ftMemo);
  t.Open();
  t.AppendRecord({"{\\rtf1\\ansi plain {\\b bold}\\par}"});
  TKestrane k;
  k.SetSteps({});
  Render(k, DocBuilder().Para("a").Para("").Para("b"));
  ReportRun& R = ReportRun::Of(k);
  R.WDoc.Range(2, 2).Select();  // the empty paragraph, which the memo's text takes the place of
  InsertMemoField(R, t.FieldByName("M"));
  EXPECT_EQ(Body(k), "a\rplain bold\rb");
  EXPECT_TRUE(Doc(k).Range(8, 12).Font().Bold());
  EXPECT_FALSE(Doc(k).Range(2, 7).Font().Bold());
}

}  // namespace
}  // namespace kestrane
