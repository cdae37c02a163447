// Checking templates: each kind of problem, put in each kind of place (the body, a header, a text
// box, a footnote, a nested table cell), is found once with its place; the bundled templates come
// out clean; constructs are listed with their datasets and fields.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "automation/doc_builder.h"
#include "data/pg_server.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/component.h"
#include "support/temp_dir.h"

namespace kestrane {
namespace {

using word::testing::DocBuilder;

std::string Para(const std::string& text) { return DocBuilder::ParaXml({{text, ""}}, ""); }

// A paragraph whose "<#NAME>" has something between "<#NA" and "ME>".
std::string SplitPara(const std::string& middle) {
  // This is raw XML, so the tag's angle brackets are escaped by hand; its text reads as one tag
  // only when the two runs are joined across what lies between.
  return "<w:p><w:r><w:t>&lt;#NA</w:t></w:r>" + middle + "<w:r><w:t>ME&gt;</w:t></w:r></w:p>";
}

// The name picks the branch in Template; the other members are what a finding there must report. A
// section without a value must be missing from the finding too, and cells run from the outermost
// table inwards.
struct Placement {
  const char* name;
  std::string story;
  std::optional<long> section, paragraph;
  std::vector<TableCell> cells;
};

// The template with one broken paragraph in the placement's place.
std::string Template(const Placement& at, const std::string& para) {
  DocBuilder doc;
  const std::string where = at.name;
  if (where == "body") {
    doc.Raw(para);
  } else if (where == "header") {
    doc.Para("text").RawHeader("header", para);
  } else if (where == "text box") {
    // The builder's text box holds plain paragraphs: one stands in for the broken one.
    std::string box = DocBuilder::TextBoxXml({"PLACEHOLDER"}, 1);
    const std::string placeholder = Para("PLACEHOLDER");
    // Each copy of the placeholder paragraph is replaced. The search goes on from the start of the
    // new text, so the broken paragraph must not contain the placeholder paragraph itself, or the
    // loop would not end.
    for (std::size_t at = box.find(placeholder); at != std::string::npos; at = box.find(placeholder, at))
      box.replace(at, placeholder.size(), para);
    doc.Raw(box);
  } else if (where == "footnote") {
    doc.Para("text").Notes("footnotes",
                           "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote>"
                           "<w:footnote w:id=\"1\">" + para + "</w:footnote>");
  } else {  // a cell of a table nested in a cell
    // Paragraphs in cells count towards the body's numbers: x is paragraph 1 and the broken one
    // paragraph 2, in the second cell of the inner table. An empty paragraph follows the inner
    // table because a cell must end with a paragraph, not a table.
    doc.Raw("<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc>" + Para("x") + "</w:tc><w:tc>" + para +
            "</w:tc></w:tr></w:tbl>" + Para("") + "</w:tc></w:tr></w:tbl>" + Para(""));
  }
  return doc.Bytes();
}

const std::vector<Placement> kPlacements = {
    {"body", "body", std::nullopt, 1, {}},
    {"header", "header", 1, 1, {}},
    {"text box", "text box 1", std::nullopt, 1, {}},
    {"footnote", "footnote 1", std::nullopt, 1, {}},
    {"nested cell", "body", std::nullopt, 2, {{1, 1, 1}, {1, 1, 2}}},
};

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("pool.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER, name TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // These inputs satisfy the tag NAME and the fields NAME and QTY of ORDERS, so a case meets
    // only the problem it was written for.
    in_.params = {{"NAME", "Ada"}};
    in_.records = {{"ORDERS", R"([{"NAME":"a","QTY":2}])"}};
    // With headers left out, the check gives one warning about the option instead of the problem
    // in the header.
    in_.options.headerFooter = true;
    in_.options.db = "sqlite:" + db_;
  }

  std::vector<Finding> CheckOf(const std::string& bytes) {
    return engine_.CheckBytes(bytes, "template.docx", in_);
  }

