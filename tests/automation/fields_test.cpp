// Fields.Update: tables of contents rebuilt from the headings (Word's field and LibreOffice's
// content control), references to bookmarks and notes, sequences, properties, variables, IF and
// the format switches, and the count of fields kept as they were.
#include <pugixml.hpp>

#include <cstdio>

#include "engine_fixture.h"
#include "kestrane/automation/services.h"
#include "ooxml_checks.h"

namespace kestrane::word::testing {
namespace {

// Adds nothing to the shared fixture; the name of its own groups these tests.
class FieldsTest : public EngineTest {};

// Builds a heading paragraph by style id alone. Its outline level must come from the style, so
// level 2 gives "Heading2" and sets no level on the paragraph itself. The text goes in as raw XML
// and must not hold markup characters.
std::string Heading(int level, const std::string& text) {
  return "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(level) + "\"/></w:pPr><w:r><w:t>" + text +
         "</w:t></w:r></w:p>";
}

// A complex field whose result is `result` (paragraph content: runs) inside one paragraph.
std::string Field(std::string code, const std::string& result) {
  // Field codes such as "IF 3 > 2" hold angle brackets that would break the XML. The search
  // resumes at the replacement itself, which is harmless because "&lt;" and "&gt;" contain neither
  // character. An ampersand is not escaped, so codes passed in must not have one.
  for (std::size_t at = 0; (at = code.find_first_of("<>", at)) != std::string::npos;)
    code.replace(at, 1, code[at] == '<' ? "&lt;" : "&gt;");
  // The five pieces follow the order of a complex field: begin, code, separate, result, end. The
  // spaces around the code count as part of it, hence xml:space="preserve".
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + code +
         " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + result +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Word's TOC: the field starts in the first entry's paragraph and ends in a paragraph of its own.
std::string WordToc(const std::string& code) {
  // The tab stop with its hyphen leader is there to be found again after the update, which has to
  // carry the old entry's layout over to the new entries. "Old entry" and page 7 match nothing in
  // the test document, so either one surviving would show that the result was not rebuilt.
  return "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/><w:tabs><w:tab w:val=\"right\" w:leader=\"hyphen\" "
         "w:pos=\"8000\"/></w:tabs></w:pPr><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>"
         "<w:instrText xml:space=\"preserve\"> " + code + " </w:instrText></w:r><w:r><w:fldChar "
         "w:fldCharType=\"separate\"/></w:r><w:r><w:t>Old entry</w:t></w:r><w:r><w:tab/></w:r><w:r>"
         "<w:t>7</w:t></w:r></w:p><w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

// Outline levels count from 0 here, so Heading1 has level 0. Sub sets no level and takes 1 from
// Heading2, which makes its paragraphs second-level entries. Annex has no level at all and can be
// listed only by naming its style in the field. Of the TOC styles just TOC1 is defined, so TOC2
// and TOC3 have to be made by the update.
const char* kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
    "w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn "
    "w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/><w:basedOn "
    "w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Sub\"><w:name w:val=\"Chapter Sub\"/><w:basedOn w:val=\"Heading2\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Annex\"><w:name w:val=\"Annex Title\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name w:val=\"toc 1\"/></w:style>"
    "</w:styles>";

// Adds kStyles as the styles part, with the relationship and content type that make it one. A test
// that wants a document without styles leaves this call out.
DocBuilder WithStyles(DocBuilder b) {
  return b.Related("styles.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
                   "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml", kStyles);
}

// A document as written to disk: the package, its main part parsed for XPath queries, and the
// styles part as plain text, empty when the package has none.
struct SavedDoc {
  Package pkg;
  pugi::xml_document body;
  std::string styles;
};

// Saves first and then reads the file back, so the checks see what was written and not the model
// in memory. The document stays open and can still be queried afterwards.
SavedDoc Save(Document& doc, const std::string& path) {
  doc.SaveAs(path);
  SavedDoc out{Package::Open(path), {}, {}};
  const std::string& xml = out.pkg.Read("word/document.xml");
  out.body.load_buffer(xml.data(), xml.size());
  if (out.pkg.Has("word/styles.xml")) out.styles = out.pkg.Read("word/styles.xml");
  return out;
}

// The paragraphs of the saved body styled "TOCn" (or the style given), as "style|text".
std::vector<std::string> TocParagraphs(const pugi::xml_document& body) {
  std::vector<std::string> out;
  // Selects by the start of the style id, so a paragraph still styled "Contents1" would not be
  // listed.
  for (pugi::xpath_node n : body.select_nodes("//w:p[starts-with(w:pPr/w:pStyle/@w:val, 'TOC')]")) {
    std::string text;
    // A w:tab inside w:pPr defines a tab stop, while one in a run is a tab character; only the
    // latter belongs to the text. Field codes sit in w:instrText and are left out too, so a
    // PAGEREF contributes just its result.
    pugi::xpath_node_set pieces = n.node().select_nodes(".//w:t|.//w:tab[not(ancestor::w:pPr)]");
    // A node set is not guaranteed to be in document order, and without sorting, titles, tabs and
    // page numbers could be joined in the wrong order.
    pieces.sort();
    for (pugi::xpath_node t : pieces)
      text += std::string(t.node().name()) == "w:tab" ? "\t" : t.node().child_value();
    out.push_back(std::string(n.node().child("w:pPr").child("w:pStyle").attribute("w:val").value()) + "|" + text);
  }
  return out;
}

TEST_F(FieldsTest, TocIsRebuiltFromTheHeadingsWithPagesFromTheBreaks) {
  // The entries are written as TocParagraphs returns them: "TOC1|Intro\t1" is style TOC1, the
  // heading, a tab and page 1.
  struct Case {
    const char* name;
    std::string code;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"levels 1-2", "TOC \\o \"1-2\"",
       {"TOC1|Intro\t1", "TOC2|Scope\t1", "TOC1|Terms\t2", "TOC2|Sub part\t2"}},
      {"levels 1-3 without page numbers for level 2", "TOC \\o \"1-3\" \\n \"2-2\"",
       {"TOC1|Intro\t1", "TOC2|Scope", "TOC1|Terms\t2", "TOC2|Sub part", "TOC3|Deep\t3"}},
      {"a style list and a separator", "TOC \\t \"Annex Title,1\" \\p \" . \"", {"TOC1|Annex A . 3"}},
      {"outline levels set on paragraphs", "TOC \\u", {"TOC2|Direct\t3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = Open(WithStyles(DocBuilder()
                                       .Raw(WordToc(c.code))
                                       .Raw(Heading(1, "Intro"))
                                       .Para("body")
                                       .Raw(Heading(2, "Scope"))
                                       .Raw("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>")
                                       .Raw(Heading(1, "Terms"))
                                       .Raw("<w:p><w:pPr><w:pStyle w:val=\"Sub\"/></w:pPr><w:r><w:t>Sub part</w:t></w:r></w:p>")
                                       .Raw("<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>")
                                       .Raw(Heading(3, "Deep"))
                                       .Raw("<w:p><w:pPr><w:pStyle w:val=\"Annex\"/></w:pPr><w:r><w:t>Annex A</w:t></w:r></w:p>")
                                       .Raw("<w:p><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr><w:r><w:t>Direct</w:t></w:r></w:p>")));
    doc.Fields().Update();
    // Zero kept fields means that the update counted the table of contents as rebuilt, not as left
    // alone.
    EXPECT_EQ(doc.Fields().Kept(), 0);
    SavedDoc saved = Save(doc, Path("toc.docx"));
    EXPECT_EQ(TocParagraphs(saved.body), c.entries);
    // The field stays whole around the new entries: its end keeps its own paragraph.
    std::string text = doc.Content().Text();
    EXPECT_EQ(text.find("Old entry"), std::string::npos);
    // Exactly one begin and one end also shows that, without the \h switch, page numbers are plain
    // text and not nested PAGEREF fields.
    EXPECT_EQ(saved.body.select_nodes("//w:fldChar[@w:fldCharType='begin']").size(), 1u);
    EXPECT_EQ(saved.body.select_nodes("//w:fldChar[@w:fldCharType='end']").size(), 1u);
    // The old entries' tab stop and leader are kept; TOC 2 and TOC 3 styles are made.
    EXPECT_EQ(saved.body.select_nodes("//w:p[w:pPr/w:pStyle]/w:pPr/w:tabs/w:tab[@w:leader='hyphen']").size(),
              c.entries.size());
    // The first four characters of an entry are its style id, for example "TOC2" of "TOC2|Scope".
    // Since kStyles defines TOC1 alone, finding the others proves that they were added.
    for (const std::string& e : c.entries)
      EXPECT_NE(saved.styles.find("w:styleId=\"" + e.substr(0, 4) + "\""), std::string::npos) << e;
    EXPECT_EQ(DocumentProblems(saved.pkg), std::vector<std::string>{});
  }
}

TEST_F(FieldsTest, TocWithLinksBookmarksEachHeadingAndLibreOfficesTocIsRebuiltToo) {
  // LibreOffice writes its table of contents as a content control around the field, the title
  // inside it; no styles part: the TOC styles are made with the default ones.
  const std::string libreToc =
      "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/><w:docPartUnique/>"
      "</w:docPartObj></w:sdtPr><w:sdtContent><w:p><w:r><w:t>Contents</w:t></w:r></w:p><w:p><w:pPr>"
      "<w:pStyle w:val=\"Contents1\"/></w:pPr>" + Field("TOC \\o \"1-1\" \\h", "<w:hyperlink w:anchor=\"__RefHeading\"><w:r><w:t>Gone</w:t></w:r></w:hyperlink>") +
      "</w:p></w:sdtContent></w:sdt>";
  // The first heading already has a _Toc bookmark, which should be reused. The other two share
  // their text and have no bookmark, so a lookup by text alone would confuse them.
  Document doc = Open(DocBuilder()
                          .Raw(libreToc)
                          .Raw("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:bookmarkStart w:id=\"4\" "
                               "w:name=\"_Toc77\"/><w:r><w:t>Kept mark</w:t></w:r><w:bookmarkEnd w:id=\"4\"/></w:p>")
                          .Raw(Heading(1, "Fresh mark"))
                          .Raw(Heading(1, "Fresh mark")));
  doc.Fields().Update();
  SavedDoc saved = Save(doc, Path("links.docx"));
  std::vector<std::string> links;
  for (pugi::xpath_node h : saved.body.select_nodes("//w:sdtContent//w:hyperlink"))
    links.push_back(h.node().attribute("w:anchor").value());
  // An assertion that stops the test, because the lines below index the three links.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], "_Toc77");
  EXPECT_NE(links[1], links[2]);  // a heading written twice is listed twice, each with its mark
  // One bookmark per anchor rules out both a link that leads nowhere and a name given to two
  // headings.
  for (const std::string& l : links)
    EXPECT_EQ(saved.body.select_nodes(("//w:bookmarkStart[@w:name='" + l + "']").c_str()).size(), 1u) << l;
  // Each page number is a PAGEREF to its heading's bookmark, inside the link.
  EXPECT_EQ(saved.body.select_nodes("//w:hyperlink//w:instrText[contains(., 'PAGEREF _Toc')]").size(), 3u);
  // The title stands in the content control but before the field, so the update must not touch it.
  // Nine characters are the eight letters of "Contents" and the paragraph mark.
  EXPECT_EQ(doc.Content().Text().substr(0, 9), "Contents\r");
  // The path allows no hyperlink between paragraph and run, so it matches the outer field's marks
  // and not those of the PAGEREF fields inside the links. It also shows that the field is still
  // within the content control and that its first entry is now styled TOC1.
  EXPECT_NE(saved.body.select_node("//w:sdt/w:sdtContent/w:p[w:pPr/w:pStyle/@w:val='TOC1']/w:r/w:fldChar"), nullptr);
  EXPECT_EQ(DocumentProblems(saved.pkg), std::vector<std::string>{});
}

TEST_F(FieldsTest, ReferencesPropertiesVariablesIfAndFormats) {
  struct Case {
    std::string code;
    std::string result;  // "" with kept: the old result stays
    bool kept = false;
  };
  // Order matters for the SEQ rows, which share one counter: the first gives 1, shown as I, \c
  // repeats 1 without counting on, and \r 5 sets it to 5. A row whose field cannot be worked out
  // expects the old result and is marked kept.
  const std::vector<Case> cases = {
      {"REF target \\h", "the target text"},
      {"REF target \\* Upper", "THE TARGET TEXT"},
      {"target", "the target text"},
      {"REF target \\r", "old", true},  // paragraph numbers need the lists' rendering
      {"REF missing", "old", true},
      {"NOTEREF second \\h", "2"},
      {"DOCPROPERTY Company", "Acme"},
      {"DOCPROPERTY Title \\* Caps", "Annual Report"},
      {"DOCPROPERTY Budget \\# \"$#,##0.00\"", "$1,234,567.50"},
      {"DOCVARIABLE Region", "North"},
      // Case switches change every letter, not only ASCII's.
      {"DOCVARIABLE Town \\* Upper", "ÉCOLE ÖDÖN"},
      {"DOCVARIABLE Town \\* Caps", "École Ödön"},
      {"DOCVARIABLE Town \\* FirstCap", "École ödön"},
      {"DOCVARIABLE Shout \\* Lower", "ärger"},
      {"CREATEDATE \\@ \"d MMMM yyyy\"", "5 March 2024"},
      {"IF 3 > 2 \"more\" \"less\"", "more"},
      {"IF \"Smith\" = \"S*h\" yes no", "yes"},
      {"IF abc <> abc yes no", "no"},
      {"SEQ Figure \\* ROMAN", "I"},
      {"SEQ Figure \\c", "1"},
      {"SEQ Figure \\r 5", "5"},
      {"NUMPAGES", "old"},  // waits for a layout, not counted
      {"FILENAME", "old", true},
  };
  // The two opening paragraphs hold what the fields refer to: a bookmark around text, and one
  // around the second footnote reference, from which NOTEREF gets 2.
  std::string body = "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"target\"/><w:r><w:t>the target text</w:t></w:r>"
                     "<w:bookmarkEnd w:id=\"1\"/></w:p>"
                     "<w:p><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:bookmarkStart w:id=\"2\" w:name=\"second\"/>"
                     "<w:r><w:footnoteReference w:id=\"2\"/></w:r><w:bookmarkEnd w:id=\"2\"/></w:p>";
  // One paragraph per case, in table order, lets the results be matched to the cases by position.
  for (const Case& c : cases) body += "<w:p>" + Field(c.code, "<w:r><w:t>old</w:t></w:r>") + "</w:p>";
  DocBuilder b;
  b.Raw(body)
      .Notes("footnotes",
             "<w:footnote w:id=\"1\"><w:p><w:r><w:t>a</w:t></w:r></w:p></w:footnote><w:footnote w:id=\"2\"><w:p>"
             "<w:r><w:t>b</w:t></w:r></w:p></w:footnote>")
      .Related("settings.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml",
               "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docVars>"
               "<w:docVar w:name=\"Region\" w:val=\"North\"/><w:docVar w:name=\"Town\" w:val=\"école ödön\"/>"
               "<w:docVar w:name=\"Shout\" w:val=\"ÄRGER\"/></w:docVars></w:settings>");
  std::string path = Path("refs.docx");
  b.Save(path);
  {
    // The property parts are written into the file after the builder has saved it. The title is in
    // lower case, so that "Annual Report" can come only from the \* Caps switch.
    Package pkg = Package::Open(path);
    pkg.Write("docProps/core.xml",
              "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
              "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl."
              "org/dc/terms/\"><dc:title>annual report</dc:title><dcterms:created>2024-03-05T10:00:00Z</dcterms:created>"
              "</cp:coreProperties>");
    pkg.Write("docProps/app.xml", "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/"
                                  "officeDocument/2006/extended-properties\"><Company>Acme</Company></Properties>");
    // Budget is stored as the number 1234567.5, so the dollar sign, the grouping and the second
    // decimal in "$1,234,567.50" all come from the \# picture.
    pkg.Write("docProps/custom.xml",
              "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "custom-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
              "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Budget\"><vt:r8>1234567.5"
              "</vt:r8></property></Properties>");
    pkg.SaveAs(path);
  }
  Document doc = app_.Documents().Add(path);
  doc.Fields().Update();
  std::string text = doc.Content().Text();
  std::vector<std::string> paragraphs;
  // Each paragraph's text ends in a carriage return, which is cut off here; anything after the
  // last one would be dropped.
  for (std::size_t at = 0, next; (next = text.find('\r', at)) != std::string::npos; at = next + 1)
    paragraphs.push_back(text.substr(at, next - at));
  // The two extra paragraphs are those with the bookmarks and footnotes. A result that added or
  // swallowed a paragraph would shift the later rows, so the test stops here before comparing
  // them.
  ASSERT_EQ(paragraphs.size(), cases.size() + 2);
  long kept = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(paragraphs[i + 2], cases[i].result) << cases[i].code;
    // A true flag adds one, which makes 3 for this table: REF with \r, the missing bookmark and
    // FILENAME. NUMPAGES keeps its old result as well but must not be in the count.
    kept += cases[i].kept;
  }
  EXPECT_EQ(doc.Fields().Kept(), kept);
}

TEST_F(FieldsTest, HeadersAndFootersAreUpdatedWithTheMainText) {
  // The field is in the header and its bookmark in the main text, so the update has to resolve
  // names across parts.
  Document doc = Open(DocBuilder()
                          .Raw("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"client\"/><w:r><w:t>Acme</w:t></w:r>"
                               "<w:bookmarkEnd w:id=\"1\"/></w:p>")
                          .RawHeader("header", "<w:p>" + Field("REF client", "<w:r><w:t>x</w:t></w:r>") + "</w:p>"));
  doc.Fields().Update();
  SavedDoc saved = Save(doc, Path("header.docx"));
  // Looks in the header part itself, where "Acme" can come only from the updated field, since the
  // bookmarked text is in the main part.
  EXPECT_NE(saved.pkg.Read("word/header1.xml").find("<w:t>Acme</w:t>"), std::string::npos);
}


}  // namespace
}  // namespace kestrane::word::testing
