// Custom tag values and OnTag tags through whole templates, with the replacement rules of the
// search and replace primitives (trimming, long values, carets, values holding tags) and the
// regions they reach: text boxes, every header and footer, the main text.
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/exception.h"

namespace kestrane {
namespace {

// One template paragraph rendered against a list of values. The order of the values matters: a
// pair is applied to the text as the pairs before it left it, so swapping two lines can change the
// expected result.
struct TagCase {
  const char* name;
  std::string text;                 // the template's one paragraph
  std::vector<std::string> values;  // CustTagValues lines
  std::string expected;
};

class CustomTags : public ComponentTest {};

TEST_F(CustomTags, ReplaceTagsByTheirValues) {
  // Sits on the trimming limit. With "A= " in front, 200 x's still lose the leading blank, while
  // one more x makes the value long and the blank stays in the output.
  const std::string pad200 = std::string(200, 'x');
  // Two rules explain most of the later rows. Pairs work in list order, and the search for a tag
  // goes on after the value just inserted. With A=<# and B=x, "<#A>B>" becomes "<#B>" and then
  // "x". With A=1 and B=<#, "<#B>A>" becomes "<#A>" only after A has had its turn, so it stays.
  // Names match without regard to case, so "a=2" is a second line for A and loses to "A=1".
  const std::vector<TagCase> cases = {
      {"plain", "Dear <#NAME>!", {"NAME=Ann"}, "Dear Ann!"},
      {"letter case of the tag", "<#name> <#Name> <#NAME>", {"NaMe=Bo"}, "Bo Bo Bo"},
      {"short value trimmed", "[<#A>]", {"A=  two words  "}, "[two words]"},
      {"200 characters: trimmed", "[<#A>]", {"A= " + pad200}, "[" + pad200 + "]"},
      {"201 characters: as given", "[<#A>]", {"A= " + pad200 + "x"}, "[ " + pad200 + "x]"},
      {"caret kept", "<#A> and <#A>", {"A=x^p^y"}, "x^p^y and x^p^y"},
      {"empty value deletes", "a<#A>b<#A>c", {"A="}, "abc"},
      {"first line of a name wins", "<#A>", {"A=1", "a=2"}, "1"},
      {"line without =", "x<#>y", {"junk", "=v"}, "xvy"},
      {"value holding its own tag", "<#A>|<#A>", {"A=<#A>!"}, "<#A>!|<#A>!"},
      {"long value holding its own tag", "<#A>", {"A=<#A>" + pad200}, "<#A>" + pad200},
      {"later pair fills an earlier value", "<#A>", {"A=[<#B>]", "B=b"}, "[b]"},
      {"tag name with a caret", "<#a^b>", {"a^b=ok"}, "ok"},
      {"earlier tag in a later value stays", "<#B>", {"A=1", "B=<#A>"}, "<#A>"},
      {"later tag in an earlier value", "<#B> <#A>", {"A=[<#B>]", "B=b"}, "b [b]"},
      {"tag inside an unknown one", "<#x<#A>> <#y", {"A=1"}, "<#x1> <#y"},
      {"name holding the postfix", "<#a>b> <#c>", {"a>b=1", "c=2"}, "1 2"},
      {"tag split over runs", "", {"NAME=Ann"}, "Dear Ann"},
      {"value joins the text after it", "<#A>B>", {"A=<#", "B=x"}, "x"},
      {"deleted tag joins its neighbours", "<#X<#A>Y>", {"A=", "XY=z"}, "z"},
      {"joined tag of an earlier line stays", "<#B>A>", {"A=1", "B=<#"}, "<#A>"},
  };
  // Names holding a mark are replaced pair by pair, every other set in one pass per region: a
  // last line with such a name sends each case down the other road too.
  for (bool pairByPair : {false, true}) {
    for (const TagCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pairByPair ? ", pair by pair" : ", one pass"));
      DocBuilder b;
      // An empty text stands for a fixed paragraph whose tag <#NAME> is cut into three runs, the
      // middle one bold. It shows that a tag is matched on the paragraph's text and not run by
      // run.
      if (c.text.empty())
        b.Para({{"Dear <", ""}, {"#NA", "<w:b/>"}, {"ME>", ""}});
      else
        b.Para(c.text);
      TKestrane k;
      for (const std::string& line : c.values) k.CustTagValues().Add(line);
      // The name holds the postfix mark, which is what forces the other road. Its tag occurs in
      // none of the templates and its value is empty, so the expected texts are the same for both
      // rounds.
      if (pairByPair) k.CustTagValues().Add("not>used=");
      Render(k, b);
      EXPECT_EQ(Body(k), c.expected);
    }
  }
}

