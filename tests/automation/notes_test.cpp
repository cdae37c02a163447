// Footnotes, endnotes and comments are stories of their own: read, searched, edited and written
// back with their ids, their separators and the rest of their parts kept, and reached through
// Document.Footnotes, Endnotes and Comments. A copied note reference or comment gets a story of its
// own under a new id.
#include "engine_fixture.h"
#include "ooxml_checks.h"

namespace kestrane::word::testing {
namespace {

const char* kFootnotes =
    "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
    "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p>"
    "</w:footnote>"
    "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> first {A}</w:t></w:r>"
    "</w:p></w:footnote>"
    "<w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> second {B}</w:t></w:r>"
    "</w:p><w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
    "</w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>cell {C}</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:footnote>";
const char* kEndnotes =
    "<w:endnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:endnote>"
    "<w:endnote w:id=\"1\"><w:p><w:r><w:endnoteRef/></w:r><w:ins w:id=\"40\" w:author=\"A\"><w:r>"
    "<w:t xml:space=\"preserve\"> end {D}</w:t></w:r></w:ins><w:del w:id=\"41\" w:author=\"A\"><w:r>"
    "<w:delText>{E}</w:delText></w:r></w:del></w:p></w:endnote>";
const char* kComments =
    "<w:comment w:id=\"7\" w:author=\"Ann\" w:initials=\"A\"><w:p><w:r><w:annotationRef/></w:r>"
    "<w:r><w:t>remark {F}</w:t></w:r></w:p></w:comment>";
const char* kBody =
    "<w:p><w:commentRangeStart w:id=\"7\"/><w:r><w:t>body</w:t></w:r><w:commentRangeEnd w:id=\"7\"/>"
    "<w:r><w:commentReference w:id=\"7\"/></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
    "<w:r><w:footnoteReference w:id=\"2\"/></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>";

DocBuilder NotesDocument() {
  return DocBuilder().Raw(kBody).Notes("footnotes", kFootnotes).Notes("endnotes", kEndnotes).Notes("comments", kComments);
}

std::string NoteTexts(Notes notes) {
  std::string out;
  for (long i = 1; i <= notes.Count(); ++i) out += "[" + notes.Item(i).Range().Text() + "]";
  return out;
}

class NotesTest : public EngineTest {};

TEST_F(NotesTest, NotesAndCommentsAreStoriesEditedAndWrittenBack) {
  Document doc = Open(NotesDocument());
  // Separator notes are no notes; tracked deletions are no text.
  EXPECT_EQ(NoteTexts(doc.Footnotes()), "[ first {A}\r][ second {B}\rcell {C}\r\a\r\a\r]");
  EXPECT_EQ(NoteTexts(doc.Endnotes()), "[ end {D}\r]");
  EXPECT_EQ(NoteTexts(doc.Comments()), "[remark {F}\r]");
  EXPECT_EQ(doc.Footnotes().Item(1).Range().StoryType(), wdFootnotesStory);
  EXPECT_EQ(doc.Endnotes().Item(1).Range().StoryType(), wdEndnotesStory);
  EXPECT_EQ(doc.Comments().Item(1).Range().StoryType(), wdCommentsStory);
  EXPECT_THROW(doc.Footnotes().Item(3), Exception);

  // A replacement in one note stays in that story.
  for (Notes notes : {doc.Footnotes(), doc.Endnotes(), doc.Comments()})
    for (long i = 1; i <= notes.Count(); ++i)
      notes.Item(i).Range().Find().Execute("{", false, false, false, false, false, true, wdFindContinue, false,
                                           "<", wdReplaceAll);
  EXPECT_EQ(doc.Content().Text(), "body\x02\x02\x02\r");
  doc.SaveAs(Path("out.docx"));
  doc.Close();
  EXPECT_EQ(ProblemsAdded({Path("in.docx")}, Path("out.docx")), "");

  Package pkg = Package::Open(Path("out.docx"));
  const std::string footnotes = pkg.Read("word/footnotes.xml");
  const std::string endnotes = pkg.Read("word/endnotes.xml");
  const std::string comments = pkg.Read("word/comments.xml");
  // Ids, separators, attributes and the tracked deletion are kept.
  for (const char* kept : {"<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>",
                           "<w:footnote w:id=\"2\">", "<w:footnoteRef/>", "cell &lt;C}"})
    EXPECT_NE(footnotes.find(kept), std::string::npos) << kept;
  for (const char* kept : {"<w:delText>{E}</w:delText>", "<w:ins w:id=\"40\" w:author=\"A\">", " end &lt;D}"})
    EXPECT_NE(endnotes.find(kept), std::string::npos) << kept;
  EXPECT_NE(comments.find("<w:comment w:id=\"7\" w:author=\"Ann\" w:initials=\"A\">"), std::string::npos);

  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(NoteTexts(back.Footnotes()), "[ first <A}\r][ second <B}\rcell <C}\r\a\r\a\r]");
  EXPECT_EQ(NoteTexts(back.Comments()), "[remark <F}\r]");
}

TEST_F(NotesTest, UnchangedNotesPartsStayByteForByte) {
  Document doc = Open(NotesDocument());
  doc.Content().SetText("other");
  doc.SaveAs(Path("out.docx"));
  Package in = Package::Open(Path("in.docx")), out = Package::Open(Path("out.docx"));
  for (const char* part : {"word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"})
    EXPECT_EQ(out.Read(part), in.Read(part)) << part;
}

TEST_F(NotesTest, CopiedRowsGiveTheirNotesCommentsAndTextBoxesCopiesOfTheirOwn) {
  // A row holding note references and a text box whose text holds a comment.
  std::string box = DocBuilder::TextBoxXml({"@"}, 5);
  const std::string plain = "<w:r><w:t xml:space=\"preserve\">@</w:t></w:r>";
  const std::string commented = "<w:commentRangeStart w:id=\"9\"/><w:r><w:t>boxed</w:t></w:r><w:commentRangeEnd "
                                "w:id=\"9\"/><w:r><w:commentReference w:id=\"9\"/></w:r>";
  for (std::size_t at = box.find(plain); at != std::string::npos; at = box.find(plain, at))
    box.replace(at, plain.size(), commented);
  std::string cell = std::string(kBody) + box;
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol "
                            "w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>" + cell + "</w:tc></w:tr></w:tbl>";
  const std::string comments = std::string(kComments) +
                               "<w:comment w:id=\"9\" w:author=\"Bo\"><w:p><w:r><w:t>on the box</w:t></w:r></w:p>"
                               "</w:comment>";
  Document doc = Open(DocBuilder().Raw(table).Para("after").Notes("footnotes", kFootnotes)
                          .Notes("endnotes", kEndnotes).Notes("comments", comments));
  Rows rows = doc.Tables().Item(1).Rows();
  const Range content = rows.Item(1).Range().FormattedText();
  rows.Item(1).Select();
  app_.Selection().SetFormattedText(content);
  ASSERT_EQ(rows.Count(), 2);
  ASSERT_EQ(doc.Footnotes().Count(), 4);
  ASSERT_EQ(doc.Endnotes().Count(), 2);
  // The body's comment comes with the row's copy, and the text box's with the box's copy.
  ASSERT_EQ(doc.Comments().Count(), 4);
  EXPECT_EQ(doc.Comments().Item(3).Range().Text(), "remark {F}\r");
  EXPECT_EQ(doc.Comments().Item(4).Range().Text(), "on the box\r");
  // A copy's note is its own: editing it leaves the original.
  doc.Footnotes().Item(3).Range().Find().Execute("first", false, false, false, false, false, true, wdFindContinue,
                                                 false, "copy", wdReplaceAll);
  EXPECT_EQ(doc.Footnotes().Item(1).Range().Text(), " first {A}\r");
  EXPECT_EQ(doc.Footnotes().Item(3).Range().Text(), " copy {A}\r");
  // A range's notes are those its references name: the copied row's are the copies.
  EXPECT_EQ(NoteTexts(rows.Item(1).Range().Footnotes()), "[ copy {A}\r][ second {B}\rcell {C}\r\a\r\a\r]");
  EXPECT_EQ(NoteTexts(rows.Item(2).Range().Footnotes()), "[ first {A}\r][ second {B}\rcell {C}\r\a\r\a\r]");
  EXPECT_EQ(rows.Item(1).Range().Endnotes().Count(), 1);
  EXPECT_EQ(doc.Range(doc.Content().End() - 6, doc.Content().End()).Footnotes().Count(), 0);  // "after"
  doc.SaveAs(Path("out.docx"));
  EXPECT_EQ(ProblemsAdded({Path("in.docx")}, Path("out.docx")), "");
  Package pkg = Package::Open(Path("out.docx"));
  EXPECT_NE(pkg.Read("word/footnotes.xml").find("<w:footnote w:id=\"3\"><w:p><w:r><w:footnoteRef/></w:r><w:r>"
                                                "<w:t xml:space=\"preserve\"> copy {A}</w:t>"),
            std::string::npos);
  // The row copy's comment range and reference name a copy of the comment, and so do the box
  // copy's (in its DrawingML and VML text).
  const std::string body = pkg.Read("word/document.xml");
  for (const char* id : {"10", "11"})
    for (const std::string element : {"commentRangeStart", "commentRangeEnd", "commentReference"}) {
      const std::string copy = "<w:" + element + " w:id=\"" + id + "\"/>";
      EXPECT_NE(body.find(copy), std::string::npos) << copy;
    }
  EXPECT_NE(pkg.Read("word/comments.xml").find("<w:comment w:id=\"10\" w:author=\"Ann\""), std::string::npos);
  EXPECT_NE(pkg.Read("word/comments.xml").find("<w:comment w:id=\"11\" w:author=\"Bo\">"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::word::testing
