// A document inserted straight from another open document (Selection::InsertDocument) comes out
// as InsertFile of the file its save would write: text, pictures, text boxes, bookmarks and lists
// that exist only in memory so far, each copy with ids of its own.
#include <fstream>

#include "engine_fixture.h"
#include "ooxml_checks.h"

namespace kestrane::word::testing {
namespace {

class InsertDocumentTest : public EngineTest {
 protected:
  // The block a finished sub-report leaves: a bookmark, a text box with a tag filled in, and a
  // picture and a list added since it was opened, so that its package has them only in memory.
  Document FinishedBlock() {
    std::ofstream(Path("dot.png"), std::ios::binary)
        .write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
               "c\0\1\0\0\5\0\1\r\n-\xb4\0\0\0\0IEND\xae\x42`\x82",
               67);
    DocBuilder().Raw("<w:p><w:bookmarkStart w:id=\"0\" w:name=\"Mark\"/><w:r><w:t>marked</w:t></w:r>"
                     "<w:bookmarkEnd w:id=\"0\"/></w:p>")
        .TextBox({"box NAME"})
        .Para("LIST")
        .Save(Path("block.docx"));
    Document block = app_.Documents().Add(Path("block.docx"));
    Range box = block.Shapes().Item(1).TextFrame().TextRange();
    box.Find().Execute("NAME", false, false, false, false, false, true, wdFindStop, false, "Ada", wdReplaceAll);
    const long list = static_cast<long>(block.Content().Text().find("LIST"));
    block.Range(list, list + 4).InsertMarkup("- one\n- two", Markup::Markdown);
    Selection sel = app_.Selection();
    sel.HomeKey(wdStory);
    sel.InlineShapes().AddPicture(Path("dot.png"), false, true);
    return block;
  }

  // A report with the block put in twice, by put (InsertDocument or InsertFile), saved as name.
  Package Report(const std::function<void(Selection&)>& put, const std::string& name) {
    Document doc = Open(DocBuilder().Para("start"), name);
    Selection sel = app_.Selection();
    for (int i = 0; i < 2; ++i) {
      sel.EndKey(wdStory);
      put(sel);
    }
    doc.SaveAs(Path(name));
    doc.Close();
    return Package::Open(Path(name));
  }
};

TEST_F(InsertDocumentTest, GoesInAsTheFileItsSaveWritesWould) {
  Document block = FinishedBlock();
  Package direct = Report([&](Selection& sel) { sel.InsertDocument(block); }, "direct.docx");
  const std::string text = block.Content().Text();
  block.SaveAs(Path("saved.docx"));
  Package viaFile = Report([&](Selection& sel) { sel.InsertFile(Path("saved.docx")); }, "file.docx");

  EXPECT_EQ(direct.Read("word/document.xml"), viaFile.Read("word/document.xml"));
  EXPECT_EQ(direct.Read("word/numbering.xml"), viaFile.Read("word/numbering.xml"));
  EXPECT_EQ(Lines(CrossPartProblems(direct)), "");
  const std::string& body = direct.Read("word/document.xml");
  EXPECT_NE(body.find("w:name=\"Mark_2\""), std::string::npos);
  EXPECT_EQ(block.Content().Text(), text);  // the source is left as it was
  Document back = app_.Documents().Add(Path("direct.docx"));
  ASSERT_EQ(back.Shapes().Count(), 2);
  EXPECT_EQ(back.Shapes().Item(2).TextFrame().TextRange().Text(), "box Ada\r");
  EXPECT_EQ(back.InlineShapes().Count(), 2);
}

TEST_F(InsertDocumentTest, EachInsertedDocumentBringsTheStylesItAdds) {
  auto part = [&](const std::string& name, const std::string& styles) {
    Package pkg = Package::FromBytes(DocBuilder().Para("text").Bytes(), name);
    pkg.Write("word/styles.xml", "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                 "2006/main\">" + styles + "</w:styles>");
    pkg.AddRelationship("word/document.xml",
                        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml");
    pkg.SaveAs(Path(name));
  };
  const std::string one = "<w:style w:type=\"paragraph\" w:styleId=\"One\"><w:name w:val=\"One\"/></w:style>";
  const std::string two = "<w:style w:type=\"paragraph\" w:styleId=\"Two\"><w:name w:val=\"Two\"/></w:style>";
  part("one.docx", one);
  part("both.docx", one + two);
  // The same styles again add nothing; other styles add theirs, however often the first came.
  Package out = Report([&](Selection& sel) {
    for (const char* name : {"one.docx", "one.docx", "both.docx", "one.docx"}) sel.InsertFile(Path(name));
  }, "out.docx");
  const std::string& styles = out.Read("word/styles.xml");
  for (const std::string id : {"One", "Two"}) {
    const std::string attr = "w:styleId=\"" + id + "\"";
    const std::size_t at = styles.find(attr);
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_EQ(styles.find(attr, at + 1), std::string::npos) << id;
  }
}

TEST_F(InsertDocumentTest, ADocumentPutIntoItselfGoesInOnce) {
  Document doc = Open(DocBuilder().Para("one").TextBox({"box"}));
  Selection sel = app_.Selection();
  sel.EndKey(wdStory);
  sel.InsertDocument(doc);
  const std::string text = doc.Content().Text();
  EXPECT_EQ(text.find("one", text.find("one") + 1) != std::string::npos, true) << text;
  ASSERT_EQ(doc.Shapes().Count(), 2);
  EXPECT_EQ(doc.Shapes().Item(2).TextFrame().TextRange().Text(), "box\r");
  EXPECT_THROW(sel.InsertDocument(Document()), Exception);
}

}  // namespace
}  // namespace kestrane::word::testing