  Engine engine_;
  testing::TempDir dir_;
  std::string db_;
  ComponentInputs in_;
};

TEST_F(Check, EachProblemFoundOnceInEachPlace) {
  // Conditions as whole numbers, where a %ELSE is needed (on values it may be left out).
  in_.options.conditions = RenderOptions::Conditions::Classic;
  struct Case {
    const char* name;
    std::string para;
    Finding::Severity severity;
    std::string message;
    bool poolPlace = false;  // found only where a render looks for the data pool
  };
  const Finding::Severity error = Finding::Severity::Error;
  // Every case is put in every placement, so a new one must give exactly one problem of its
  // severity in each of them, unless it is marked poolPlace.
  const std::vector<Case> cases = {
      {"unclosed tag", Para("a <#NAME b"), error, "tag start with no end"},
      {"no %THEN", Para("%IF 1 a"), error, "has no %THEN"},
      {"no %ELSE", Para("%IF 1%THENa%ENDIF"), error, "has no %ELSE"},
      {"no %ENDIF", Para("%IF 1%THENa%ELSEb"), error, "has no %ENDIF"},
      {"nested condition", Para("%IF 1%THEN%IF 1%THENa%ELSEb%ENDIF%ELSEc%ENDIF"), error,
       "conditions do not nest"},
      {"block without end", Para("<#REPEAT:ORDERS>a"), error, "has no end"},
      {"block end without start", Para("a<#/REPEAT:ORDERS>"), error, "with no start"},
      {"dataset not given", Para("<#NOPE.X>"), error, "dataset NOPE is not given"},
      {"unknown field", Para("<#ORDERS.NAMME>"), error, "has no field NAMME (nearest: NAME)"},
      {"total of text", Para("SUM(<#ORDERS.NAME>)"), error, "is not numeric"},
      {"query that does not prepare",
       Para("<DataPool><DS:Q>SELECT * FROM nowhere</DS></DataPool>"), error,
       "the query Q does not prepare: no such table: nowhere", true},
      {"custom tag without value", Para("<#MISSING>"), Finding::Severity::Warning,
       "<#MISSING> has no value"},
      {"split by a field", SplitPara("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
                                     "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                                     "<w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
       error, "split by a field code"},
      {"split by a hyperlink", SplitPara("<w:hyperlink w:anchor=\"x\"><w:r><w:t>x</w:t></w:r></w:hyperlink>"),
       error, "split by a hyperlink"},
      {"split by a content control",
       "<w:p><w:sdt><w:sdtContent><w:r><w:t>&lt;#NA</w:t></w:r></w:sdtContent></w:sdt>"
       "<w:r><w:t>ME&gt;</w:t></w:r></w:p>",
       error, "split by a content control boundary"},
  };
  for (const Case& c : cases) {
    for (const Placement& at : kPlacements) {
      SCOPED_TRACE(std::string(c.name) + " in " + at.name);
      std::vector<Finding> problems;
      // The check also returns findings that only list constructs, and these are left out; a
      // problem of the other severity is not counted either.
      for (Finding& f : CheckOf(Template(at, c.para)))
        if (f.kind == Finding::Kind::Problem && f.severity == c.severity) problems.push_back(f);
      const std::string where = at.name;
      // In these two places the pool text must give no error at all, while the body, the text box
      // and the nested cell must report the bad query.
      if (c.poolPlace && (where == "header" || where == "footnote")) {
        EXPECT_TRUE(problems.empty());
        continue;
      }
      ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : FindingLine(problems[0]));
      const Finding& f = problems[0];
      EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
      EXPECT_EQ(f.story, at.story);
      EXPECT_EQ(f.section, at.section);
      EXPECT_EQ(f.paragraph, at.paragraph);
      EXPECT_EQ(f.cells, at.cells);
      EXPECT_FALSE(f.text.empty());
    }
  }
}

// PNG stores its numbers with the highest byte first: 4000 becomes 00 00 0F A0.
std::string Be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG header of w x h pixels at 96 dpi: 0.75 w x 0.75 h points.
std::string Png(unsigned w, unsigned h) {
  // A chunk is its data's length, a four-letter type, the data and four closing bytes. Those bytes
  // are no computed checksum, so the images suit only a reader that takes the size from the header
  // without verifying it.
  auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<unsigned>(data.size())) + type + data + "CRC!";
  };
  // The lengths 8 and 5 are given outright: the second literal holds zero bytes, and without its
  // length the string would stop after two bytes. Width, height and these five bytes make the 13
  // of the header chunk.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", "xx") + chunk("IEND", "");
}

