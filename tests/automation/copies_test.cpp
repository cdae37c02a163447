// Copies Word opens without a repair: a file inserted again and again, rows copied as formatted
// text and pictures added beside pictures of the headers keep drawing, bookmark and paragraph ids
// unique across the document; a copy's bookmark takes a suffixed name while the original keeps
// its own, and a copied text box is a text box of its own with its text. A deletion takes the
// bookmarks and floating shapes it holds whole.
#include <pugixml.hpp>

#include <map>

#include "engine_fixture.h"
#include "ooxml_checks.h"

namespace kestrane::word::testing {
namespace {

// An inline drawing (not a picture: no media needed) with drawing id `id`.
std::string InlineDrawing(int id) {
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"9525\" "
         "cy=\"9525\"/><wp:docPr id=\"" + std::to_string(id) + "\" name=\"Shape " + std::to_string(id) +
         "\"/><a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/"
         "wordprocessingShape\"><wps:wsp><wps:cNvSpPr/><wps:spPr/><wps:bodyPr/></wps:wsp></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing></w:r>";
}

// A paragraph with a paragraph id, a bookmark named `name` around `text` and an inline drawing.
std::string MarkedParagraph(const std::string& name, const std::string& text, int drawing) {
  return "<w:p w14:paraId=\"1A2B3C4D\" w14:textId=\"77777777\"><w:bookmarkStart w:id=\"0\" w:name=\"" + name +
         "\"/><w:r><w:t>" + text + "</w:t></w:r><w:bookmarkEnd w:id=\"0\"/>" + InlineDrawing(drawing) + "</w:p>";
}

// The bookmark names of the saved body, in order.
std::string BookmarkNames(Package& pkg) {
  pugi::xml_document d;
  const std::string& xml = pkg.Read("word/document.xml");
  d.load_buffer(xml.data(), xml.size());
  std::string out;
  for (pugi::xpath_node n : d.select_nodes("//w:bookmarkStart"))
    out += std::string(out.empty() ? "" : " ") + n.node().attribute("w:name").value();
  return out;
}

class CopiesTest : public EngineTest {};

TEST_F(CopiesTest, AFileInsertedThreeTimesIsThreeCopiesWithIdsOfTheirOwn) {
  DocBuilder source;
  source.Raw(MarkedParagraph("Mark", "copied", 5)).TextBox({"box text"});
  source.Save(Path("part.docx"));
  Document doc = Open(DocBuilder()
                          .Raw(MarkedParagraph("Mark", "original", 1))
                          .RawHeader("header", "<w:p>" + InlineDrawing(2) + "</w:p>")
                          .Para("end"));
  Selection sel = app_.Selection();
  for (int i = 0; i < 3; ++i) {
    sel.EndKey(wdStory, 0);
    sel.InsertFile(Path("part.docx"), "", false, false, false);
  }
  ASSERT_EQ(doc.Shapes().Count(), 3);
  for (long i = 1; i <= 3; ++i) EXPECT_EQ(doc.Shapes().Item(i).TextFrame().TextRange().Text(), "box text\r");
  // Each copy's text box is its own story: filling one leaves the others.
  doc.Shapes().Item(2).TextFrame().TextRange().SetText("second");
  EXPECT_EQ(doc.Shapes().Item(1).TextFrame().TextRange().Text(), "box text\r");
  doc.SaveAs(Path("out.docx"));
  Package pkg = Package::Open(Path("out.docx"));
  EXPECT_EQ(Lines(CrossPartProblems(pkg)), "");
  EXPECT_EQ(BookmarkNames(pkg), "Mark Mark_2 Mark_3 Mark_4");
  doc.Close();
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(back.Shapes().Count(), 3);
  EXPECT_EQ(back.Shapes().Item(2).TextFrame().TextRange().Text(), "second\r");
}

TEST_F(CopiesTest, RowsCopiedAsFormattedTextAndPicturesAddedKeepIdsUnique) {
  std::ofstream(Path("dot.png"), std::ios::binary)
      .write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
             "c\0\1\0\0\5\0\1\r\n-\xb4\0\0\0\0IEND\xae\x42`\x82",
             67);
  const std::string row = "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" +
                          MarkedParagraph("Row", "cell", 20001) + "</w:tc></w:tr>";
  Document doc = Open(DocBuilder()
                          .Raw("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
                               "<w:gridCol w:w=\"2000\"/></w:tblGrid>" + row + "</w:tbl>")
                          .Para("after")
                          .RawHeader("header", "<w:p>" + InlineDrawing(20002) + "</w:p>"));
  Rows rows = doc.Tables().Item(1).Rows();
  const Range content = rows.Item(1).Range().FormattedText();
  for (int i = 0; i < 3; ++i) {
    rows.Item(1).Select();
    app_.Selection().SetFormattedText(content);
  }
  EXPECT_EQ(rows.Count(), 4);
  app_.Selection().EndKey(wdStory, 0);
  app_.Selection().InlineShapes().AddPicture(Path("dot.png"), false, true);
  doc.SaveAs(Path("out.docx"));
  Package pkg = Package::Open(Path("out.docx"));
  EXPECT_EQ(Lines(CrossPartProblems(pkg)), "");
}

TEST_F(CopiesTest, ADeletionTakesTheBookmarksCommentsAndShapesItHoldsWhole) {
  struct Case {
    const char* name;
    DocBuilder doc;
    std::string bookmarks;  // left after deleting from "one" to "three"'s start
    long shapes;
    int comments = 0;  // references left
  };
  // A comment's range and reference, all of them inside the paragraph (unless `end` is given).
  auto commented = [](const std::string& end) {
    return "<w:p><w:commentRangeStart w:id=\"7\"/><w:r><w:t>two</w:t></w:r>" +
           (end.empty() ? std::string("<w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r>")
                        : end) +
           "</w:p>";
  };
  const std::string comment =
      "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:comment w:id=\"7\" "
      "w:author=\"A\"><w:p><w:r><w:t>about two</w:t></w:r></w:p></w:comment></w:comments>";
  const std::string mark = "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Two\"/><w:r><w:t>two</w:t></w:r>";
  const Case cases[] = {
      {"a bookmark inside", DocBuilder().Para("one").Raw(mark + "<w:bookmarkEnd w:id=\"1\"/></w:p>").Para("three"), "", 0},
      {"a bookmark reaching out", DocBuilder().Para("one").Raw(mark + "</w:p>").Raw(
           "<w:p><w:r><w:t>three</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>"), "Two", 0},
      {"a bookmark around exactly what goes",
       DocBuilder().Raw("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"One\"/><w:r><w:t>one</w:t></w:r></w:p>"
                        "<w:p><w:bookmarkEnd w:id=\"1\"/><w:r><w:t>three</w:t></w:r></w:p>"), "", 0},
      {"a text box inside", DocBuilder().Para("one").TextBox({"box"}).Para("three"), "", 0},
      {"a comment inside", DocBuilder().Para("one").Raw(commented("")).Para("three").Notes("comments", comment), "",
       0, 0},
      {"a comment reaching out",
       DocBuilder().Para("one").Raw(commented("")).Raw("<w:p><w:r><w:t>three</w:t></w:r></w:p>")
           .Raw("<w:p><w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r></w:p>")
           .Notes("comments", comment),
       "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = Open(c.doc);
    doc.Range(0, static_cast<long>(doc.Content().Text().find("three"))).Delete();
    EXPECT_EQ(doc.Content().Text().substr(0, 5), "three");
    EXPECT_EQ(doc.Shapes().Count(), c.shapes);
    doc.SaveAs(Path("out.docx"));
    doc.Close();
    Package pkg = Package::Open(Path("out.docx"));
    EXPECT_EQ(BookmarkNames(pkg), c.bookmarks);
    const std::string& text = pkg.Read("word/document.xml");
    int references = 0;
    for (std::size_t at = text.find("<w:commentReference"); at != std::string::npos;
         at = text.find("<w:commentReference", at + 1))
      ++references;
    EXPECT_EQ(references, c.comments);
    if (c.comments == 0) {
      EXPECT_EQ(text.find("commentRange"), std::string::npos);
    }
    EXPECT_EQ(Lines(CrossPartProblems(pkg)), "");
  }
}

}  // namespace
}  // namespace kestrane::word::testing
