// Content controls through whole templates written as Word writes them: plain and rich text,
// dates, checkboxes, drop-down lists and combo boxes, inline and around paragraphs, rows and cells,
// named by tag or title after a custom tag or a dataset field; the placeholder goes, the control
// goes unless kept, and a control that names nothing given stays as it was.
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

// An inline control: its properties (kind and names) and its placeholder run.
std::string Inline(const std::string& props, const std::string& placeholder = "Click here") {
  // The placeholder run is italic and marked as showing, so a test can tell a value that took the
  // placeholder's formatting from one that took the control's. Both arguments go in as raw XML,
  // unescaped.
  return "<w:sdt><w:sdtPr>" + props + "<w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:r><w:rPr><w:i/></w:rPr><w:t>" +
         placeholder + "</w:t></w:r></w:sdtContent></w:sdt>";
}
std::string Tag(const std::string& name) { return "<w:tag w:val=\"" + name + "\"/>"; }
// Spaces at the ends count here, as in " for ", and xml:space="preserve" is what keeps them. The
// text is not escaped, so it must already be valid XML content.
std::string Text(const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; }
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// Starts unchecked. The two state characters, 2612 and 2610, are the ones the tests expect as
// UTF-8: "\xE2\x98\x92" when checked and "\xE2\x98\x90" when not.
const std::string kCheckbox =
    "<w14:checkbox><w14:checked w14:val=\"0\"/><w14:checkedState w14:val=\"2612\" w14:font=\"MS Gothic\"/>"
    "<w14:uncheckedState w14:val=\"2610\" w14:font=\"MS Gothic\"/></w14:checkbox>";
// Display text and value differ in each item, so a result of "New York" for the field value "NY"
// proves that the item was found by value and shown by its text.
const std::string kStates =
    "<w:dropDownList><w:listItem w:displayText=\"California\" w:value=\"CA\"/>"
    "<w:listItem w:displayText=\"New York\" w:value=\"NY\"/></w:dropDownList>";

// Fixture with one record to fill from and a Fill that renders a body given as XML. The component
// stays in k after Fill returns, because Controls and the checks on the report's document read it
// from there.
class ContentControls : public ComponentTest {
 public:
  // Fields are defined before Open and the record added after it. First() then puts the dataset on
  // Ann's record, from which single controls take their values.
  ContentControls() {
    people.AddFieldDef("First", ftString, 20);
    people.AddFieldDef("Born", ftDate);
    people.AddFieldDef("Member", ftBoolean);
    people.AddFieldDef("State", ftString, 4);
    people.AddFieldDef("Note", ftString, 40);
    people.Open();
    people.AppendRecord({"Ann", EncodeDate(1990, 3, 5), true, "NY", "**bold** word"});
    people.First();
  }

  // Renders bodyXml with a new component and returns the body text. configure runs after the
  // default dataset and custom tag are set and before rendering, so a test can add to the defaults
  // or clear them. A second call replaces k, and with it the previous report.
  std::string Fill(const std::string& bodyXml, const std::function<void(TKestrane&)>& configure = nullptr) {
    DocBuilder b;
    b.Raw(bodyXml);
    k = std::make_unique<TKestrane>();
    k->DataSetList().Add(&people, "people");
    k->CustTagValues().Add("Greeting=Hello");
    if (configure) configure(*k);
    Render(*k, b);
    return Body(*k);
  }
  long Controls() { return Doc(*k).Content().ContentControls().Count(); }

  // Declared before k and therefore destroyed after it; k is given the address of this dataset.
  TMemDataSet people;
  std::unique_ptr<TKestrane> k;
};

