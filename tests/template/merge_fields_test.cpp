// Word's mail-merge fields through whole templates written as Word writes them: MERGEFIELD in its
// simple and complex forms under each switch, the dataset a field is taken from, NEXT, NEXTIF,
// SKIPIF, MERGEREC, IF over merge fields, headers; the filled fields leave plain text behind.
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

// A complex field as Word writes it: begin, the instruction, separator, result, end, each in a run
// of the given run properties.
std::string Complex(const std::string& code, const std::string& result, const std::string& rPr = "") {
  // The five parts must stand in this order, each in a run of its own. rPr goes in as raw XML
  // before the content, so it has to be a whole w:rPr element or empty; code and result are plain
  // text and are escaped here.
  auto run = [&](const std::string& inner) { return "<w:r>" + rPr + inner + "</w:r>"; };
  return run("<w:fldChar w:fldCharType=\"begin\"/>") +
         run("<w:instrText xml:space=\"preserve\"> " + DocBuilder::Escape(code) + " </w:instrText>") +
         run("<w:fldChar w:fldCharType=\"separate\"/>") + run("<w:t>" + DocBuilder::Escape(result) + "</w:t>") +
         run("<w:fldChar w:fldCharType=\"end\"/>");
}

// The instruction sits in an XML attribute, so a quote in the code, as in \@ "d MMMM yyyy", would
// end the attribute early; each one is written as &quot;.
std::string Simple(const std::string& code, const std::string& result) {
  std::string instr;
  // Quotes are replaced after Escape has run; the other way round, the ampersand of &quot; would
  // itself be escaped.
  for (char c : DocBuilder::Escape(code)) instr += c == '"' ? std::string("&quot;") : std::string(1, c);
  return "<w:fldSimple w:instr=\" " + instr + " \"><w:r><w:t>" + DocBuilder::Escape(result) +
         "</w:t></w:r></w:fldSimple>";
}

// xml:space="preserve" keeps blanks at the ends, which "Dear " and "To " rely on.
std::string Text(const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + DocBuilder::Escape(t) + "</w:t></w:r>"; }
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// Holds two datasets with no field name in common, so a field's name alone tells which one it came
// from. The records differ in State (CA, NY, CA) and in Title (only the second has one), which the
// conditions and the empty-value test build on.
class MergeFields : public ComponentTest {
 public:
  MergeFields() {
    people.AddFieldDef("First", ftString, 20);
    people.AddFieldDef("Last", ftString, 20);
    people.AddFieldDef("Born", ftDate);
    people.AddFieldDef("Balance", ftFloat);
    people.AddFieldDef("State", ftString, 4);
    people.AddFieldDef("Title", ftString, 10);
    people.AddFieldDef("Odd", ftString, 40);
    people.Open();
    // Values follow the order of the AddFieldDef calls above. The last one imitates both a field
    // tag and a field code.
    people.AppendRecord({"ann", "Lee", EncodeDate(1990, 3, 5), 1234.5, "CA", "", "<#PEOPLE.LAST> { MERGEFIELD Last }"});
    people.AppendRecord({"bob", "Ray", EncodeDate(1985, 11, 20), -7.0, "NY", "Dr", ""});
    people.AppendRecord({"cy", "Day", EncodeDate(2001, 1, 2), 0.0, "CA", "", ""});
    // The expected values below start from "ann", so the cursor has to stand on the first record
    // before a fill.
    people.First();
    orders.AddFieldDef("Item", ftString, 20);
    orders.Open();
    orders.AppendRecord({"tea"});
  }

  // Builds a new component for each call and leaves it in k, so a test can inspect the document
  // after the text is returned; the next call replaces it. configure runs once people is listed
  // and before rendering, so datasets it adds come after people.
  std::string Fill(const std::string& bodyXml, const std::function<void(TKestrane&)>& configure = nullptr) {
    DocBuilder b;
    b.Raw(bodyXml);
    k = std::make_unique<TKestrane>();
    k->DataSetList().Add(&people, "people");
    if (configure) configure(*k);
    Render(*k, b);
    return Body(*k);
  }

  // The component is given the addresses of these datasets. Members are destroyed in reverse
  // order, so k, declared last, goes before them.
  TMemDataSet people, orders;
  std::unique_ptr<TKestrane> k;
};