TEST_F(CustomTags, ReplaceInOneTableRowOnly) {
  TKestrane k;
  // With no steps chosen the render leaves the tags in the table, so the direct call below is the
  // only thing that replaces them.
  k.SetSteps({});
  Render(k, DocBuilder().Table({{"<#A> <#a>", " x"}, {"<#A>", "y"}}));
  // The lambda below asks this row for its range each time it is called, so the search limit
  // follows the row as the inserted values lengthen it. A range taken once could end too early.
  word::Row row = Doc(k).Tables().Item(1).Rows().Item(1);
  // The value holds the tag: the search goes on after it, and the row grows as it is filled.
  ReportRun::Of(k).ReplaceCurSelection([row] { return row.Range(); }, "<#A>", " <#A>! ", false);
  // The three blanks in the middle are the end of the first value, the template's own blank and
  // the start of the second value: the blanks around a value passed in directly are kept. "\r\a"
  // is the mark that ends a cell.
  EXPECT_EQ(Doc(k).Tables().Item(1).Cell(1, 1).Range().Text(), " <#A>!   <#A>! \r\a");
  // The same tag one row down is untouched, which proves that the search stopped at the end of the
  // given row.
  EXPECT_EQ(Doc(k).Tables().Item(1).Cell(2, 1).Range().Text(), "<#A>\r\a");
}

// A story that holds a table is filled in one pass too: a custom tag with a picture (which only
// the one pass knows) is filled beside a table and in its cells.
TEST_F(CustomTags, APicturedTagIsFilledInAStoryWithATable) {
  TKestrane k;
  // Lets a tag carry a number picture after a colon, as in <#N:0.00>.
  k.SetTagFormats(true);
  k.CustTagValues().Add("N=2.5");
  Render(k, DocBuilder().Para("before <#N:0.00>").Table({{"<#N:0.0>", "<#N>"}}).Para("after <#n:0>"));
  // One value gives four results: 2.50 under 0.00, 2.5 under 0.0, 2.5 with no picture, and 3 under
  // 0, where the half is rounded up. The second "\r\a" in a row after the last cell is the mark
  // that ends the table row.
  EXPECT_EQ(Body(k), "before 2.50\r2.5\r\a2.5\r\a\r\aafter 3");
}

TEST_F(CustomTags, ValueTakesTheFormattingOfTheTag) {
  TKestrane k;
  k.CustTagValues().Add("N=Ann");
  Render(k, DocBuilder().Para({{"Dear ", ""}, {"<#N>", "<w:b/>"}, {"!", ""}}));
  // Asserted, not just expected, because the character positions below hold for this exact text
  // only: "Dear " takes 0 to 4, so "Ann" is the range from 5 up to, but not including, 8.
  ASSERT_EQ(Body(k), "Dear Ann!");
  word::Range ann = Doc(k).Range(5, 8);
  EXPECT_TRUE(ann.Font().Bold());
  EXPECT_FALSE(Doc(k).Range(0, 4).Font().Bold());
}

