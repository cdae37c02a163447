// Reading POST /render: what a good request turns into (arguments of the renderer), and the
// error each bad one gets, which must name the part and the place.
#include <gtest/gtest.h>

#include "kestrane/host/exception.h"
#include "server/render_request.h"
#include "util/tempfiles.h"

namespace kestrane::server {
namespace {

// The last member tells a plain field from an upload. For the template part that decides the
// meaning of the value: a field names a stored template, a file carries the document itself.
HttpPart Field(const std::string& name, const std::string& value) { return {name, "", "", value, false}; }
HttpPart File(const std::string& name, const std::string& fileName, const std::string& content) {
  return {name, fileName, "application/octet-stream", content, true};
}

// Builds the request as if already split into parts, so no server is needed. An empty format
// leaves the query parameter out altogether, which is how the default format gets tested.
HttpRequest Request(std::vector<HttpPart> parts, const std::string& format = "") {
  HttpRequest r;
  r.method = "POST";
  r.path = "/render";
  r.multipart = true;
  r.parts = std::move(parts);
  if (!format.empty()) r.query.emplace("format", format);
  return r;
}

TEST(RenderRequest, ReadsEveryPart) {
  RenderRequest r = ParseRenderRequest(Request(
      {File("template", "Invoice.DOCX", "PK..."), Field("params", R"({"NAME":"Ada","N":3,"OK":true,"NIL":null})"),
       Field("data", R"({"LINES":[{"ITEM":"tea","QTY":2,"PRICE":9.50}] ,"CUSTOMERS":"shop"})"),
       Field("master", R"({"LINES":"CUSTOMERS:CUSTOMER_ID=ID"})"),
       Field("options", R"({"headerFooter":false,"autoTables":false,"aggregation":true,"steps":["rs10_CustTagValues","rs70_OnTag"],"marks":["[","]"]})")},
      "pdf"));
  EXPECT_EQ(r.format, "pdf");
  EXPECT_TRUE(r.templateUploaded);
  // The extension is lowered from "Invoice.DOCX", while the label keeps the client's spelling.
  EXPECT_EQ(r.templateExtension, "docx");
  EXPECT_EQ(r.templateLabel, "Invoice.DOCX");
  // In the order written; records handed on as written (9.50 stays 9.50).
  const std::vector<Param> params{{"NAME", "Ada"}, {"N", "3"}, {"OK", "true"}, {"NIL", ""}};
  // Values of every JSON type arrive as text: 3 as "3", true as "true" and null as an empty
  // string.
  EXPECT_EQ(r.params, params);
  // Stops the test on a wrong count, since the lines below index both entries.
  ASSERT_EQ(r.data.size(), 2u);
  EXPECT_EQ(r.data[0].name, "LINES");
  // The records are the array's own text from bracket to bracket; the space before the comma in
  // the request is not part of them.
  EXPECT_EQ(r.data[0].records, R"([{"ITEM":"tea","QTY":2,"PRICE":9.50}])");
  EXPECT_EQ(r.data[1].name, "CUSTOMERS");
  // A string in place of an array is kept as the dataset's source and not as records.
  EXPECT_EQ(r.data[1].source, "shop");
  const std::vector<MasterLink> masters{{"LINES", "CUSTOMERS:CUSTOMER_ID=ID"}};
  EXPECT_EQ(r.masters, masters);
  EXPECT_FALSE(r.options.headerFooter);
  EXPECT_FALSE(r.options.autoTables);
  EXPECT_TRUE(r.options.aggregation);
  EXPECT_TRUE(r.options.textTables);  // every story by default
  // The two entries of marks become prefix and postfix, in that order.
  EXPECT_EQ(r.options.prefix, "[");
  EXPECT_EQ(r.options.postfix, "]");
  // The array of step names is handed on as one string joined with commas.
  EXPECT_EQ(r.options.steps, "rs10_CustTagValues,rs70_OnTag");
}

// In link the key is the field shown and the value the field holding its URL. Both are of dataset
// L here, as a link across datasets is refused in the table of bad requests.
TEST(RenderRequest, ValueDeclarations) {
  RenderRequest r = ParseRenderRequest(Request(
      {File("template", "t.docx", "PK"),
       Field("options", R"({"html":["V","L.DESC"],"markdown":["NOTES"],"link":{"L.NAME":"L.URL"},"mergeEqual":["L.GRP"]})")}));
  EXPECT_EQ(r.options.html, (std::vector<std::string>{"V", "L.DESC"}));
  EXPECT_EQ(r.options.markdown, std::vector<std::string>{"NOTES"});
  EXPECT_EQ(r.options.links, (std::vector<Link>{{"L.NAME", "L.URL"}}));
  EXPECT_EQ(r.options.mergeEqual, std::vector<std::string>{"L.GRP"});
}

// A template part without a file name is only a name to look up, so nothing counts as uploaded,
// and with no format in the query the result is docx.
TEST(RenderRequest, StoredTemplateByName) {
  RenderRequest r = ParseRenderRequest(Request({Field("template", "invoice.docx")}));
  EXPECT_FALSE(r.templateUploaded);
  EXPECT_EQ(r.templateName, "invoice.docx");
  EXPECT_EQ(r.format, "docx");
  // The client's file name never becomes a path: only a known extension is kept.
  EXPECT_EQ(ParseRenderRequest(Request({File("template", "../../x.sh", "PK")})).templateExtension, "docx");
}

TEST(RenderRequest, BadRequestsNameWhatAndWhere) {
  // A valid template for the cases about other parts, so that the error they get can only come
  // from the part under test.
  const HttpPart tpl = File("template", "t.docx", "PK");
  // An empty format means the parameter is not sent. Lines and columns in messages count from 1,
  // so in {"A": } the closing brace is column 7; records count from 0, so data.D[1] is the second
  // one. The last case pairs "V" with "v": tag names that differ only in case are the same tag.
  struct Case {
    const char* name;
    std::vector<HttpPart> parts;
    std::string format, message;
  } cases[] = {
      {"no template", {Field("params", "{}")}, "", "template: missing"},
      {"empty upload", {File("template", "t.docx", "")}, "", "template: the uploaded file is empty"},
      {"parent folder", {Field("template", "../secret.docx")}, "", "template: not the name of a stored template"},
      {"absolute path", {Field("template", "/etc/passwd")}, "", "template: not the name of a stored template"},
      {"sub folder", {Field("template", "a/b.docx")}, "", "template: not the name of a stored template"},
      {"hidden", {Field("template", ".secret")}, "", "template: not the name of a stored template"},
      {"format", {tpl}, "exe", "format: unknown format 'exe'"},
      {"malformed params", {tpl, Field("params", "{\"A\": }")}, "", "params: line 1, column 7: expected a value"},
      {"number out of range", {tpl, Field("params", R"({"A": 1e400})")}, "", "params.A: a number is too large"},
      {"params not an object", {tpl, Field("params", "[1]")}, "", "params: expected a JSON object"},
      {"nested param", {tpl, Field("params", R"({"A":{"B":1}})")}, "", "params.A: expected a string"},
      {"option-like name", {tpl, Field("params", R"({"-o":"x"})")}, "", "params: bad tag name '-o'"},
      {"name with =", {tpl, Field("params", R"({"A=B":"x"})")}, "", "params: bad tag name 'A=B'"},
      {"dataset name", {tpl, Field("data", R"({"../x":[]})")}, "", "data: bad dataset name '../x'"},
      {"records not an array", {tpl, Field("data", R"({"D":5})")}, "", "data.D: expected an array of records"},
      {"record not an object", {tpl, Field("data", R"({"D":[{"A":1},7]})")}, "", "data.D[1]: a record must be"},
      {"unknown option", {tpl, Field("options", R"({"runMacro":true})")}, "", "options.runMacro: unknown option"},
      {"option type", {tpl, Field("options", R"({"headerFooter":"yes"})")}, "", "options.headerFooter: expected true"},
      {"option-like mark", {tpl, Field("options", R"({"marks":["--force",">"]})")}, "", "options.marks: a mark may not"},
      {"steps", {tpl, Field("options", R"({"steps":"a;rm"})")}, "", "options.steps: expected step names"},
      {"link not an object", {tpl, Field("options", R"({"link":["L.A"]})")}, "", "options.link: expected an object"},
      {"link across datasets", {tpl, Field("options", R"({"link":{"L.A":"M.URL"}})")}, "",
       "options: --link: the URL field is not of the same dataset"},
      {"mergeEqual of no dataset", {tpl, Field("options", R"({"mergeEqual":["GRP"]})")}, "",
       "options: --merge-equal: not DS.FIELD"},
      {"html and markdown at once", {tpl, Field("options", R"({"html":["V"],"markdown":["v"]})")}, "",
       "options: --html: also declared --markdown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Returning normally is the failure here. An exception of a type other than Exception is not
      // caught below, so it fails the test and the remaining cases do not run.
      ParseRenderRequest(Request(c.parts, c.format));
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      // Searching back from position 0 can match only at the start, so this asks whether the
      // message begins with the expected text. The part and place must come first, while the table
      // may leave off the rest of the wording.
      EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
    }
  }
}

}  // namespace
}  // namespace kestrane::server