TEST_F(MergeFields, SwitchesInBothForms) {
  struct Case {
    const char* name;
    std::string code, expected;
  };
  // Switches work from left to right: Lower makes "Lee" into "lee" and FirstCap then gives "Lee",
  // where the reverse order would end in "lee". MERGEREC gives 1 because people stands on its
  // first record.
  const std::vector<Case> cases = {
      {"plain", "MERGEFIELD First", "ann"},
      {"letter case of the name", "MERGEFIELD first", "ann"},
      {"text before and after", "MERGEFIELD Last \\b \"Mr \" \\f \".\"", "Mr Lee."},
      {"date picture", "MERGEFIELD Born \\@ \"d MMMM yyyy\"", "5 March 1990"},
      {"number picture", "MERGEFIELD Balance \\# \"#,##0.00\"", "1,234.50"},
      {"Upper", "MERGEFIELD First \\* Upper", "ANN"},
      {"Caps", "MERGEFIELD First \\* Caps", "Ann"},
      {"FirstCap", "MERGEFIELD Last \\* Lower \\* FirstCap", "Lee"},
      {"MERGEFORMAT", "MERGEFIELD First \\* MERGEFORMAT", "ann"},
      {"MERGEREC", "MERGEREC", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The brackets show that the text next to the field survives and that nothing of the old
    // result «x» is left between them.
    EXPECT_EQ(Fill(P(Text("[") + Simple(c.code, "«x»") + Text("]"))), "[" + c.expected + "]") << "simple";
    EXPECT_EQ(Fill(P(Text("[") + Complex(c.code, "«x»") + Text("]"))), "[" + c.expected + "]") << "complex";
    // k now holds the document of the complex form, the last one filled.
    EXPECT_EQ(word::Document(Doc(*k)).Content().Fields().Count(), 0) << "the field becomes plain text";
  }
}

TEST_F(MergeFields, EmptyValueDropsTextBeforeAndAfter) {
  // Title is empty in the first record, so neither "Mr " nor "." may appear.
  EXPECT_EQ(Fill(P(Text("[") + Complex("MERGEFIELD Title \\b \"Mr \" \\f \".\"", "«Title»") + Text("]"))), "[]");
}

TEST_F(MergeFields, ResultFormattingFollowsMergeFormat) {
  // Without MERGEFORMAT the value takes the code's formatting (bold here), with it the old result's.
  const std::string bold = "<w:rPr><w:b/></w:rPr>";
  // The code is bold and the old result italic, so the font of the written value shows which of
  // the two it was taken from.
  auto field = [&](const std::string& code) {
    return "<w:r>" + bold + "<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>" + bold +
           "<w:instrText> " + code + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
           "<w:r><w:rPr><w:i/></w:rPr><w:t>«First»</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  Fill(P(field("MERGEFIELD First")) + P(field("MERGEFIELD First \\* MERGEFORMAT")));
  word::Range first = Doc(*k).Content();
  first.SetRange(0, 1);
  EXPECT_TRUE(first.Font().Bold());
  word::Range second = Doc(*k).Content();
  // The text is "ann", a paragraph mark at position 3, then "ann" again, so position 4 is the
  // first letter of the second value.
  second.SetRange(4, 5);
  EXPECT_FALSE(second.Font().Bold());
  EXPECT_TRUE(second.Font().Italic());
}

TEST_F(MergeFields, WhichDatasetFillsAField) {
  // The only dataset; the one that has the field; the one --merge-data names; DS.FIELD.
  const std::string body = P(Complex("MERGEFIELD Item", "«Item»") + Text(" ") + Complex("MERGEFIELD First", "«First»"));
  // With no dataset named, Item is found in orders and First in people, though people was listed
  // first.
  EXPECT_EQ(Fill(body, [&](TKestrane& c) { c.DataSetList().Add(&orders, "orders"); }), "tea ann");
  EXPECT_EQ(Fill(P(Complex("MERGEFIELD orders.Item", "x")), [&](TKestrane& c) { c.DataSetList().Add(&orders, "orders"); }), "tea");
  // A field the named dataset does not have is kept, and the report says so.
  std::vector<std::string> warnings;
  // Once people is named as the merge data, orders is not tried for Item even though it has that
  // field: the old result stays in the text, while First is filled as usual.
  EXPECT_EQ(Fill(body,
                 [&](TKestrane& c) {
                   c.DataSetList().Add(&orders, "orders");
                   c.SetMergeData("people");
                   c.SetOnWarning([&](const std::string& m) { warnings.push_back(m); });
                 }),
            "«Item» ann");
  // Stops the test here if the count is wrong, since the next line reads the first element.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Item"), std::string::npos);
}

TEST_F(MergeFields, NextMovesThroughRecords) {
  const std::string name = Complex("MERGEFIELD First", "«First»");
  struct Case {
    const char* name;
    std::string body, expected;
  };
  // A move affects only the fields after it. In the second case the first condition holds and
  // moves from ann to bob, the second (1 > 2) does not, so bob is printed twice. Three NEXT fields
  // from record 1 of 3 run past the end, and the field then gives empty text.
  const std::vector<Case> cases = {
      {"NEXT", P(name + Complex("NEXT", "") + Text(",") + name + Simple("NEXT", "") + Text(",") + name), "ann,bob,cy"},
      {"NEXTIF that holds and one that does not",
       P(name + Complex("NEXTIF \"CA\" = \"CA\"", "") + Text(",") + name + Complex("NEXTIF 1 > 2", "") + Text(",") + name),
       "ann,bob,bob"},
      // The condition of NEXTIF is computed from the merge fields in its code.
      {"NEXTIF over a merge field",
       P(name + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> NEXTIF </w:instrText></w:r>" +
         Complex("MERGEFIELD State", "") + "<w:r><w:instrText> = \"CA\" </w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + Text(",") + name),
       "ann,bob"},
      {"past the last record the values are empty",
       P(Complex("NEXT", "") + Complex("NEXT", "") + Complex("NEXT", "") + Text("[") + name + Text("]")), "[]"},
      {"MERGEREC follows", P(Complex("NEXT", "") + Complex("MERGEREC", "")), "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fill(c.body), c.expected);
    // The cases share one dataset, so each relies on the fill before it having put the cursor
    // back.
    EXPECT_EQ(people.RecNo(), 1) << "the dataset is back on its record";
  }
}

TEST_F(MergeFields, IfOverMergeFields) {
  // { IF { MERGEFIELD State } = "CA" "West { MERGEFIELD First }" "East" }
  auto ifOver = [](const std::string& state) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> IF </w:instrText></w:r>" +
           Complex("MERGEFIELD State", "«State»") +
           "<w:r><w:instrText xml:space=\"preserve\"> = \"" + state + "\" \"West </w:instrText></w:r>" +
           Complex("MERGEFIELD First", "«First»") +
           "<w:r><w:instrText xml:space=\"preserve\">\" \"East\" </w:instrText></w:r>"
           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + Text("old") + Complex("MERGEFIELD First", "«First»") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  // State is "CA" in the first record, so the true branch is taken and its inner field filled,
  // giving "West ann"; comparing with "NY" below gives "East".
  EXPECT_EQ(Fill(P(Text("[") + ifOver("CA") + Text("]"))), "[West ann]");
  EXPECT_EQ(word::Document(Doc(*k)).Content().Fields().Count(), 0);
  EXPECT_EQ(Fill(P(Text("[") + ifOver("NY") + Text("]"))), "[East]");
  // An IF over no merge field stays a field, computed by the field update.
  Fill(P(Complex("IF 1 = 1 \"yes\" \"no\"", "")));
  // The field is still there after the fill, unlike the IF over merge fields above, and the body
  // text shows its computed result.
  EXPECT_EQ(word::Document(Doc(*k)).Content().Fields().Count(), 1);
  EXPECT_EQ(Body(*k), "yes");
}

TEST_F(MergeFields, ValuesAreData) {
  // A value that looks like a tag or a field code is written as it stands.
  EXPECT_EQ(Fill(P(Complex("MERGEFIELD Odd", "«Odd»"))), "<#PEOPLE.LAST> { MERGEFIELD Last }");
}

TEST_F(MergeFields, HeadersAndFootersAndReaders) {
  DocBuilder b;
  // Caps turns the stored "ann" into "Ann", while the header's field has no switch and gives "Lee"
  // as stored.
  b.Raw(P(Text("Dear ") + Simple("MERGEFIELD First \\* Caps", "«First»") + Text(",")));
  b.RawHeader("header", P(Text("To ") + Complex("MERGEFIELD Last", "«Last»")));
  TKestrane c;
  c.DataSetList().Add(&people, "people");
  Render(c, b);
  EXPECT_EQ(Body(c), "Dear Ann,");
  EXPECT_EQ(HeaderText(c, 1, word::wdHeaderFooterPrimary), "To Lee");
  ExpectReadersSee(c, {"Dear Ann,"});
}

TEST_F(MergeFields, MergeToOneDocument) {
  // Each record a section of its own, its header filled for it; SKIPIF drops a record.
  DocBuilder b;
  // The SKIPIF here has no condition and drops no record. State is printed through an ordinary
  // field tag, so tags and merge fields must both follow the record of their section.
  b.Raw(P(Text("Dear ") + Complex("MERGEFIELD First", "«First»") + Text(",")) +
        P(Complex("SKIPIF ", "") + Text("<#PEOPLE.STATE>")));
  b.RawHeader("header", P(Text("To ") + Complex("MERGEFIELD Last", "«Last»")));
  TKestrane c;
  c.DataSetList().Add(&people, "people");
  // The name is the one under which the dataset was listed above, not a name held by the dataset
  // itself.
  c.SetMerge("people");
  Render(c, b);
  EXPECT_EQ(Body(c), "Dear ann,\rCA\rDear bob,\rNY\rDear cy,\rCA");
  // The loop below reads sections 1 to 3 by number, so a wrong count ends the test first.
  ASSERT_EQ(Doc(c).Sections().Count(), 3);
  for (long i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HeaderText(c, i, word::wdHeaderFooterPrimary), std::string("To ") + (i == 1 ? "Lee" : i == 2 ? "Ray" : "Day"));
  }
  // The merge goes through all three records and must leave the cursor where it was; the second
  // merge below uses the same dataset.
  EXPECT_EQ(people.RecNo(), 1);

  DocBuilder skip;
  // SKIPIF comes after the name in the paragraph, yet for bob, whose State is "NY", the name
  // before it must vanish too: the whole record is dropped, leaving "ann" and "cy" in two
  // sections.
  skip.Raw(P(Complex("MERGEFIELD First", "«First»") +
             "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> SKIPIF </w:instrText></w:r>" +
             Complex("MERGEFIELD State", "«State»") +
             "<w:r><w:instrText> = \"NY\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"));
  TKestrane d;
  d.DataSetList().Add(&people, "people");
  d.SetMerge("people");
  Render(d, skip);
  EXPECT_EQ(Body(d), "ann\rcy");
  EXPECT_EQ(Doc(d).Sections().Count(), 2);
  ExpectReadersSee(d, {"ann", "cy"});
}

TEST_F(MergeFields, ALetterMadeByLibreOffice) {
  // Writer's database fields, saved as .docx by LibreOffice (tests/fixtures/documents/make.sh): a
  // bold one, one in the header; its content controls name nothing and stay.
  const std::string file = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/documents/lo-mail-merge.docx";
  // A dataset of its own, since the letter asks for City, which the fixture's people lacks. It is
  // listed under the name "people" all the same.
  TMemDataSet letters;
  letters.AddFieldDef("First", ftString, 20);
  letters.AddFieldDef("Last", ftString, 20);
  letters.AddFieldDef("City", ftString, 20);
  letters.Open();
  letters.AppendRecord({"Ann", "Lee", "Oslo"});
  TKestrane c;
  c.DataSetList().Add(&letters, "people");
  // The template comes from disk, so it is named and parsed directly instead of being built and
  // passed to Render.
  c.SetFilename(file);
  c.Parse();
  ExpectNoNewProblems(c, file);
  EXPECT_EQ(Body(c), "Dear Ann,\ryou live in Oslo.\rMember: \xE2\x98\x90\rNote: Click here");
  EXPECT_EQ(HeaderText(c, 1, word::wdHeaderFooterPrimary), "To Lee");
  word::Range ann = Doc(c).Content();
  // "Dear " takes positions 0 to 4, so 5 to 8 covers the three letters of "Ann", which must keep
  // the bold of the field they replaced.
  ann.SetRange(5, 8);
  EXPECT_TRUE(ann.Font().Bold());
  EXPECT_EQ(Doc(c).Content().Fields().Count(), 0);
  // Filling removes the merge fields but must leave both content controls in place.
  EXPECT_EQ(Doc(c).Content().ContentControls().Count(), 2);
  ExpectReadersSee(c, {"Dear Ann,", "you live in Oslo."});
}

}  // namespace
}  // namespace kestrane