// Text boxes of the main text are filled in both rounds. Headers, footers and the text box inside
// the footer are filled only when header processing is switched on, and otherwise keep their tags.
TEST_F(CustomTags, ReachTextBoxesAndEveryHeaderOnlyWhenAsked) {
  // A line, in the body and beside the footer's text box, holds no text, as a picture would not.
  const std::string line =
      "<w:p><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" "
      "relativeHeight=\"2\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos "
      "x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent "
      "cx=\"1270000\" cy=\"0\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/><wp:docPr "
      "id=\"10\" name=\"Line 10\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvCnPr/>"
      "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"0\"/></a:xfrm><a:prstGeom "
      "prst=\"line\"><a:avLst/></a:prstGeom></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
      "</wp:anchor></w:drawing></w:r></w:p>";
  DocBuilder b;
  // The order gives the shape numbers used below: the empty box is 1 and the tagged box is 2. The
  // empty one comes first so that a search which stopped at a box without text would miss the
  // second.
  b.Para("body <#T>").TextBox({""}).TextBox({"box <#T>"}).Raw(line);
  b.Header("head <#T>").Header("first <#T>", "first").TitlePage();
  // The footer has three paragraphs: the line, the tagged text and the anchor of a text box. The
  // line comes before the box, so the box is reached only if a shape without text does not end the
  // walk.
  b.RawHeader("footer", line + DocBuilder::ParaXml({{"foot <#T>", ""}}, "") + DocBuilder::TextBoxXml({"foot box <#T>"}, 9));
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "with headers" : "without headers");
    TKestrane k;
    k.SetNeedHeaderFooterProc(headers);
    k.CustTagValues().Add("T=x");
    Render(k, b);
    // Only the start is compared, since the paragraphs that hold the boxes and the line add their
    // own marks after it.
    EXPECT_EQ(Body(k).substr(0, 6), "body x");
    EXPECT_EQ(ShapeText(k, 1), "");  // a text box without text is skipped
    EXPECT_EQ(ShapeText(k, 2), "box x");
    const std::string tagged = headers ? "x" : "<#T>";
    EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary), "head " + tagged);
    EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterFirstPage), "first " + tagged);
    // The last argument picks the footer instead of the header. The paragraphs of the line and of
    // the text box have no text of their own, which leaves a bare "\r" on each side of the tagged
    // text.
    EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary, false), "\rfoot " + tagged + "\r");
    word::Shapes inFooters = Doc(k).Sections().Item(1).Footers().Item(word::wdHeaderFooterPrimary).Shapes();
    ASSERT_EQ(inFooters.Count(), 2);
    EXPECT_EQ(inFooters.Item(1).Type(), word::msoShapeTypeOther);
    EXPECT_EQ(WithoutLastMark(inFooters.Item(2).TextFrame().TextRange().Text()), "foot box " + tagged);
    // Visiting headers leaves the window in print layout, unsplit, on the main text.
    word::Window window = Doc(k).ActiveWindow();
    EXPECT_EQ(window.View().SplitSpecial(), word::wdPaneNone);
    EXPECT_EQ(window.View().Type(), word::wdPrintView);
    EXPECT_EQ(window.Selection().StoryType(), word::wdMainTextStory);
    if (headers) ExpectReadersSee(k, {"body x"});  // with its lines, body and footer
  }
}

