// The checks the other tests hold saved documents to (ooxml_checks.h, schema_checks.h) find the
// faults Word repairs: each row is a body with one fault and a line the checks must report; a
// clean body with a text box (DrawingML choice, VML fallback) and Word's later extensions reports
// nothing.
#include "engine_fixture.h"
#include "ooxml_checks.h"

namespace kestrane::word::testing {
namespace {

class DocumentChecks : public EngineTest {};

TEST_F(DocumentChecks, FindTheFaultsWordRepairs) {
  const std::string drawing =
      "<w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/><wp:docPr id=\"4\" name=\"a\"/><a:graphic>"
      "<a:graphicData uri=\"urn:x\"/></a:graphic></wp:inline></w:drawing></w:r>";
  struct Case {
    const char* name;
    std::string body;
    const char* problem;  // "" for none
    bool schema = false;  // a problem only the schemas see
  };
  const Case cases[] = {
      {"clean, with a text box and an extension attribute",
       "<w:p w14:paraId=\"00000001\"><w:r><w:t>x</w:t></w:r></w:p>" + DocBuilder::TextBoxXml({"in box"}, 1), ""},
      {"a cell without a paragraph",
       "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"9\"/></w:tblGrid><w:tr><w:tc><w:tcPr/></w:tc></w:tr></w:tbl><w:p/>",
       "word/document.xml: a cell does not end with a paragraph"},
      {"a relationship that is not there", "<w:p><w:hyperlink r:id=\"rId99\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
       "word/document.xml: hyperlink names relationship rId99 that is not there"},
      {"a drawing id twice", "<w:p>" + drawing + drawing + "</w:p>", "drawing id 4 used 2 times"},
      {"a paragraph id twice", "<w:p w14:paraId=\"00000002\"/><w:p w14:paraId=\"00000002\"/>",
       "paragraph id 00000002 used 2 times"},
      {"a bookmark without its end", "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"a\"/></w:p>",
       "word/document.xml: bookmark start 1 without its end"},
      {"a bookmark name twice",
       "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"a\"/><w:bookmarkEnd w:id=\"1\"/><w:bookmarkStart w:id=\"2\" "
       "w:name=\"A\"/><w:bookmarkEnd w:id=\"2\"/></w:p>",
       "word/document.xml: bookmark name A used twice"},
      {"a comment that is not there", "<w:p><w:r><w:commentReference w:id=\"3\"/></w:r></w:p>",
       "word/document.xml: commentReference to comment 3 that is not there"},
      {"a list that is not there", "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"5\"/></w:numPr></w:pPr></w:p>",
       "word/document.xml: list 5 is not there"},
      {"a paragraph inside a run", "<w:p><w:r><w:p/></w:r></w:p>", "word/document.xml: Element", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder().Raw(c.body).Save(Path("doc.docx"));
    Package pkg = Package::Open(Path("doc.docx"));
    const std::string found = Lines(DocumentProblems(pkg));
    if (*c.problem == 0) {
      EXPECT_EQ(found, "");
    } else if (!c.schema || SchemaChecksAvailable()) {
      EXPECT_NE(found.find(c.problem), std::string::npos) << found;
    }
  }
}

}  // namespace
}  // namespace kestrane::word::testing