TEST_F(ContentControls, EachKindTakesItsValue) {
  struct Case {
    const char* name;
    std::string body, expected;
  };
  // Names match without regard to case: "people.first" finds the field First. "Hello" does not
  // count as checked, so that box stays empty. A combo box shows a value its list lacks, since it
  // allows free text. A control around two paragraphs comes back as a single one holding the
  // value.
  const std::vector<Case> cases = {
      {"plain text by tag", P(Text("[") + Inline(Tag("First") + "<w:text/>") + Text("]")), "[Ann]"},
      {"by title, DS.FIELD", P(Inline("<w:alias w:val=\"people.first\"/><w:text/>")), "Ann"},
      {"custom tag", P(Inline(Tag("Greeting"))), "Hello"},
      {"date in its format",
       P(Inline(Tag("Born") + "<w:date><w:dateFormat w:val=\"d MMMM yyyy\"/><w:lid w:val=\"en-US\"/></w:date>")),
       "5 March 1990"},
      {"checkbox", P(Inline(Tag("Member") + kCheckbox, "\xE2\x98\x90")), "\xE2\x98\x92"},
      {"checkbox from text", P(Inline(Tag("Greeting") + kCheckbox, "\xE2\x98\x90")), "\xE2\x98\x90"},
      {"drop-down by value", P(Inline(Tag("State") + kStates)), "New York"},
      {"combo box keeps a value it lacks",
       P(Inline(Tag("First") + "<w:comboBox><w:listItem w:displayText=\"Bo\" w:value=\"B\"/></w:comboBox>")), "Ann"},
      {"around paragraphs",
       "<w:sdt><w:sdtPr>" + Tag("First") + "<w:showingPlcHdr/></w:sdtPr><w:sdtContent>" + P(Text("one")) +
           P(Text("two")) + "</w:sdtContent></w:sdt>" + P(Text("after")),
       "Ann\rafter"},
      {"a control that names nothing stays", P(Inline(Tag("Nobody") + "<w:text/>")), "Click here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fill(c.body), c.expected);
    // The expected count hangs on the case's name: only a name containing "nothing" expects its
    // control to remain. Keep that in mind when renaming or adding cases.
    EXPECT_EQ(Controls(), std::string(c.name).find("nothing") != std::string::npos ? 1 : 0);
  }
}

TEST_F(ContentControls, RowsAndCells) {
  const std::string cell = "<w:tc><w:p>" + Text("x") + "</w:p></w:tc>";
  // Two placements in one table: the first control wraps a whole row, the second wraps a cell
  // inside a row. Neither may leave the table without its row or cell once the control is gone.
  const std::string body =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:sdt><w:sdtPr>" + Tag("First") + "</w:sdtPr><w:sdtContent><w:tr>" + cell + "</w:tr></w:sdtContent></w:sdt>"
      "<w:tr><w:sdt><w:sdtPr>" + Tag("State") + "<w:text/></w:sdtPr><w:sdtContent>" + cell + "</w:sdtContent></w:sdt></w:tr>"
      "</w:tbl>" + P("");
  // Each cell ends with "\r\a" and each row adds another "\r\a", so a row with the single cell Ann
  // reads "Ann\r\a\r\a".
  EXPECT_EQ(Fill(body), "Ann\r\a\r\aNY\r\a\r\a");
  EXPECT_EQ(Controls(), 0);
  ExpectReadersSee(*k, {"Ann", "NY"});
}

TEST_F(ContentControls, KeptControlsLoseTheirPlaceholder) {
  // The first control carries bold in its own properties, against the italic of the placeholder
  // run, which lets the checks below tell the two sources apart.
  Fill(P(Inline("<w:rPr><w:b/></w:rPr>" + Tag("First") + "<w:text/>")) +
           P(Inline(Tag("Member") + kCheckbox, "\xE2\x98\x90")) +
           P(Inline(Tag("Born") + "<w:date><w:dateFormat w:val=\"dd.MM.yyyy\"/></w:date>")),
       [](TKestrane& c) { c.SetKeepControls(true); });
  EXPECT_EQ(Body(*k), "Ann\r\xE2\x98\x92\r05.03.1990");
  word::ContentControls controls = Doc(*k).Content().ContentControls();
  ASSERT_EQ(controls.Count(), 3);
  // Items count from 1. A kept control still marked as showing its placeholder would be treated by
  // Word as empty although it holds a value.
  for (long i = 1; i <= 3; ++i) EXPECT_FALSE(controls.Item(i).ShowingPlaceholderText()) << i;
  // The box character alone is not enough: the control's stored state must change with it.
  EXPECT_TRUE(controls.Item(2).Checked());
  // The value takes the control's own formatting (bold), not the placeholder's (italic).
  word::Range first = controls.Item(1).Range();
  EXPECT_TRUE(first.Font().Bold());
  EXPECT_FALSE(first.Font().Italic());
  // The date control also stores its value in an attribute, which the visible "05.03.1990" cannot
  // show, so the report is saved and its main part read as raw XML.
  const std::string xml = Doc(*k).State()->doc->SaveToBytes();
  word::Package pkg = word::Package::FromBytes(xml, "report");
  EXPECT_NE(pkg.Read("word/document.xml").find("w:fullDate=\"1990-03-05T00:00:00Z\""), std::string::npos);
}

TEST_F(ContentControls, RichTextWhenDeclaredAndValuesAreData) {
  // The field is declared as dataset.field in lower case while the control's tag is just "Note";
  // the declaration must still apply. The next line renders the same body without it, and the
  // asterisks stay.
  EXPECT_EQ(Fill(P(Inline(Tag("Note"))), [](TKestrane& c) { c.MarkdownValues().Add("people.note"); }), "bold word");
  EXPECT_EQ(Fill(P(Inline(Tag("Note")))), "**bold** word");
  // A value that holds a tag is not filled again.
  EXPECT_EQ(Fill(P(Inline(Tag("Greeting"))), [](TKestrane& c) {
              // Removes the "Greeting=Hello" that Fill has added, so the entry below is the only
              // one of that name.
              c.CustTagValues().Clear();
              c.CustTagValues().Add("Greeting=<#people.first>");
            }),
            "<#people.first>");
}

// The outer control's tag names the dataset, and the inner item control marks what is copied for
// each record. In every copy Item comes from the current record of lines, while First comes from
// people, which does not move, so both lines end in "for Ann".
TEST_F(ContentControls, RepeatingSectionRepeatsItsItemPerRecord) {
  TMemDataSet lines;
  lines.AddFieldDef("Item", ftString, 10);
  lines.Open();
  for (const char* item : {"tea", "jam"}) lines.AppendRecord({item});
  lines.First();
  // The w15 prefix is declared on the section's own element, as the repeatingSection elements
  // inside it need it.
  const std::string w15 = " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"";
  const std::string body =
      P(Text("Order:")) + "<w:sdt" + w15 + "><w:sdtPr>" + Tag("lines") + "<w15:repeatingSection/></w:sdtPr><w:sdtContent>" +
      "<w:sdt><w:sdtPr><w15:repeatingSectionItem/></w:sdtPr><w:sdtContent>" +
      P(Text("- ") + Inline(Tag("Item") + "<w:text/>") + Text(" for ") + Inline(Tag("First") + "<w:text/>")) +
      "</w:sdtContent></w:sdt></w:sdtContent></w:sdt>" + P(Text("End"));
  // The name given to the dataset here must match the section's tag, "lines".
  EXPECT_EQ(Fill(body, [&](TKestrane& c) { c.DataSetList().Add(&lines, "lines"); }),
            "Order:\r- tea for Ann\r- jam for Ann\rEnd");
  EXPECT_EQ(Controls(), 0);
  ExpectReadersSee(*k, {"- tea for Ann", "- jam for Ann"});
}

// A repeating section around table rows repeats its rows, one copy a record, the controls in each
// copy filled from its record; the rows around it stay once.
TEST_F(ContentControls, RepeatingSectionOfTableRowsRepeatsItsRows) {
  TMemDataSet lines;
  lines.AddFieldDef("Item", ftString, 10);
  lines.AddFieldDef("Qty", ftInteger);
  lines.Open();
  lines.AppendRecord({"tea", 1});
  lines.AppendRecord({"jam", 2});
  lines.AppendRecord({"oat", 3});
  lines.First();
  const std::string w15 = " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"";
  auto cell = [](const std::string& inner) { return "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + P(inner) + "</w:tc>"; };
  // A heading row, a section holding one template row, and a total row. One control names its
  // field plainly and the other as "lines.Qty", so both forms are looked up in the repeated
  // record.
  const std::string body =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
      "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" + cell(Text("Item")) + cell(Text("Qty")) + "</w:tr>" +
      "<w:sdt" + w15 + "><w:sdtPr>" + Tag("lines") + "<w15:repeatingSection/></w:sdtPr><w:sdtContent>" +
      "<w:sdt><w:sdtPr><w15:repeatingSectionItem/></w:sdtPr><w:sdtContent><w:tr>" +
      cell(Inline(Tag("Item") + "<w:text/>")) + cell(Inline(Tag("lines.Qty") + "<w:text/>")) +
      "</w:tr></w:sdtContent></w:sdt></w:sdtContent></w:sdt>" +
      "<w:tr>" + cell(Text("Total")) + cell(Text("6")) + "</w:tr></w:tbl>" + P(Text("End"));
  // Two cells and a row end make each record "tea\r\a1\r\a\r\a". Three such rows stand between a
  // heading and a total that appear once each.
  EXPECT_EQ(Fill(body, [&](TKestrane& c) { c.DataSetList().Add(&lines, "lines"); }),
            "Item\r\aQty\r\a\r\atea\r\a1\r\a\r\ajam\r\a2\r\a\r\aoat\r\a3\r\a\r\aTotal\r\a6\r\a\r\aEnd");
  EXPECT_EQ(Controls(), 0);
  ExpectReadersSee(*k, {"tea", "jam", "oat", "Total"});
  // No records: the item's rows go, the others stay.
  TMemDataSet none;
  // Same fields as before and the dataset is open, so an empty result can only come from the lack
  // of records.
  none.AddFieldDef("Item", ftString, 10);
  none.AddFieldDef("Qty", ftInteger);
  none.Open();
  EXPECT_EQ(Fill(body, [&](TKestrane& c) { c.DataSetList().Add(&none, "lines"); }),
            "Item\r\aQty\r\a\r\aTotal\r\a6\r\a\r\aEnd");
}

// A PNG the engine sizes at 96 dpi (w x h pixels: 0.75 w x 0.75 h points).
std::string Png(unsigned w, unsigned h) {
  // PNG stores its numbers with the highest byte first; 400 becomes the bytes 0, 0, 1, 144.
  auto be32 = [](unsigned v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    // The length counts the data alone, not the type or the four bytes that follow it. Those four
    // are fixed text in the checksum's place, so this image serves to give a size, not to be
    // decoded.
    return be32(static_cast<unsigned>(data.size())) + type + data + "CRC!";
  };
  // The explicit 5 is needed because the literal holds zero bytes: without it the string would end
  // after two characters and IHDR would fall short of its 13 bytes, 4 for width, 4 for height and
  // these 5.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", "xx") + chunk("IEND", "");
}

TEST_F(ContentControls, PictureControlShrinksThePictureToItsFrame) {
  // The template's picture control holds a 100 x 100 pixel placeholder: its frame, 75 points square.
  TMemDataSet photos;
  photos.AddFieldDef("Photo", ftBlob);
  photos.Open();
  // 400 x 200 pixels are 300 x 150 points. Fitting the width of 75 points takes a factor of 1/4,
  // which gives the 75 x 37.5 expected below; stretching to the frame would give 75 x 75.
  photos.AppendRecord({Png(400, 200)});
  const std::string frame = Path("frame.png"), file = Path("picture.docx");
  WriteFileAtomically(frame, Png(100, 100));
  DocBuilder b;
  b.Raw(P(Text("Photo: ") + "<w:sdt><w:sdtPr>" + Tag("Photo") + "<w:showingPlcHdr/><w:picture/></w:sdtPr><w:sdtContent>" +
          Text("x") + "</w:sdtContent></w:sdt>"));
  {
    // The frame is a real picture, so the template is made in two steps: the bare control is
    // opened, the placeholder picture put into its range, and the result saved under the name the
    // component reads. Quitting without saving loses nothing, as SaveAs comes first.
    word::Application app = word::CreateOleObject("Word.Application");
    word::Document doc = app.Documents().Add(Template(b, "bare.docx"));
    word::Range content = doc.Content().ContentControls().Item(1).Range();
    content.InlineShapes().AddPicture(frame);
    doc.SaveAs(file);
    app.Quit(word::wdDoNotSaveChanges, 0, 0);
  }
  // A component of its own instead of Fill, because the template is the file just saved and not a
  // DocBuilder body.
  TKestrane c;
  c.DataSetList().Add(&photos, "photos");
  c.SetFilename(file);
  c.Parse();
  ExpectNoNewProblems(c, file);
  word::InlineShapes pictures = Doc(c).Content().InlineShapes();
  ASSERT_EQ(pictures.Count(), 1);
  EXPECT_NEAR(pictures.Item(1).Width(), 75, 0.5);
  EXPECT_NEAR(pictures.Item(1).Height(), 37.5, 0.5);
  EXPECT_EQ(Doc(c).Content().ContentControls().Count(), 0);
}

// The counterpart of the combo box case: a drop-down list allows only its own items, and "Ann" is
// not among them. The placeholder and the control stay, and a single warning reports it.
TEST_F(ContentControls, DropDownWithoutTheValueIsKept) {
  std::vector<std::string> warnings;
  EXPECT_EQ(Fill(P(Inline(Tag("First") + kStates)),
                 [&](TKestrane& c) { c.SetOnWarning([&](const std::string& m) { warnings.push_back(m); }); }),
            "Click here");
  EXPECT_EQ(Controls(), 1);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// A template whose controls are bound to a custom XML part, as Word keeps one: the part, its
// properties with the store id, and the relationship from the main document.
std::string BoundTemplate(const std::string& body, const std::string& data) {
  DocBuilder b;
  b.Raw(body);
  word::Package pkg = word::Package::FromBytes(b.Bytes(), "bound.docx");
  pkg.Write("customXml/item1.xml", data);
  pkg.Write("customXml/itemProps1.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><ds:datastoreItem ds:itemID=\"{A1B2}\" "
            "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\"><ds:schemaRefs/></ds:datastoreItem>");
  // The properties part needs a content type of its own, as its .xml extension alone does not tell
  // what it holds.
  pkg.SetContentTypeOverride("customXml/itemProps1.xml", "application/vnd.openxmlformats-officedocument.customXmlProperties+xml");
  // Targets are relative to the part that owns the relationship: the properties lie beside
  // item1.xml, whereas the main document in word/ has to go up one folder to reach it.
  pkg.AddRelationship("customXml/item1.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps",
                      "itemProps1.xml");
  pkg.AddRelationship("word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml",
                      "../customXml/item1.xml");
  return pkg.SaveToBytes();
}

std::string Bound(const std::string& xpath, const std::string& kind) {
  // The storeItemID must equal the itemID written by BoundTemplate, since that ties the control to
  // its part. The ns0 prefix has meaning only through the mapping given here. "old" is the text
  // that shows if the binding is not followed.
  return "<w:sdt><w:sdtPr><w:dataBinding w:prefixMappings=\"xmlns:ns0='urn:acme:customer'\" w:xpath=\"" + xpath +
         "\" w:storeItemID=\"{A1B2}\"/>" + kind + "</w:sdtPr><w:sdtContent><w:r><w:t>old</w:t></w:r></w:sdtContent></w:sdt>";
}

// Fixture for controls bound to a part by path instead of named by tag or title. Warnings add up
// over all calls of Fill within a test, while k holds only the latest report.
class DataBinding : public ComponentTest {
 public:
  // Renders a template whose own part says Ada, with xmlData as the component's data; empty text
  // leaves that part in force. The part uses the prefix c and the paths use ns0, so nodes are
  // found by namespace and not by prefix.
  std::string Fill(const std::string& xmlData) {
    const std::string body = P(Bound("/ns0:customer[1]/ns0:name[1]", "<w:text/>") + Text(", ") +
                               Bound("/ns0:customer[1]/ns0:since[1]",
                                     "<w:date><w:dateFormat w:val=\"d MMMM yyyy\"/></w:date>"));
    const std::string file = Path("bound.docx");
    WriteFileAtomically(file, BoundTemplate(body, "<?xml version=\"1.0\"?><c:customer xmlns:c=\"urn:acme:customer\">"
                                                  "<c:name>Ada</c:name><c:since>2020-05-01</c:since></c:customer>"));
    k = std::make_unique<TKestrane>();
    k->SetXmlData(xmlData);
    k->SetOnWarning([this](const std::string& m) { warnings.push_back(m); });
    k->SetFilename(file);
    k->Parse();
    ExpectNoNewProblems(*k, file);
    return Body(*k);
  }
  std::unique_ptr<TKestrane> k;
  std::vector<std::string> warnings;
};

TEST_F(DataBinding, BoundControlsShowTheirNodes) {
  EXPECT_EQ(Fill(""), "Ada, 1 May 2020");
  // The data given replaces the part of its namespace, whatever prefix it uses.
  EXPECT_EQ(Fill("<customer xmlns=\"urn:acme:customer\"><name>Bea</name><since>2021-12-24</since></customer>"),
            "Bea, 24 December 2021");
  // Looks into the saved report: the new data must be in the stored part as well as in the text,
  // or the controls and the part they are bound to would disagree.
  word::Package saved = word::Package::FromBytes(Doc(*k).State()->doc->SaveToBytes(), "report");
  EXPECT_NE(saved.Read("customXml/item1.xml").find("Bea"), std::string::npos);
  // Data of another namespace is not used, and the report says so.
  EXPECT_EQ(Fill("<other xmlns=\"urn:x\"><name>Cy</name></other>"), "Ada, 1 May 2020");
  // One warning in total over the three renders, so neither the empty data nor the matching data
  // may add one of its own.
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace kestrane
