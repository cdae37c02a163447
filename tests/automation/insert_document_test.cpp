// A document inserted straight from another open document (Selection::InsertDocument) comes out
// as InsertFile of the file its save would write: text, pictures, text boxes, bookmarks and lists
// that exist only in memory so far, each copy with ids of its own; notes and comments into a
// document that had no part for them; section breaks with their headers as they stand.
#include <pugixml.hpp>

#include <fstream>
#include <set>

#include "automation/ooxml/namespaces.h"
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

// A file whose text has a footnote, an endnote or a comment with its reply (and the parts Word
// keeps beside the comments part), inserted twice into a document that has none of those parts:
// the part is made, and each insertion has its notes or comments, a reply answering its own
// copy's comment.
TEST_F(InsertDocumentTest, NotesAndCommentsComeAlongIntoADocumentWithoutTheirParts) {
  const std::string separators =
      "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p>"
      "</w:footnote>";
  struct Case {
    const char* name;
    DocBuilder source;
    const char* part;      // the part the report must have
    std::string texts;     // the notes' or comments' texts, in part order
    std::string replies;   // for comments: the paragraphs the replies answer
  };
  DocBuilder commented;
  commented.Raw("<w:p><w:commentRangeStart w:id=\"3\"/><w:commentRangeStart w:id=\"4\"/><w:r><w:t>text</w:t>"
                "</w:r><w:commentRangeEnd w:id=\"3\"/><w:r><w:commentReference w:id=\"3\"/></w:r>"
                "<w:commentRangeEnd w:id=\"4\"/><w:r><w:commentReference w:id=\"4\"/></w:r></w:p>")
      .Notes("comments",
             "<w:comment w:id=\"3\" w:author=\"A\"><w:p w14:paraId=\"2000000A\"><w:r><w:t>remark</w:t></w:r>"
             "</w:p></w:comment><w:comment w:id=\"4\" w:author=\"B\"><w:p w14:paraId=\"2000000B\"><w:r>"
             "<w:t>answer</w:t></w:r></w:p></w:comment>")
      .Related("commentsExtended.xml", "http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml",
               "<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
               "<w15:commentEx w15:paraId=\"2000000A\" w15:done=\"0\"/>"
               "<w15:commentEx w15:paraId=\"2000000B\" w15:paraIdParent=\"2000000A\" w15:done=\"0\"/>"
               "</w15:commentsEx>")
      .Related("commentsIds.xml", "http://schemas.microsoft.com/office/2016/09/relationships/commentsIds",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsIds+xml",
               "<w16cid:commentsIds xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\">"
               "<w16cid:commentId w16cid:paraId=\"2000000A\" w16cid:durableId=\"3B000001\"/>"
               "<w16cid:commentId w16cid:paraId=\"2000000B\" w16cid:durableId=\"3B000002\"/>"
               "</w16cid:commentsIds>")
      .Related("commentsExtensible.xml",
               "http://schemas.microsoft.com/office/2018/08/relationships/commentsExtensible",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtensible+xml",
               "<w16cex:commentsExtensible xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\">"
               "<w16cex:commentExtensible w16cex:durableId=\"3B000001\" w16cex:dateUtc=\"2024-01-02T03:04:00Z\"/>"
               "<w16cex:commentExtensible w16cex:durableId=\"3B000002\" w16cex:dateUtc=\"2024-01-02T03:05:00Z\"/>"
               "</w16cex:commentsExtensible>");
  const std::vector<Case> cases = {
      {"a footnote",
       DocBuilder()
           .Raw("<w:p><w:r><w:t>text</w:t></w:r><w:r><w:footnoteReference w:id=\"7\"/></w:r></w:p>")
           .Notes("footnotes", separators + "<w:footnote w:id=\"7\"><w:p><w:r><w:footnoteRef/></w:r><w:r>"
                               "<w:t xml:space=\"preserve\"> foot</w:t></w:r></w:p></w:footnote>"),
       "word/footnotes.xml", "[ foot\r][ foot\r]", ""},
      {"an endnote",
       DocBuilder()
           .Raw("<w:p><w:r><w:t>text</w:t></w:r><w:r><w:endnoteReference w:id=\"2\"/></w:r></w:p>")
           .Notes("endnotes", "<w:endnote w:id=\"2\"><w:p><w:r><w:endnoteRef/></w:r><w:r>"
                              "<w:t xml:space=\"preserve\"> end</w:t></w:r></w:p></w:endnote>"),
       "word/endnotes.xml", "[ end\r][ end\r]", ""},
      {"a comment and its reply", commented, "word/comments.xml", "[remark\r][answer\r][remark\r][answer\r]",
       "2 replies to 2 comments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.source.Save(Path("noted.docx"));
    Package report = Report([&](Selection& sel) { sel.InsertFile(Path("noted.docx")); }, "report.docx");
    EXPECT_EQ(Lines(DocumentProblems(report)), "");
    ASSERT_TRUE(report.Has(c.part));
    const std::string kind = c.part + 5;
    if (kind != "comments.xml") {
      // Word's separator and continuation separator come first.
      const std::string& xml = report.Read(c.part);
      EXPECT_NE(xml.find("w:type=\"separator\" w:id=\"-1\""), std::string::npos);
      EXPECT_NE(xml.find("w:type=\"continuationSeparator\" w:id=\"0\""), std::string::npos);
    }
    Document back = app_.Documents().Add(Path("report.docx"));
    Notes notes = kind == "footnotes.xml" ? back.Footnotes() : kind == "endnotes.xml" ? back.Endnotes() : back.Comments();
    std::string texts;
    for (long i = 1; i <= notes.Count(); ++i) texts += "[" + notes.Item(i).Range().Text() + "]";
    EXPECT_EQ(texts, c.texts);
    back.Close();
    if (c.replies.empty()) continue;
    pugi::xml_document extended;
    const std::string& xml = report.Read("word/commentsExtended.xml");
    ASSERT_TRUE(extended.load_buffer(xml.data(), xml.size()));
    std::set<std::string> parents;
    long replies = 0;
    for (pugi::xml_node e : extended.document_element().children())
      if (const char* parent = e.attribute("w15:paraIdParent").value(); *parent) {
        ++replies;
        parents.insert(parent);
      }
    EXPECT_EQ(std::to_string(replies) + " replies to " + std::to_string(parents.size()) + " comments", c.replies);
    // Each copy's entries hold the date of the comment they copy.
    const std::string& dates = report.Read("word/commentsExtensible.xml");
    EXPECT_NE(dates.find("2024-01-02T03:05:00Z", dates.find("2024-01-02T03:05:00Z") + 1), std::string::npos);
  }
}

// A document whose roots declare only the namespaces of its own content (as LibreOffice writes
// them) receiving Word's markup: a text box (wps, wp, a, mc), paragraph ids (w14) and a footnote
// with a paragraph id. Each part the content lands in declares what it now uses.
TEST_F(InsertDocumentTest, ThePartsContentGoesIntoDeclareItsNamespaces) {
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const std::string r = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string note = "<w:footnote w:id=\"1\"><w:p><w:r><w:t>own note</w:t></w:r></w:p></w:footnote>";
  Package target = Package::FromBytes(
      DocBuilder()
          .Raw("<w:p><w:r><w:t>start</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>")
          .Notes("footnotes", note)
          .Bytes(),
      "target.docx");
  target.Write("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " +
                                        w + " " + r + "><w:body><w:p><w:r><w:t>start</w:t></w:r><w:r>" +
                                        "<w:footnoteReference w:id=\"1\"/></w:r></w:p><w:sectPr/></w:body></w:document>");
  target.Write("word/footnotes.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:footnotes " +
                                         w + ">" + note + "</w:footnotes>");
  target.SaveAs(Path("target.docx"));
  ASSERT_EQ(Lines(CrossPartProblems(target)), "");
  DocBuilder()
      .Raw("<w:p w14:paraId=\"1A2B3C4D\"><w:r><w:t>text</w:t></w:r><w:r><w:footnoteReference w:id=\"7\"/></w:r></w:p>")
      .TextBox({"box"})
      .Notes("footnotes", "<w:footnote w:id=\"7\"><w:p w14:paraId=\"1A2B3C4E\"><w:r><w:t>foot</w:t></w:r></w:p>"
                          "</w:footnote>")
      .Save(Path("word.docx"));

  Document doc = app_.Documents().Add(Path("target.docx"));
  Selection sel = app_.Selection();
  sel.EndKey(wdStory);
  sel.InsertFile(Path("word.docx"));
  doc.SaveAs(Path("report.docx"));
  doc.Close();
  Package report = Package::Open(Path("report.docx"));
  EXPECT_EQ(Lines(DocumentProblems(report)), "");
  // What Word may ignore stays ignorable where it is declared now.
  const std::string& body = report.Read("word/document.xml");
  const std::string root = body.substr(0, body.find("<w:body"));
  EXPECT_NE(root.find("mc:Ignorable=\""), std::string::npos) << root;
  EXPECT_NE(root.find("w14"), std::string::npos) << root;
  Document back = app_.Documents().Add(Path("report.docx"));
  EXPECT_EQ(back.Footnotes().Count(), 2);
  EXPECT_EQ(back.Shapes().Count(), 1);
}

// A file inserted at the very end of a header (a range collapsed to the story's end, past its last
// mark): the text goes in before the mark with its picture, whose relationship is the header's.
TEST_F(InsertDocumentTest, SectionBreaksBringTheirHeadersAlongAsTheyStand) {
  // The source: a section of its own with header rId2 (filled in memory), then its final section
  // with the builder's header rId1.
  const std::string rel = std::string(ooxml::kRelBase) + "header";
  const std::string ct = std::string(ooxml::kCtBase) + "header+xml";
  Document source = Open(DocBuilder()
                             .Header("Last NAME")
                             .Related("header8.xml", rel, ct,
                                      "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                      "<w:p><w:r><w:t>Own NAME</w:t></w:r></w:p></w:hdr>")
                             .Para({{"one", ""}}, "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>")
                             .Para("two")
                             .Para(""),
                         "sections.docx");
  for (long i = 1; i <= 2; ++i) {
    Range header = source.Sections().Item(i).Headers().Item(wdHeaderFooterPrimary).Range();
    header.Find().Execute("NAME", false, false, false, false, false, true, wdFindStop, false, "Ada", wdReplaceAll);
  }
  Document doc = Open(DocBuilder().Para("end"), "target.docx");
  auto headers = [&] {
    std::string out;
    for (long i = 1; i <= doc.Sections().Count(); ++i)
      out += "[" + doc.Sections().Item(i).Headers().Item(wdHeaderFooterPrimary).Range().Text() + "]";
    return out;
  };
  doc.Range(0, 0).Select();
  app_.Selection().InsertDocument(source);
  // The target's own section has no header: it shows the one before it.
  EXPECT_EQ(headers(), "[Own Ada\r][Own Ada\r]") << "the break's header comes along";
  app_.Selection().InsertDocument(source, true);
  EXPECT_EQ(headers(), "[Own Ada\r][Own Ada\r][Last Ada\r][Last Ada\r]") << "with the source's final section";
  EXPECT_EQ(doc.Content().Text(), "one\rtwo\r\rone\rtwo\r\rend\r");
  // The break's section takes in the next one, which ends with the break's properties.
  doc.Sections().Item(3).JoinNext();
  EXPECT_EQ(headers(), "[Own Ada\r][Own Ada\r][Last Ada\r]");
  doc.SaveAs(Path("sections-out.docx"));
  doc.Close();
  Package out = Package::Open(Path("sections-out.docx"));
  EXPECT_EQ(Lines(DocumentProblems(out)), "");
}

TEST_F(InsertDocumentTest, AFileInsertedAtTheEndOfAHeaderKeepsItsPictureThere) {
  Document block = FinishedBlock();
  block.SaveAs(Path("block-saved.docx"));
  block.Close();
  Document doc = Open(DocBuilder().Para("body").Header("head"), "headed.docx");
  Range header = doc.Sections().Item(1).Headers().Item(wdHeaderFooterPrimary).Range();
  header.Collapse(wdCollapseEnd);
  header.Select();
  app_.Selection().InsertFile(Path("block-saved.docx"));
  EXPECT_EQ(doc.Sections().Item(1).Headers().Item(wdHeaderFooterPrimary).Range().InlineShapes().Count(), 1);
  doc.SaveAs(Path("headed-out.docx"));
  doc.Close();
  Package out = Package::Open(Path("headed-out.docx"));
  EXPECT_EQ(Lines(DocumentProblems(out)), "");
  std::string headers;
  for (const std::string& name : out.PartNames())
    if (name.find("word/header") == 0) headers += out.Read(name);
  EXPECT_NE(headers.find("r:embed=\""), std::string::npos) << "the picture went elsewhere";
  EXPECT_NE(headers.find("<wps:txbx>"), std::string::npos) << "the text box went elsewhere";
}

TEST(RootDeclarations, WidenedByWhatTheSourceDeclares) {
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  const std::string w14 = "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  const std::string w15 = "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"";
  struct Case {
    const char* name;
    std::string head, source, expected;
  };
  const std::vector<Case> cases = {
      {"missing declarations and the ignorable list are added",
       "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"W\"><w:body>",
       "<w:document xmlns:w=\"W\" " + mc + " " + w14 + " mc:Ignorable=\"w14\">",
       "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"W\" " + mc + " " + w14 + " mc:Ignorable=\"w14\"><w:body>"},
      {"an ignorable list gets what it lacks",
       "<w:footnotes " + mc + " " + w14 + " mc:Ignorable=\"w14\">",
       "<w:footnotes " + mc + " " + w14 + " " + w15 + " mc:Ignorable=\"w14 w15\">",
       "<w:footnotes " + mc + " " + w14 + " mc:Ignorable=\"w14 w15\" " + w15 + ">"},
      {"a prefix bound already keeps its binding", "<w:hdr xmlns:w=\"W\" xmlns:a=\"A1\">",
       "<w:document xmlns:w=\"W\" xmlns:a=\"A2\" xmlns:b=\"B\">", "<w:hdr xmlns:w=\"W\" xmlns:a=\"A1\" xmlns:b=\"B\">"},
      {"nothing to add", "<w:document xmlns:w=\"W\">", "<w:document xmlns:w=\"W\">", "<w:document xmlns:w=\"W\">"},
  };
  for (const Case& c : cases) {
    std::string head = c.head;
    ooxml::DeclareNamespacesOf(head, c.source);
    EXPECT_EQ(head, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrane::word::testing