// What a render cannot do well: a picture field where its pictures are shrunk more than fourfold
// (the builder's A4 column is 451.3 points, its text boxes 100 x 50), a block inside a table cell.
TEST_F(Check, WarnsWhereARenderCannotDoWell) {
  // 2880 twips are 144 points; less Word's usual cell margin of 5.4 points on each side, 133
  // remain for a picture. One of 1000 pixels, or 750 points, is shrunk 5.6 times.
  const std::string cell = "<w:tbl><w:tblGrid><w:gridCol w:w=\"2880\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW "
                           "w:w=\"2880\" w:type=\"dxa\"/></w:tcPr>";
  struct Case {
    const char* name;
    unsigned pixelsWide, pixelsHigh;
    std::string body;
    std::string warning;  // "" for none
  };
  // A pixel is 0.75 points. 4000 pixels are 3000 points, 6.6 times the column of 451.3; 2400 are
  // 1800, just under four times it, so no warning. The text box case turns on height: 225 points
  // into 50 is 4.5 times, while the width is only 2.25 times too large.
  const std::vector<Case> cases = {
      {"a photograph in running text", 4000, 3000, Para("<#P.PIC>"), "are shrunk a lot here: 3000 x 2250 points"},
      {"a picture that fits four times over", 2400, 100, Para("<#P.PIC>"), ""},
      {"a picture in a 2,880-twip cell", 1000, 100, cell + Para("<#P.PIC>") + "</w:tc></w:tr></w:tbl>" + Para(""),
       "into 133 x"},
      {"a dataset table's picture column", 1000, 100,
       cell + Para("<#table:P>") + "</w:tc></w:tr><w:tr><w:tc><w:tcPr><w:tcW w:w=\"2880\" w:type=\"dxa\"/></w:tcPr>" +
           Para("PIC") + "</w:tc></w:tr></w:tbl>" + Para(""),
       "into 133 x"},
      {"a tall picture in a text box", 300, 300, DocBuilder::TextBoxXml({"<#P.PIC>"}, 1), "into 100 x 50"},
      {"a repeated block in a table cell", 8, 8,
       cell + Para("<#REPEAT:P>x<#/REPEAT:P>") + "</w:tc></w:tr></w:tbl>" + Para(""),
       "a repeated block inside a table cell is not repeated"},
      {"a repeated block in the body", 8, 8, Para("<#REPEAT:P>x<#/REPEAT:P>"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet pictures;
    pictures.AddFieldDef("PIC", ftBlob);
    pictures.Open();
    pictures.AppendRecord({Png(8, 8)});
    pictures.AppendRecord({Png(c.pixelsWide, c.pixelsHigh)});  // the largest counts
    // The inputs hold a pointer to this pass's dataset, so it is set again in each pass, before
    // the check and while the dataset lives.
    in_.open = {{"P", &pictures}};
    std::vector<std::string> warnings;
    for (const Finding& f : CheckOf(DocBuilder().Raw(c.body).Bytes()))
      if (f.kind == Finding::Kind::Problem) warnings.push_back(FindingLine(f));
    if (c.warning.empty()) {
      // The message is built only when the expectation fails, so front() is reached only with
      // something in the list.
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("warning"), std::string::npos) << warnings[0];
  }
}

TEST_F(Check, ListsConstructsWithTheirDatasetsAndFields) {
  // The same text means different things by place: the NAME tag is a custom tag in running text
  // but a field of ORDERS in the text table, and the table:ORDERS tag is a dataset table in a cell
  // but an auto-table in a paragraph.
  const std::string bytes =
      DocBuilder()
          .Para("<#NAME> <#ORDERS.NAME> SUM(<#ORDERS.QTY:0.00>) COUNT(<#ORDERS.*>) %N1")
          .Table({{"<#table:ORDERS>", ""}, {"NAME", "QTY:0.0"}})
          .Table({{"<#txttable:ORDERS>"}, {"<#NAME> x <#QTY>"}})
          .Para("<#table:ORDERS> <#REPEAT:ORDERS>a<#/REPEAT:ORDERS> %IF 1%THENa%ELSEb%ENDIF")
          .Bytes();
  std::vector<std::string> listed;
  for (const Finding& f : CheckOf(bytes)) {
    EXPECT_EQ(f.kind, Finding::Kind::Construct) << FindingLine(f);
    listed.push_back(f.construct + " " + f.dataset + "." + f.field);
  }
  // Each entry reads construct, dataset, a dot and field, in document order. Formats such as :0.00
  // are not part of the field, and a construct with no dataset or field leaves that side empty.
  const std::vector<std::string> expected = {
      "custom-tag .NAME",         "field-tag ORDERS.NAME",   "total ORDERS.QTY",
      "count ORDERS.",            "enumerator .",            "dataset-table ORDERS.",
      "table-column ORDERS.NAME", "table-column ORDERS.QTY", "text-table ORDERS.",
      "field-tag ORDERS.NAME",    "field-tag ORDERS.QTY",    "auto-table ORDERS.",
      "repeated-block ORDERS.",   "condition ."};
  EXPECT_EQ(listed, expected);
}

TEST_F(Check, BundledTemplatesAreClean) {
  struct Case {
    const char* file;
    RenderInputs inputs;
  };
  RenderInputs letter;
  letter.params = {{"", "COMPANY=x"}};
  for (const char* name : {"COMPANY", "COMPANY_ADDRESS", "CITY", "ORDER_NO", "CONTACT", "ORDER_DATE",
                           "WAREHOUSE", "CARRIER", "CONTACT_EMAIL", "EXPRESS", "PHONE", "SENDER",
                           "CUSTOMER", "CUSTOMER_STREET", "CUSTOMER_CITY"})
    letter.params.push_back({name, "1"});
  letter.options.headerFooter = true;
  const std::string examples = std::string(KESTRANE_SOURCE_DIR) + "/examples/";
  RenderInputs order;
  order.datasets = {
      {"ORDERS", "sqlite:" + examples + "orders.db#SELECT * FROM orders WHERE order_no = 10452"},
      {"CUSTOMER", "sqlite:" + examples + "orders.db#SELECT * FROM customers WHERE customer_id = :CUSTOMER_ID"},
      {"LINES", "sqlite:" + examples + "orders.db#SELECT * FROM order_lines WHERE order_no = :ORDER_NO"}};
  // Each pair is detail then master: the :CUSTOMER_ID and :ORDER_NO in the queries above come from
  // the ORDERS record.
  order.masters = {{"CUSTOMER", "ORDERS"}, {"LINES", "ORDERS"}};
  order.options.headerFooter = true;
  RenderInputs demo;  // as the demo page fills it
  demo.params = {{"s", "Hello!"}, {"condition1", "1"}};
  demo.datasets = {{"DS1", "dbf:" + std::string(KESTRANE_SOURCE_DIR) + "/demo/test.DBF"}};
  demo.tags = {{"NO_SUCH_TAG", ""}};
  const std::vector<Case> cases = {{"examples/letter.docx", letter},
                                   {"examples/order-letter.docx", order},
                                   {"demo/test.docx", demo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each template is checked with inputs of its own, not the fixture's, and a mere warning fails
    // the test as well as an error.
    for (const Finding& f : engine_.Check(std::string(KESTRANE_SOURCE_DIR) + "/" + c.file, c.inputs))
      EXPECT_EQ(f.kind, Finding::Kind::Construct) << FindingLine(f);
  }
}

// A PostgreSQL pool database prepares the queries (nothing runs): a bad one is found with the
// server's message, a good one's columns decide whether its totals are numeric.
TEST_F(Check, PostgreSqlPoolQueriesArePrepared) {
  testing::PgTestServer server;
  std::string why;
  ASSERT_TRUE(server.Start(why)) << why;
  in_.options.db = "postgresql:" + server.ConnectionString();
  const std::string pool =
      "<DataPool><DS:GOOD>SELECT 1::integer AS n, 'x'::text AS t</DS><DS:BAD>SELECT * FROM nowhere</DS></DataPool>";
  std::vector<std::string> problems;
  for (const Finding& f : CheckOf(DocBuilder().Para(pool).Para("SUM(<#GOOD.N>) SUM(<#GOOD.T>)").Bytes()))
    if (f.kind == Finding::Kind::Problem) problems.push_back(f.message);
  // Two and not three: the total of GOOD.N draws no complaint because the prepared query reports
  // its column as an integer.
  ASSERT_EQ(problems.size(), 2u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("the query BAD does not prepare: relation \"nowhere\" does not exist"),
            std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("the total of GOOD.t is not computed: the field is not numeric"),
            std::string::npos) << problems[1];  // the server's own letter case
}

TEST_F(Check, HeadersOutsideTheRenderAreToldOnce) {
  in_.options.headerFooter = false;
  std::vector<Finding> problems;
  // The header has two unclosed tags and the footer one, yet the result is a single warning in
  // place of three errors.
  for (const Finding& f : CheckOf(DocBuilder().Para("x").Header("<#A <#B").Footer("<#C>").Bytes()))
    if (f.kind == Finding::Kind::Problem) problems.push_back(f);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].severity, Finding::Severity::Warning);
  EXPECT_NE(problems[0].message.find("--no-header-footer"), std::string::npos);
}

TEST_F(Check, JsonCarriesExactlyTheKeysWithNullsWhereNothingApplies) {
  Finding f;
  f.kind = Finding::Kind::Problem;
  f.severity = Finding::Severity::Error;
  f.message = "say \"x\"";
  f.story = "body";
  f.paragraph = 3;
  // Each triple is table, row, cell. The JSON splits them into three parallel lists with the
  // outermost table first, so {1,4,2} and {2,1,3} give tables 1 and 2, rows 4 and 1, cells 2 and
  // 3.
  f.cells = {{1, 4, 2}, {2, 1, 3}};
  EXPECT_EQ(FindingsJson({f}),
            "[\n{\"kind\":\"problem\",\"construct\":null,\"severity\":\"error\","
            "\"message\":\"say \\\"x\\\"\",\"dataset\":null,\"field\":null,\"story\":\"body\","
            "\"section\":null,\"paragraph\":3,\"table\":[1,2],\"row\":[4,1],\"cell\":[2,3],"
            "\"text\":null}\n]");
  EXPECT_EQ(FindingsJson({}), "[]");
  // The section was left unset, so the text passes over it, where the JSON writes null.
  EXPECT_EQ(PlaceText(f), "body, paragraph 3, table 1 row 4 cell 2, table 2 row 1 cell 3");
}

}  // namespace
}  // namespace kestrane
