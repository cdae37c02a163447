// Values declared as HTML or Markdown, links from data and merged equal cells, through the whole
// component: each report is read back as XML (runs, numbering, hyperlinks), as text, through
// LibreOffice's text export where it is installed, and held to the schemas and cross-part rules.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "automation/formats/external.h"
#include "automation/formats/rich.h"
#include "automation/package/package.h"
#include "core/component_fixture.h"
#include "kestrane/data/textfile.h"
#include "template/tables_fixture.h"

namespace kestrane {
namespace {

class RichValuesTest : public ComponentTest {
 protected:
  static std::string Part(TKestrane& k, const std::string& name) {
    word::Package p = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
    return p.Has(name) ? p.Read(name) : "";
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::set<std::string> NumIds(const std::string& xml) {
    std::set<std::string> ids;
    std::regex re("<w:numId w:val=\"([0-9]+)\"/>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it) ids.insert((*it)[1]);
    return ids;
  }
};

struct MarkupCase {
  const char* name;
  bool markdown;
  std::string value;
  std::string body;                   // the main text after the render ("\r" between paragraphs)
  std::vector<std::string> present;   // in word/document.xml
  std::vector<std::string> absent;
  std::size_t links = 0;              // hyperlinks written
  std::size_t lists = 0;              // distinct list instances
  std::size_t pictures = 0;           // pictures written
};

// A PNG of one pixel, in base64.
const char* const kPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

const std::vector<MarkupCase>& MarkupCases() {
  static const std::vector<MarkupCase> cases = {
      {"inline formatting stays in the tag's paragraph", false,
       "<b>B</b> <strong>S</strong> <i>I</i> <u>U</u> <s>X</s> x<sup>2</sup> H<sub>2</sub>O <code>c</code>",
       "Before B S I U X x2 H2O c after",
       {"<w:b w:val=\"1\"/>", "<w:i w:val=\"1\"/>", "<w:u w:val=\"single\"/>", "<w:strike w:val=\"1\"/>",
        "w:val=\"superscript\"", "w:val=\"subscript\"", "Courier New"},
       {"<w:pStyle"}},
      {"white space collapses, br is a line break", false, "  one\n   two<br>three  ", "Before one two\vthree after",
       {"<w:br/>"}, {}},
      {"span colour and size", false, "<span style=\"color:#ff0000; font-size:14pt\">r</span><span style=\"color:rgb(0,0,255)\">b</span>",
       "Before rb after", {"<w:color w:val=\"FF0000\"/>", "<w:sz w:val=\"28\"/>", "<w:color w:val=\"0000FF\"/>"}, {}},
      {"blocks split the paragraph; headings take Heading N", false, "<h2>T</h2><p>p</p><blockquote>q</blockquote>",
       "Before \rT\rp\rq\r after", {"<w:pStyle w:val=\"Heading2\"/>", "<w:ind w:left=\"720\"/>"}, {}},
      {"nested lists, each its own list", false,
       "<ul><li>a</li><li>b<ol><li>c</li><li>d</li></ol></li></ul><ol><li>e</li></ol>", "Before \ra\rb\rc\rd\re\r after",
       {"<w:ilvl w:val=\"1\"/>"}, {}, 0, 3},
      {"only http, https and mailto links", false,
       "<a href=\"https://e.org/?a=1&amp;b=2\">ok</a> <a href=\"javascript:alert(1)\">js</a> "
       "<a href=\" JaVa&#9;ScRiPt:x\">js2</a> <a href=\"data:text/html,x\">d</a> <a href=\"/rel\">r</a> "
       "<a href=\"mailto:a@b.c\">m</a>",
       "Before ok js js2 d r m after", {"w:rStyle w:val=\"Hyperlink\""}, {}, 2},
      {"scripts, styles and comments dropped; unknown elements keep their text", false,
       "<script>bad()</script><style>p{}</style><!-- note --><custom-el>kept</custom-el><unknown>too</unknown>",
       "Before kepttoo after", {}, {"bad", "note"}},
      {"unclosed and misnested tags are repaired", false, "<b>bold <i>both</b> it", "Before bold both it after",
       {"<w:b w:val=\"1\"/><w:bCs w:val=\"1\"/><w:i w:val=\"1\"/>"}, {}},
      {"a table in the table style, ragged rows padded", false,
       "<table><tr><th>h1</th><th>h2</th></tr><tr><td>3</td></tr></table>", "Before \rh1\r\ah2\r\a\r\a3\r\a\r\a\r\a after",
       {"<w:tblStyle w:val=\"TableGrid\"/>"}, {}},
      {"Markdown: heading, emphasis, links, lists, table, code", true,
       "# H\n\n**b** *i* ~~s~~ `c` [l](http://x.y) [j](javascript:x) <b>raw</b>\n\n1. a\n2. b\n\n- u\n\n"
       "| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nx\ny\n```",
       "Before \rH\rb i s c l j <b>raw</b>\ra\rb\ru\ra\r\ab\r\a\r\a1\r\a2\r\a\r\ax\vy\r after",
       {"<w:pStyle w:val=\"Heading1\"/>", "<w:strike w:val=\"1\"/>", "<w:tblStyle w:val=\"TableGrid\"/>"}, {}, 1, 2},
      {"img only from a data: URI, never fetched", false,
       std::string("a<img src=\" data:image/PNG;base64,") + kPixelPng + "\"> <img src=\"https://e.org/x.png\"> "
           "<img src=\"file:///etc/passwd\"><img src=\"data:image/png;base64,!!\"><img src=\"data:text/html;base64,"
           "PGI+\"><a href=\"https://e.org\"><img src=\"data:image/png;base64," + kPixelPng + "\"></a>b",
       "Before a\x01 \x01" "b after", {"r:embed="}, {"e.org/x.png", "passwd"}, 1, 0, 2},
      {"Markdown of one paragraph stays inline", true, "just **this**", "Before just this after", {}, {"<w:pStyle"}},
  };
  return cases;
}

TEST_F(RichValuesTest, MarkupBecomesNativeContent) {
  for (const MarkupCase& c : MarkupCases()) {
    SCOPED_TRACE(c.name);
    DocBuilder b;
    b.Para("Before <#V> after");
    TKestrane k;
    k.CustTagValues().Add("V=" + c.value);
    (c.markdown ? k.MarkdownValues() : k.HtmlValues()).Add("v");  // names in any letter case
    Render(k, b);
    EXPECT_EQ(Body(k), c.body);
    const std::string xml = Part(k, "word/document.xml");
    for (const std::string& s : c.present) EXPECT_NE(xml.find(s), std::string::npos) << s;
    const std::string rels = Part(k, "word/_rels/document.xml.rels");
    for (const std::string& s : c.absent) {
      EXPECT_EQ(xml.find(s), std::string::npos) << s;
      EXPECT_EQ(rels.find(s), std::string::npos) << s;
    }
    EXPECT_EQ(Count(xml, "<w:drawing "), c.pictures);
    EXPECT_EQ(Count(xml, "<w:hyperlink "), c.links);
    EXPECT_EQ(Count(rels, "relationships/hyperlink\""), c.links);
    EXPECT_EQ(rels.find("javascript"), std::string::npos);
    EXPECT_EQ(NumIds(xml).size(), c.lists);
    if (c.lists > 0) EXPECT_NE(Part(k, "word/numbering.xml").find("<w:startOverride w:val=\"1\"/>"), std::string::npos);
  }
}

// A table from a value takes the width it is given: what the cell it lands in leaves for text,
// else its text box's, else its section's text column; a numbered list counts in digits at every depth.
TEST_F(RichValuesTest, TablesFitWhereTheyStandAndListsKeepTheirDigits) {
  const std::string tag = "<w:r><w:t>&lt;#V&gt;</w:t></w:r>";
  const std::string letter = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                             "w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\"/></w:sectPr>";
  const std::string cell = "<w:tbl><w:tblPr><w:tblW w:w=\"2880\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol "
                           "w:w=\"2880\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"2880\" w:type=\"dxa\"/>"
                           "</w:tcPr><w:p>" + tag + "</w:p></w:tc></w:tr></w:tbl>";
  struct Case {
    const char* name;
    std::string body;
    long gridColumn;  // twips of each of the value table's two columns
    std::size_t copies = 1;  // a text box holds its content twice: DrawingML and VML
  };
  const std::vector<Case> cases = {
      {"in a 2,880-twip cell", cell + "<w:p/>", (2880 - 216) / 2},
      {"on a Letter page with 1.25-inch margins", "<w:p><w:pPr>" + letter + "</w:pPr>" + tag + "</w:p>", 8640 / 2},
      {"on the builder's A4 page", "<w:p>" + tag + "</w:p>", 9026 / 2},
      {"in the builder's 100-point text box", DocBuilder::TextBoxXml({"<#V>"}, 1), (2000 - 288) / 2, 2},
  };
  for (bool markdown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (markdown ? ", Markdown" : ", HTML"));
      TKestrane k;
      k.CustTagValues().Add(markdown ? "V=| a | b |\n|---|---|\n| 1 | 2 |"
                                     : "V=<table><tr><td>a</td><td>b</td></tr></table>");
      (markdown ? k.MarkdownValues() : k.HtmlValues()).Add("V");
      DocBuilder b;
      b.Raw(c.body);
      Render(k, b);
      const std::string xml = Part(k, "word/document.xml");
      const std::string col = "<w:gridCol w:w=\"" + std::to_string(c.gridColumn) + "\"/>";
      EXPECT_EQ(Count(xml, col + col), c.copies) << xml;
      EXPECT_EQ(Count(xml, "<w:tcW w:w=\"" + std::to_string(c.gridColumn) + "\""), (markdown ? 4u : 2u) * c.copies);
      if (&c == &cases.front()) ExpectReadersSee(k, {"a", "b"});
    }
  }
  TKestrane k;
  k.CustTagValues().Add("V=1. one\n   1. inner\n2. two");
  k.MarkdownValues().Add("V");
  Render(k, DocBuilder().Para("<#V>"));
  EXPECT_EQ(Body(k), "one\rinner\rtwo");
  const std::string numbering = Part(k, "word/numbering.xml");
  EXPECT_NE(numbering.find("<w:numFmt w:val=\"decimal\"/>"), std::string::npos);
  EXPECT_EQ(numbering.find("lowerLetter"), std::string::npos);
  EXPECT_EQ(numbering.find("lowerRoman"), std::string::npos);
  ExpectReadersSee(k, {"1.", "one", "inner", "2.", "two"});
}

TEST_F(RichValuesTest, UndeclaredValuesStayText) {
  EXPECT_EQ(BodyOf({"<#V>"}, [](TKestrane& k) { k.CustTagValues().Add("V=<b>x</b> **y**"); }), "<b>x</b> **y**");
  EXPECT_EQ(BodyOf({"<#V>"}, [](TKestrane& k) {
              k.CustTagValues().Add("V=<b>x</b>");
              k.MarkdownValues().Add("OTHER");
            }),
            "<b>x</b>");
}

// Heading styles a template lacks are added; one it has (by name, whatever its id) is used.
TEST_F(RichValuesTest, HeadingStylesCreatedWhenMissing) {
  TKestrane k;
  k.CustTagValues().Add("V=<h5>five</h5><p>p</p>");
  k.HtmlValues().Add("V");
  DocBuilder b;
  b.Para("<#V>");
  Render(k, b);
  EXPECT_NE(Part(k, "word/styles.xml").find("<w:name w:val=\"heading 5\"/>"), std::string::npos);
  EXPECT_NE(Part(k, "word/document.xml").find("<w:pStyle w:val=\"Heading5\"/>"), std::string::npos);
}

// Every case again, in one report that LibreOffice turns into text.
TEST_F(RichValuesTest, LibreOfficeReadsTheContent) {
  if (!word::LibreOfficeAvailable()) GTEST_SKIP() << "LibreOffice is not installed";
  TKestrane k;
  DocBuilder b;
  b.Para("<#H>").Para("<#M>");
  k.CustTagValues().Add("H=<h1>Title</h1><ol><li>first<ul><li>inner</li></ul></li><li>second</li></ol>"
                        "<p>a <a href=\"https://example.org\">link</a></p><table><tr><td>c1</td><td>c2</td></tr></table>");
  k.CustTagValues().Add("M=1. one\n2. two\n\n| x | y |\n|---|---|\n| 3 | 4 |");
  k.HtmlValues().Add("H");
  k.MarkdownValues().Add("M");
  Render(k, b);
  const std::string docx = Path("report.docx");
  Doc(k).SaveAs(docx);
  const std::string txt = word::ConvertWithLibreOffice(docx, "txt");
  std::ifstream in(txt);
  std::stringstream text;
  text << in.rdbuf();
  for (const char* line : {"Title", "1. first", "inner", "2. second", "a link", "c1", "c2", "1. one", "2. two", "x", "4"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
}

// Field values in field tags, dataset tables and text tables; links from another field; equal
// values merged in both kinds of table.
TEST_F(RichValuesTest, DatasetValuesLinksAndMergedCells) {
  TJsonDataSet ds;
  ds.SetText(R"json([{"NAME":"a","DESC":"<b>bold</b>","GRP":"g1","URL":"https://a.example"},
                 {"NAME":"b","DESC":"<i>it</i>","GRP":"g1","URL":"javascript:alert(1)"},
                 {"NAME":"c","DESC":"<ul><li>x</li></ul>","GRP":"g2","URL":""},
                 {"NAME":"d","DESC":"plain","GRP":"g2","URL":"mailto:d@example.org"}])json",
             "records");
  ds.Open();
  DocBuilder b;
  b.Para("<#L.DESC> <#L.NAME>");
  b.Table({{"<#table:L>", "", ""}, {"NAME", "DESC", "GRP"}});
  b.Table({{"<#txttable:L>", ""}, {"<#NAME>", "<#GRP>"}});
  TKestrane k;
  k.SetTextTables(true);
  k.DataSetList().Add(&ds, "L");
  k.HtmlValues().Add("L.DESC");
  k.LinkFields().Add("L.NAME=L.URL");
  k.MergeEqualFields().Add("L.GRP");
  Render(k, b);
  EXPECT_EQ(Body(k).substr(0, 7), "bold a\r");  // the first record, the link's text
  EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), "a|bold|g1\nb|it|\nc|x|g2\nd|plain|");
  EXPECT_EQ(TableText(Doc(k).Tables().Item(2)), "a|g1\nb|\nc|g2\nd|");
  const std::string xml = Part(k, "word/document.xml");
  EXPECT_EQ(Count(xml, "<w:vMerge w:val=\"restart\"/>"), 4u);
  EXPECT_EQ(Count(xml, "<w:vMerge/>"), 4u);
  EXPECT_EQ(NumIds(xml).size(), 1u);
  // a (the field tag and both tables) and d (both tables) link; b's javascript: and c's empty URL
  // do not.
  const std::string rels = Part(k, "word/_rels/document.xml.rels");
  EXPECT_EQ(Count(xml, "<w:hyperlink "), 5u);
  EXPECT_NE(rels.find("https://a.example"), std::string::npos);
  EXPECT_NE(rels.find("mailto:d@example.org"), std::string::npos);
  EXPECT_EQ(rels.find("javascript"), std::string::npos);
}

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Hostile HTML: 100,000 nested levels of formatting and of blocks, unclosed tags, a link to
// javascript: and 100 MB of text. Each ends, with its text, no link, and memory in proportion to
// the text (no parser repair work or walk proportional to the nesting).
TEST_F(RichValuesTest, HostileHtml) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<b><div>";
  deep += "<a href=\"javascript:alert(1)\">deep";
  const std::string body =
      BodyOf({"<#V>"}, [&](TKestrane& k) {
        k.CustTagValues().Add("V=" + deep);
        k.HtmlValues().Add("V");
      });
  EXPECT_EQ(body, "deep");

  const word::RichDocument unclosed = word::ReadHtml("<table><tr><td><ul><li><b><a href='https://x.y'>open");
  ASSERT_EQ(unclosed.paragraphs.size(), 2u);  // the cell's paragraph and the row's end
  EXPECT_EQ(unclosed.links.size(), 1u);

  const long before = PeakKilobytes();
  std::string big;
  big.reserve(100u << 20);
  const std::string chunk = "<p>Lorem <b>ipsum</b> dolor sit amet, <i>consectetur</i> adipiscing elit.</p>\n";
  while (big.size() + chunk.size() <= (100u << 20)) big += chunk;
  const word::RichDocument doc = word::ReadHtml(big);
  EXPECT_EQ(doc.paragraphs.size(), big.size() / chunk.size());
  EXPECT_TRUE(doc.links.empty());
  // Input, parser tree and result together stay within a fixed multiple of the input (the
  // sanitizers' shadow memory and allocators multiply it: their builds check the rest).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(PeakKilobytes() - before, 12L * 100 * 1024) << "kilobytes";
#else
  (void)before;
#endif
}

}  // namespace
}  // namespace kestrane