TEST_F(CustomTags, FillTagsInsideWordsOwnStructures) {
  const std::string tag = "<w:r><w:t>&lt;#T&gt;</w:t></w:r>";
  // Left open on purpose: each case adds the cell's content and the closing tag itself. The table
  // string below likewise ends inside an open row.
  const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
                            "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>";
  const std::string revision = " w:author=\"A\" w:date=\"2024-01-01T00:00:00Z\"";
  struct Case {
    const char* name;
    std::string body;
    std::string text;    // the main text after the parse
    // Most of these strings run from the wrapping element into what it holds, so they are found
    // only if the replaced text is still inside its wrapper, not moved beside it or left with the
    // wrapper gone.
    std::string markup;  // what the saved body still holds
  };
  // In each case the visible text holds one whole tag, or two in the table case, wherever the runs
  // sit. Deleted text is not part of the visible text, so the last case reads "x" while the same
  // tag survives in the deletion's markup.
  const std::vector<Case> cases = {
      {"block content control",
       "<w:sdt><w:sdtPr><w:alias w:val=\"c\"/></w:sdtPr><w:sdtContent><w:p>" + tag + "</w:p></w:sdtContent></w:sdt>",
       "x", "<w:alias w:val=\"c\"/></w:sdtPr><w:sdtContent><w:p>"},
      {"inline content control", "<w:p><w:sdt><w:sdtPr/><w:sdtContent>" + tag + "</w:sdtContent></w:sdt></w:p>",
       "x", "<w:sdt><w:sdtPr/><w:sdtContent><w:r>"},
      {"content controls in a table, in and around a cell",
       table + cell + "<w:sdt><w:sdtPr/><w:sdtContent><w:p>" + tag + "</w:p></w:sdtContent></w:sdt></w:tc>" +
           "<w:sdt><w:sdtPr/><w:sdtContent>" + cell + "<w:p>" + tag + "</w:p></w:tc></w:sdtContent></w:sdt>" +
           "</w:tr></w:tbl><w:p/>",
       "x\r\ax\r\a\r\a", "</w:tc></w:sdtContent></w:sdt></w:tr>"},
      {"field result",
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DOCPROPERTY a </w:instrText></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + tag + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
       "x", "<w:fldChar w:fldCharType=\"separate\"/>"},
      {"simple field result", "<w:p><w:fldSimple w:instr=\" DOCPROPERTY a \">" + tag + "</w:fldSimple></w:p>", "x",
       "<w:fldSimple w:instr=\" DOCPROPERTY a \"><w:r>"},
      {"hyperlink", "<w:p><w:hyperlink w:anchor=\"top\">" + tag + "</w:hyperlink></w:p>", "x",
       "<w:hyperlink w:anchor=\"top\"><w:r>"},
      {"tag half in a hyperlink",
       "<w:p><w:hyperlink w:anchor=\"top\"><w:r><w:t>&lt;#</w:t></w:r></w:hyperlink><w:r><w:t>T&gt;</w:t></w:r></w:p>",
       "x", "<w:hyperlink w:anchor=\"top\">"},
      {"tracked insertion", "<w:p><w:ins w:id=\"1\"" + revision + ">" + tag + "</w:ins></w:p>", "x", "<w:ins w:id=\"1\""},
      {"tracked deletion is left alone",
       "<w:p><w:del w:id=\"2\"" + revision + "><w:r><w:delText>&lt;#T&gt;</w:delText></w:r></w:del>" + tag + "</w:p>",
       "x", "<w:delText>&lt;#T&gt;</w:delText>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKestrane k;
    k.CustTagValues().Add("T=x");
    Render(k, DocBuilder().Raw(c.body));
    EXPECT_EQ(Body(k), c.text);
    // The visible text is the same with or without a content control, field or hyperlink around
    // it, so the document is saved to memory and its XML is searched for the structure.
    const std::string xml = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report")
                                .Read("word/document.xml");
    EXPECT_NE(xml.find(c.markup), std::string::npos) << xml;
  }
}

TEST_F(CustomTags, FillTagsInFootnotesEndnotesAndCommentsAlways) {
  const std::string tag = "<w:r><w:t>&lt;#T&gt;</w:t></w:r>";
  const std::string deleted = "<w:del w:id=\"5\" w:author=\"A\" w:date=\"2024-01-01T00:00:00Z\"><w:r>"
                              "<w:delText>&lt;#T&gt;</w:delText></w:r></w:del>";
  struct Case {
    const char* name;
    // Used three times: to tell the builder which part to write, to choose the collection to read
    // back, and as the file name of the saved part. It has to be one of "footnotes", "endnotes" or
    // "comments".
    const char* kind;       // the part
    std::string reference;  // in the body
    std::string note;       // the part's content
    std::string text;       // the note's text after the parse
    std::string markup;     // what the saved part still holds
  };
  // The separator footnote with id 0 must not count as a note, as one note is expected in each
  // case. For the text box in a footnote the note's own text is just "\r", so the filled box shows
  // only in the saved XML.
  const std::vector<Case> cases = {
      {"footnote", "footnotes", "<w:r><w:footnoteReference w:id=\"1\"/></w:r>",
       "<w:footnote w:type=\"separator\" w:id=\"0\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
       "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>" + tag + "</w:p></w:footnote>",
       "x\r", "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>"},
      {"endnote with a tracked deletion left alone", "endnotes", "<w:r><w:endnoteReference w:id=\"1\"/></w:r>",
       "<w:endnote w:id=\"1\"><w:p>" + deleted + tag + "</w:p></w:endnote>", "x\r",
       "<w:delText>&lt;#T&gt;</w:delText>"},
      {"comment", "comments", "<w:r><w:commentReference w:id=\"3\"/></w:r>",
       "<w:comment w:id=\"3\" w:author=\"A\"><w:p><w:r><w:t xml:space=\"preserve\">see </w:t></w:r>" + tag +
           "</w:p></w:comment>",
       "see x\r", "<w:comment w:id=\"3\" w:author=\"A\">"},
      {"text box in a footnote", "footnotes", "<w:r><w:footnoteReference w:id=\"1\"/></w:r>",
       "<w:footnote w:id=\"1\">" + DocBuilder::TextBoxXml({"<#T>"}, 9) + "</w:footnote>", "\r", "x</w:t>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Notes belong to the main text: filled without --header-footer.
    TKestrane k;
    k.CustTagValues().Add("T=x");
    Render(k, DocBuilder().Raw("<w:p><w:r><w:t>&lt;#T&gt;</w:t></w:r>" + c.reference + "</w:p>").Notes(c.kind, c.note));
    // Only the first character is checked, because the reference to the note follows the tag in
    // the same paragraph.
    EXPECT_EQ(Body(k).substr(0, 1), "x");
    word::Document& doc = Doc(k);
    // The kind is a plain character pointer, so it is turned into a string first; comparing it
    // directly would compare addresses. Whatever is neither footnotes nor endnotes is read as
    // comments.
    word::Notes notes = std::string(c.kind) == "footnotes" ? doc.Footnotes()
                        : std::string(c.kind) == "endnotes" ? doc.Endnotes()
                                                            : doc.Comments();
    ASSERT_EQ(notes.Count(), 1);
    EXPECT_EQ(notes.Item(1).Range().Text(), c.text);
    const std::string xml = word::Package::FromBytes(doc.State()->doc->SaveToBytes(), "report")
                                .Read("word/" + std::string(c.kind) + ".xml");
    EXPECT_NE(xml.find(c.markup), std::string::npos) << xml;
    // The closing </w:t> matters: a tag in a tracked deletion ends with </w:delText> and is meant
    // to stay, so only tags left in live text are caught here.
    EXPECT_EQ(xml.find("&lt;#T&gt;</w:t>"), std::string::npos) << xml;
  }
}

TEST_F(CustomTags, ReachTheHeadersOfEverySection) {
  // Two sections: the first ends with a break naming header1 and footer2 (the builder's parts get
  // rId1, rId2, rId3 in order); the second has header3 and inherits footer2.
  DocBuilder b;
  // The order of the Header and Footer calls fixes the relationship ids that the raw section break
  // refers to. Adding a part before them would make the break point at the wrong ones.
  b.Para("one")
      .Raw("<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
           "<w:footerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr></w:pPr></w:p>")
      .Para("two")
      .Header("h1 <#T>")
      .Footer("f <#T>")
      .Header("h2 <#T>");
  TKestrane k;
  k.SetNeedHeaderFooterProc(true);
  k.CustTagValues().Add("T=x");
  Render(k, b);
  ASSERT_EQ(Doc(k).Sections().Count(), 2);
  EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary), "h1 x");
  EXPECT_EQ(HeaderText(k, 2, word::wdHeaderFooterPrimary), "h2 x");
  EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary, false), "f x");
  // Shows that the second section has no footer of its own, so the text checked through section 1
  // is the one both sections show.
  EXPECT_TRUE(Doc(k).Sections().Item(2).Footers().Item(word::wdHeaderFooterPrimary).LinkToPrevious());
}