namespace kestrane::server {
namespace {

// Answers name the request's own parts, never the server's temporary files.
TEST(RenderRequest, TemporaryPathsLeaveMessages) {
  // Built on the temporary folder of the machine running the test, so that the paths in the cases
  // are ones DropTempPaths has to recognise.
  const std::string tmp = GetTempDir() + "kestrane-Ab12Cd/";
  // A path that opens the message goes together with its colon and space. Elsewhere "a temporary
  // file" takes its place, up to the colon or quote that ends it, so conv/report.pdf leaves no
  // trace of its subfolder. A message without such a path stays as it is.
  const struct {
    std::string message, shown;
  } cases[] = {
      {tmp + "kestrane_93.doc: not a document", "not a document"},
      {"Cannot write " + tmp + "conv/report.pdf: No space left on device",
       "Cannot write a temporary file: No space left on device"},
      {"failed in '" + tmp + "x.odt'", "failed in 'a temporary file'"},
      {"nothing of ours", "nothing of ours"},
  };
  for (const auto& c : cases) {
    // DropTempPaths edits its argument in place, so it gets a copy and the original remains for
    // the failure text.
    std::string message = c.message;
    DropTempPaths(message);
    EXPECT_EQ(message, c.shown) << c.message;
  }
}

}  // namespace
}  // namespace kestrane::server
