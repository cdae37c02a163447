// Reading and writing WordprocessingML: unchanged parts come back byte for byte, changed parts keep
// what the engine does not interpret, text boxes held twice stay the same in both, files are
// recognised by content, bad input is a clear error, and every save format writes what it says.
#include <pugixml.hpp>

#include <fstream>

#include "automation/formats/external.h"
#include "engine_fixture.h"

namespace kestrane::word::testing {
namespace {

// Each test builds a small package with DocBuilder, opens it through the engine, edits or saves
// it, and then reads the saved file back below the engine: as raw part bytes, as parsed XML or as
// plain file bytes. That separates what was really written from what the object model reports. The
// tests rely on Open leaving the built package at in.docx in the test's directory, where it serves
// as the reference for comparisons.
class RoundTripTest : public EngineTest {
 protected:
  // Returns a copy of the bytes, because the package they are read from ends with this call.
  std::string ReadPart(const std::string& path, const std::string& part) {
    Package pkg = Package::Open(path);
    return pkg.Read(part);
  }
  std::string ReadFileBytes(const std::string& path) {
    // Binary mode keeps the line ends as they are on disk; the checks on CRLF and on UTF-16 sizes
    // count each byte. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(RoundTripTest, UnchangedPartsComeBackByteForByte) {
  Document doc = Open(DocBuilder().Para("body <#x>").Header("head").TextBox({"box"}));
  doc.SaveAs(Path("same.docx"));
  Package a = Package::Open(Path("in.docx"));
  Package b = Package::Open(Path("same.docx"));
  // The comparison is on bytes, not on parsed XML, so even a change in attribute order or white
  // space in a part nobody edited fails here.
  for (const std::string& name : a.PartNames()) EXPECT_EQ(a.Read(name), b.Read(name)) << name;
  // The edit touches the main text alone, so document.xml has to differ afterwards while the
  // header part keeps its bytes. This shows that parts are rewritten one by one, not all together
  // once something has changed.
  doc.Content().Find().Execute("<#x>", false, false, false, false, false, true, wdFindContinue,
                               false, "1", wdReplaceAll);
  doc.SaveAs(Path("edited.docx"));
  Package c = Package::Open(Path("edited.docx"));
  EXPECT_NE(a.Read("word/document.xml"), c.Read("word/document.xml"));
  EXPECT_EQ(a.Read("word/header1.xml"), c.Read("word/header1.xml"));
}

TEST_F(RoundTripTest, ReopenIsTheSavedFileOpenedAgain) {
  Document doc = Open(DocBuilder().Para("body <#x>").Header("head <#x>").TextBox({"box <#x>"}));
  doc.Content().Find().Execute("<#x>", false, false, false, false, false, true, wdFindContinue, false, "one",
                               wdReplaceAll);
  doc.SaveAs(Path("saved.docx"));
  // Taken before the reopening so that a range into the old document can be shown to fail with an
  // exception afterwards, rather than to read the new document's text.
  Range held = doc.Content();
  Document again = app_.Documents().Reopen(doc);
  EXPECT_TRUE(doc.IsDead());
  EXPECT_THROW(held.Text(), Exception);
  // The reopened document takes the place of the old one; the two never count side by side.
  EXPECT_EQ(app_.Documents().Count(), 1);
  EXPECT_EQ(again.Name().rfind("Document", 0), 0u) << "attached to no file";
  EXPECT_TRUE(again.Saved());
  EXPECT_FALSE(again.Undo(1)) << "no history comes along";
  // The same document as the file opened again, and saved to the same parts.
  Document opened = app_.Documents().Add(Path("saved.docx"));
  EXPECT_EQ(again.Content().Text(), opened.Content().Text());
  again.SaveAs(Path("again.docx"));
  Package a = Package::Open(Path("saved.docx")), b = Package::Open(Path("again.docx"));
  for (const std::string& name : a.PartNames()) EXPECT_EQ(a.Read(name), b.Read(name)) << name;
  // A document belongs to the application that opened it, so a second application must refuse to
  // reopen one of the first.
  Application other = CreateOleObject("Word.Application");
  EXPECT_THROW(other.Documents().Reopen(opened), Exception) << "only within its application";
  other.Quit();
}

TEST_F(RoundTripTest, ACopyIsTheDocumentAsItStoodAndSharesNothingWithIt) {
  Document original =
      Open(DocBuilder().Para("body <#x>").Table({{"a", "b"}}).Header("head <#x>").TextBox({"box <#x>"}));
  // The find on one range does not reach the other stories, so the body, the primary header and
  // the text box are each searched by themselves. wdFindStop keeps each search within its own
  // range.
  auto replaceEverywhere = [](Document& doc, const std::string& by) {
    for (Range r : {doc.Content(), doc.Sections().Item(1).Headers().Item(wdHeaderFooterPrimary).Range(),
                    doc.Shapes().Item(1).TextFrame().TextRange()})
      r.Find().Execute("<#x>", false, false, false, false, false, true, wdFindStop, false, by, wdReplaceAll);
  };
  Application other = CreateOleObject("Word.Application");
  // Taken before the first replacement, so this copy must still hold the <#x> marks, while the one
  // taken after it must hold "one".
  Document copy = other.Documents().AddCopy(original);
  replaceEverywhere(original, "one");
  Document later = other.Documents().AddCopy(original);  // as it stands now, edits and all
  // Closing the original and quitting its application before either copy is used again makes any
  // state still shared with them show up as a failure below.
  original.Close();
  app_.Quit();  // nothing of a copy lives in the original or its application

  copy.SaveAs(Path("copy.docx"));
  Package in = Package::Open(Path("in.docx")), saved = Package::Open(Path("copy.docx"));
  // The edits made to the original after the copy was taken must not show, so the copy still saves
  // the parts of in.docx byte for byte.
  for (const std::string& name : in.PartNames()) EXPECT_EQ(in.Read(name), saved.Read(name)) << name;
  replaceEverywhere(copy, "two");
  // The 15 characters are "body two" with its paragraph mark (9), then the cells a and b with a
  // two-character end mark each (3 and 3). The end of the row comes after them and is cut off.
  EXPECT_EQ(copy.Content().Text().substr(0, 15), "body two\ra\r\ab\r\a");
  // Both copies come from the same original, so this also shows that replacing in one leaves the
  // other alone.
  EXPECT_EQ(later.Content().Text().substr(0, 15), "body one\ra\r\ab\r\a");
  EXPECT_EQ(later.Shapes().Item(1).TextFrame().TextRange().Text(), "box one\r");
  EXPECT_EQ(copy.Sections().Item(1).Headers().Item(wdHeaderFooterPrimary).Range().Text(), "head two\r");
  copy.SaveAs(Path("copy.docx"));
  Package edited = Package::Open(Path("copy.docx"));
  EXPECT_NE(edited.Read("word/header1.xml").find("head two"), std::string::npos);
  EXPECT_NE(edited.Read("word/document.xml").find("box two"), std::string::npos);
  // The package is the copy's own: a relationship added to it is not the original's.
  Package source = Package::Open(Path("in.docx"));
  Package twin = source.Copy();
  twin.AddRelationship("word/document.xml", "urn:x", "x.xml", true);
  twin.Write("word/extra.xml", "<x/>");
  // The new relationship must be counted in the twin alone; a list shared by the two packages
  // would make both sizes grow and break the sum.
  EXPECT_EQ(source.Relationships("word/document.xml").size() + 1, twin.Relationships("word/document.xml").size());
  EXPECT_FALSE(source.Has("word/extra.xml"));
  EXPECT_EQ(Package::FromBytes(twin.SaveToBytes(), "t").Read("word/extra.xml"), "<x/>");
  other.Quit();
}

TEST_F(RoundTripTest, PartsReadAsUtf16AreWrittenAsUtf8UnderTheirDeclaration) {
  // Word reads parts in UTF-16; once changed we write them as UTF-8, and the declaration must say
  // so (the main part, and the styles part a new table's style is added to).
  auto utf16 = [](const std::string& xml) {
    // The byte order mark for little-endian comes first, then each character as its byte and a
    // zero byte. This holds for ASCII text only, which is all the test passes in.
    std::string out = "\xff\xfe";
    for (char c : xml) {
      out += c;
      out += '\0';
    }
    return out;
  };
  const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>";
  Package pkg = Package::FromBytes(DocBuilder().Para("hello").Bytes(), "in.docx");
  std::string main = pkg.Read("word/document.xml");
  // The old declaration is replaced up to and including its "?>", hence the 2 added to the
  // position found. The part has to begin with a declaration for this to work.
  main.replace(0, main.find("?>") + 2, prolog);
  pkg.Write("word/document.xml", utf16(main));
  pkg.Write("word/styles.xml", utf16(prolog + "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/"
                                              "wordprocessingml/2006/main\"/>"));
  // Without this relationship the styles part would lie in the package with nothing leading to it
  // from the main part.
  pkg.AddRelationship("word/document.xml",
                      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml");
  pkg.SaveAs(Path("in.docx"));
  Document doc = app_.Documents().Add(Path("in.docx"));
  EXPECT_EQ(doc.Content().Text(), "hello\r");
  // Adding a table changes both parts, which forces them to be written anew; an unchanged part
  // would come back in UTF-16 as it was read.
  doc.Tables().Add(doc.Range(0, 0), 1, 1);
  doc.SaveAs(Path("out.docx"));
  for (const char* part : {"word/document.xml", "word/styles.xml"}) {
    const std::string bytes = ReadPart(Path("out.docx"), part);
    // ASCII markup in UTF-16 has a zero byte in every character, so a single one would betray the
    // old encoding. The next two checks see that the declaration no longer names UTF-16 and that
    // no byte order mark stands before it.
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << part;
    EXPECT_EQ(bytes.find("UTF-16"), std::string::npos) << part << ": " << bytes.substr(0, 80);
    EXPECT_EQ(bytes.compare(0, 5, "<?xml"), 0) << part;
  }
  // The new table gives two end marks, one for its empty cell and one for its row, ahead of the
  // old paragraph.
  EXPECT_EQ(app_.Documents().Add(Path("out.docx")).Content().Text(), "\r\a\r\ahello\r");
}

TEST_F(RoundTripTest, ChangedPartsKeepWhatTheEngineDoesNotInterpret) {
  // The first <#t> is split over a plain and a bold run with a proofing mark between them, so the
  // search has to match across runs. The others sit inside a hyperlink, an inline and a block
  // content control and a merged cell, wrappers the replacement must leave standing.
  Document doc = Open(
      DocBuilder()
          .Raw("<w:p w14:paraId=\"1A2B3C4D\"><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>"
               "<w:bookmarkStart w:id=\"7\" w:name=\"Mark\"/><w:r><w:t>a&lt;#</w:t></w:r>"
               "<w:proofErr w:type=\"spellStart\"/><w:r><w:rPr><w:b/></w:rPr><w:t>t&gt;b</w:t>"
               "</w:r><w:proofErr w:type=\"spellEnd\"/><w:bookmarkEnd w:id=\"7\"/></w:p>")
          .Raw("<w:p><w:hyperlink r:id=\"rId99\" w:history=\"1\"><w:r><w:t>link &lt;#t&gt;</w:t>"
               "</w:r></w:hyperlink><w:sdt><w:sdtPr><w:alias w:val=\"Inline\"/></w:sdtPr>"
               "<w:sdtContent><w:r><w:t>ctl &lt;#t&gt;</w:t></w:r></w:sdtContent></w:sdt></w:p>")
          .Raw("<w:sdt><w:sdtPr><w:alias w:val=\"Block\"/></w:sdtPr><w:sdtContent>"
               "<w:p><w:r><w:t>in block &lt;#t&gt;</w:t></w:r></w:p><w:p><w:r><w:t>second</w:t>"
               "</w:r></w:p></w:sdtContent></w:sdt>")
          .Raw("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
               "<w:gridCol w:w=\"100\"/><w:gridCol w:w=\"100\"/></w:tblGrid><w:tr><w:tc><w:tcPr>"
               "<w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>merged &lt;#t&gt;</w:t></w:r>"
               "</w:p></w:tc></w:tr><w:tr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>"
               "<w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>")
          .Para("end"));
  // The table gives five end marks: the merged cell and its row, then two cells and their row. A
  // cell spanning two columns counts once.
  EXPECT_EQ(doc.Content().Text(),
            "a<#t>b\rlink <#t>ctl <#t>\rin block <#t>\rsecond\rmerged <#t>\r\a\r\a\r\a\r\a\r\aend\r");
  doc.Content().Find().Execute("<#t>", false, false, false, false, false, true, wdFindContinue,
                               false, "V", wdReplaceAll);
  doc.SaveAs(Path("out.docx"));
  std::string xml = ReadPart(Path("out.docx"), "word/document.xml");
  pugi::xml_document d;
  ASSERT_TRUE(d.load_string(xml.c_str()));
  // pugixml compares names in XPath as written, prefix included, so these paths also require the
  // saved part to keep its prefixes. The replacement takes the format of the run where the match
  // began: "aV" is plain and the "b" left over stays bold.
  const char* kept[] = {
      "//w:p[@w14:paraId='1A2B3C4D']/w:pPr/w:pStyle[@w:val='Heading1']",
      "//w:bookmarkStart[@w:name='Mark']",
      "//w:bookmarkEnd[@w:id='7']",
      "//w:proofErr[@w:type='spellEnd']",
      "//w:hyperlink[@r:id='rId99'][@w:history='1']/w:r[w:t='link V']",
      "//w:p/w:sdt[w:sdtPr/w:alias/@w:val='Inline']/w:sdtContent/w:r[w:t='ctl V']",
      "//w:body/w:sdt[w:sdtPr/w:alias/@w:val='Block']/w:sdtContent[count(w:p)=2]",
      "//w:tbl/w:tr/w:tc[w:tcPr/w:gridSpan/@w:val='2']/w:p/w:r[w:t='merged V']",
      "//w:tbl/w:tr[2]/w:tc[w:tcPr/w:vMerge/@w:val='restart']",
      "//w:tbl[count(w:tr)=2]/w:tblGrid[count(w:gridCol)=2]",
      "//w:r[not(w:rPr)][w:t='aV']",
      "//w:r[w:rPr/w:b][w:t='b']",
      "//w:body/w:sectPr",
  };
  for (const char* path : kept) EXPECT_TRUE(d.select_node(path)) << path;
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(back.Content().Text(),
            "aVb\rlink Vctl V\rin block V\rsecond\rmerged V\r\a\r\a\r\a\r\a\r\aend\r");
}

TEST_F(RoundTripTest, TextBoxHeldTwiceStaysTheSameInBoth) {
  Document doc = Open(DocBuilder().TextBox({"one <#t>", "two"}));
  doc.Shapes().Item(1).TextFrame().TextRange().Select();
  // ^p in the replacement is a paragraph mark, so "one <#t>" becomes the two paragraphs "one 1"
  // and "2". The edit thus changes the structure of the box, not just its text, and both stored
  // forms have to follow.
  app_.Selection().Find().Execute("<#t>", false, false, false, false, false, true, wdFindContinue,
                                  false, "1^p2", wdReplaceAll);
  doc.SaveAs(Path("out.docx"));
  std::string xml = ReadPart(Path("out.docx"), "word/document.xml");
  pugi::xml_document d;
  ASSERT_TRUE(d.load_string(xml.c_str()));
  pugi::xpath_node_set boxes = d.select_nodes("//w:txbxContent");
  // Fatal on failure, since the checks below index both boxes.
  ASSERT_EQ(boxes.size(), 2u);
  // Joins the text of each paragraph and closes it with a bar, so a paragraph that is empty or
  // split differently shows in the result.
  auto text = [](pugi::xml_node box) {
    std::string s;
    for (pugi::xpath_node p : box.select_nodes("w:p")) {
      for (pugi::xpath_node t : p.node().select_nodes(".//w:t")) s += t.node().child_value();
      s += "|";
    }
    return s;
  };
  EXPECT_EQ(text(boxes[0].node()), "one 1|2|two|");
  EXPECT_EQ(text(boxes[1].node()), text(boxes[0].node()));
  // Makes sure the second box is the one in the VML fallback, which older readers use.
  EXPECT_TRUE(d.select_node("//mc:Fallback//v:textbox/w:txbxContent"));
}

TEST_F(RoundTripTest, FilesAreRecognisedByContent) {
  // A zip package under the name .doc: the extension says one format and the content another, and
  // the content must win.
  DocBuilder().Para("package").Save(Path("template.doc"));
  // The line ends are mixed, CRLF and then LF, and each must become one paragraph mark. The byte
  // order mark must not reach the text, and the final line end must not add an empty paragraph.
  std::ofstream(Path("utf8.txt"), std::ios::binary) << "\xEF\xBB\xBFline one\r\nline two\n";
  // The length is given because the literal holds zero bytes: 2 for the byte order mark and 5
  // characters of 2 bytes make 12. The literal is split after \xFE because the "a" would otherwise
  // be read as part of the hex escape.
  std::ofstream(Path("utf16.doc"), std::ios::binary)
      << std::string("\xFF\xFE" "a\0b\0\r\0\n\0c\0", 12);
  std::ofstream(Path("text.rtf"), std::ios::binary)
      << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 plain \\b bold\\b0\\par second\\par}";
  struct Case {
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"template.doc", "package\r"},
      {"utf8.txt", "line one\rline two\r"},
      {"utf16.doc", "ab\rc\r"},
      {"text.rtf", "plain bold\rsecond\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Document doc = app_.Documents().Add(Path(c.file));
    EXPECT_EQ(doc.Content().Text(), c.text);
    EXPECT_EQ(doc.FullName().rfind("Document", 0), 0u);  // a new, unnamed document
  }
  Document rtf = app_.Documents().Add(Path("text.rtf"));
  // In "plain bold" the second word covers positions 6 to 10 and the first 0 to 5, so the bold
  // must begin and end with its own word.
  EXPECT_TRUE(rtf.Range(6, 10).Font().Bold());
  EXPECT_FALSE(rtf.Range(0, 5).Font().Bold());
}

TEST_F(RoundTripTest, TemplateBecomesDocument) {
  std::string bytes = DocBuilder().Para("t").Bytes();
  Package pkg = Package::FromBytes(bytes, "t.dotx");
  // Marks the main part as a template's. Saving as a document must change this content type, since
  // Word goes by it and not just by the extension.
  pkg.SetContentTypeOverride(
      "word/document.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml");
  pkg.SaveAs(Path("t.dotx"));
  Document doc = app_.Documents().Add(Path("t.dotx"));
  doc.SaveAs(Path("t.docx"));
  EXPECT_EQ(Package::Open(Path("t.docx")).ContentType("word/document.xml"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
}

TEST_F(RoundTripTest, BadInputIsAClearError) {
  std::string good = DocBuilder().Para("x").Header("h").Bytes();
  Package malformed = Package::FromBytes(good, "m");
  malformed.Write("word/document.xml", "<w:document><w:body><w:p></w:body>");
  malformed.SaveAs(Path("malformed.docx"));
  Package missing = Package::FromBytes(good, "m");
  // The main part still refers to the header taken out here, so the error has to come from
  // following that reference.
  missing.Remove("word/header1.xml");
  missing.SaveAs(Path("missing.docx"));
  Package noMain = Package::FromBytes(good, "m");
  noMain.Remove("word/document.xml");
  noMain.SaveAs(Path("nomain.docx"));
  // A zip file keeps its directory at the end, so half of the bytes leaves an archive that cannot
  // be listed.
  std::ofstream(Path("broken.docx"), std::ios::binary) << good.substr(0, good.size() / 2);
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"malformed.docx", "not well-formed XML"},
      {"missing.docx", "missing part"},
      {"nomain.docx", "document.xml"},
      {"broken.docx", "broken.docx"},
      {"absent.docx", "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The message is checked as well as the type, so that each kind of bad file gives its own
    // reason; for the truncated one it has to name the file.
    try {
      app_.Documents().Add(Path(c.file));
      ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A failed opening must not leave a half-read document in the collection.
  EXPECT_EQ(app_.Documents().Count(), 0);
}

TEST_F(RoundTripTest, SaveFormats) {
  Document doc = Open(DocBuilder()
                          .Para({{"Title", ""}}, "<w:pStyle w:val=\"Heading1\"/>")
                          .Para({{"bold", "<w:b/>"}, {" red", "<w:color w:val=\"FF0000\"/>"}})
                          .Table({{"a", "b"}})
                          .Para({{"font", "<w:rFonts w:ascii=\"Serif&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\" "
                                          "w:hAnsi=\"Serif&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\"/>"}})
                          .Para("\xC3\xA4nd"));
  doc.SaveAs(Path("out.txt"), wdFormatText);
  // Cells are joined by a tab and a row ends like a paragraph. Comparing the whole file also shows
  // that the UTF-8 text has no byte order mark.
  EXPECT_EQ(ReadFileBytes(Path("out.txt")), "Title\r\nbold red\r\na\tb\r\nfont\r\n\xC3\xA4nd\r\n");
  doc.SaveAs(Path("out16.txt"), wdFormatUnicodeText);
  std::string u16 = ReadFileBytes(Path("out16.txt"));
  EXPECT_EQ(u16.substr(0, 4), std::string("\xFF\xFET\0", 4));
  // The text has 33 characters, line ends included (7 + 10 + 5 + 6 + 5), at 2 bytes each after the
  // 2 bytes of the mark, so 68 in all.
  EXPECT_EQ(u16.size(), 2 + 2 * 33u);
  doc.SaveAs(Path("out.html"), wdFormatFilteredHTML);
  std::string html = ReadFileBytes(Path("out.html"));
  for (const char* part : {"<h1>Title</h1>", "<b>bold</b>", "color:#FF0000", "<table", "<td><p>a</p>"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // A font name never ends its attribute: no markup of the document's own reaches the page.
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  // The quote and the angle brackets are dropped from the name while the brackets of the call and
  // the slash stay, which leaves harmless text within the quoted value.
  EXPECT_NE(html.find("font-family:'Serifscriptx()/script'"), std::string::npos) << html;
  try {
    doc.SaveAs(Path("out.x"), 99);
    ADD_FAILURE() << "saved";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported save format 99");
  }
  // Neither the exports nor the refused format may leave the document marked as changed.
  EXPECT_TRUE(doc.Saved());
}

TEST_F(RoundTripTest, SaveThroughLibreOffice) {
  if (!LibreOfficeAvailable()) GTEST_SKIP() << "LibreOffice is not installed";
  Document doc = Open(DocBuilder().Para("converted"));
  doc.SaveAs(Path("out.pdf"), wdFormatPDF);
  EXPECT_EQ(ReadFileBytes(Path("out.pdf")).substr(0, 5), "%PDF-");
  // The prefix added here is empty, so this opens in.docx, the source built above, and not the
  // PDF.
  Document odt = app_.Documents().Add(Path("out.pdf").substr(0, 0) + Path("in.docx"));
  odt.SaveAs(Path("out.odt"), wdFormatOpenDocumentText);
  Document back = app_.Documents().Add(Path("out.odt"));  // ODT is opened through LibreOffice
  EXPECT_EQ(back.Content().Text(), "converted\r");
}

}  // namespace
}  // namespace kestrane::word::testing