TEST_F(CustomTags, ReachThePoolText) {
  TKestrane k;
  k.CustTagValues().Add("Y=2024");
  Render(k, DocBuilder().Para("before").Para("<DataPool><DS:X>select <#y></DS></DataPool>").Para(
                "after"));
  // The pool's paragraph goes completely, its mark included, so no empty line is left between the
  // two others.
  EXPECT_EQ(Body(k), "before\rafter");
  // The custom tag inside the query was filled, and the pool is kept without its <DataPool> marks
  // but with the marks of its entries.
  EXPECT_EQ(ReportRun::Of(k).Temp_pool, "<DS:X>select 2024</DS>");

  // A pool only in the page header is not looked for there.
  TKestrane h;
  h.SetSteps({});
  Render(h, DocBuilder().Para("body").Header("<DataPool>q</DataPool>"));
  EXPECT_EQ(ReportRun::Of(h).Temp_pool, "");
  EXPECT_EQ(HeaderText(h, 1, word::wdHeaderFooterPrimary), "<DataPool>q</DataPool>");
}

// Only a "\n" without a "\r" before it gets one. Existing "\r\n" pairs are not doubled, and a "\r"
// on its own stays as it is.
TEST(CleanText, NormalisesLineBreaksForWord) {
  EXPECT_EQ(TKestrane::CleanText("a\nb\r\nc\rd"), "a\r\nb\r\nc\rd");
  EXPECT_EQ(TKestrane::CleanText(""), "");
  // The second "\n" follows another "\n" and not a "\r", so it counts as a line break of its own
  // and is completed.
  EXPECT_EQ(TKestrane::CleanText("\r\n\n"), "\r\n\r\n");
}

class OnTagTags : public ComponentTest {};

TEST_F(OnTagTags, AnswerWhatIsLeft) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(std::string&)> answer;  // empty: no handler
    std::string expected;
    std::vector<std::string> asked;
  };
  auto upper = [](std::string& v) { v = "[" + v + "]"; };
  // A tag runs from the first prefix to the next postfix, so "<#a<#b>" asks once, for "a<#b", and
  // not for the inner "b". The search goes on after an answer, which is why an answer that looks
  // like a tag stays in the text.
  const std::vector<Case> cases = {
      {"answered", "a <#X> b <#Y>", upper, "a [X] b [Y]", {"X", "Y"}},
      {"unchanged answer drops the marks", "<#Total>", [](std::string&) {}, "Total", {"Total"}},
      {"empty answer removes the tag", "a<#X>b", [](std::string& v) { v.clear(); }, "ab", {"X"}},
      {"no handler leaves the tags", "a<#X>b", nullptr, "a<#X>b", {}},
      {"prefix without postfix", "a<#X b", upper, "aX b", {}},
      {"prefix, prefix, postfix", "<#a<#b>", upper, "[a<#b]", {"a<#b"}},
      {"answer holding a tag is not asked again", "<#X>.<#Y>",
       [](std::string& v) { v = "<#" + v + ">"; }, "<#X>.<#Y>", {"X", "Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKestrane k;
    std::vector<std::string> asked;
    if (c.answer)
      k.SetOnTag([&](TObject* sender, std::string& value) {
        EXPECT_EQ(sender, &k);
        // Recorded before the case's answer runs, because the handler returns its answer by
        // changing this same string.
        asked.push_back(value);
        c.answer(value);
      });
    Render(k, DocBuilder().Para(c.text));
    EXPECT_EQ(Body(k), c.expected);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(OnTagTags, AStrayStartMarkNeverDeletesAcrossParagraphsOrCells) {
  // Whatever the handler answers, a "tag" that runs over a paragraph or cell mark stays as it
  // stands, and the real tags after it are still answered.
  for (const char* answer : {"", "X"}) {
    SCOPED_TRACE(answer);
    TKestrane k;
    std::vector<std::string> asked;
    k.SetOnTag([&](TObject*, std::string& value) {
      asked.push_back(value);
      value = answer;
    });
    // Both stray marks find their postfix in "two>": the first span starts at "customer" and
    // crosses a paragraph and a cell mark, the second starts at "one" and crosses a cell mark. The
    // handler is asked for both, but its answer is not used. The ">" of "total>" has no open
    // prefix left and is plain text.
    Render(k, DocBuilder()
                  .Para("Dear <#customer, see")
                  .Table({{"cell <#one", "two> <#A>"}})
                  .Para("total> <#B> end"));
    EXPECT_EQ(Body(k), std::string("Dear <#customer, see\rcell <#one\r\atwo> ") + answer +
                           "\r\a\r\atotal> " + answer + " end");
    EXPECT_EQ(asked.size(), 4u);  // the two stray spans, A and B
  }
}

TEST_F(OnTagTags, AFailingHandlerStopsTheParseAndRestoresTheQuotesOption) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("<#X>")));
  // The parse is split into its stages so that the option can be set on the run's application
  // after the document is prepared and before any tag is handled.
  k.PreParse();
  // Set to true so that the check after the failure means something: if the parse switches the
  // option off while it works and the exception skips the restoring, it would read false.
  ReportRun::Of(k).W.Options().SetAutoFormatAsYouTypeReplaceQuotes(true);
  k.SetOnTag([](TObject*, std::string&) { throw Exception("no answer"); });
  EXPECT_THROW(k.xParse(), Exception);
  EXPECT_TRUE(ReportRun::Of(k).W.Options().AutoFormatAsYouTypeReplaceQuotes());
  EXPECT_EQ(Body(k), "X");  // the marks had gone before the handler was asked
}

}  // namespace
}  // namespace kestrane
