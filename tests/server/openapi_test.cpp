// GET /openapi.json against the server's behaviour: the document served is the one in the tree,
// every operation it documents is called (with and without the token), and every answer has a
// documented status, media type and headers, its JSON body valid under the documented schema. The
// schemas are checked by a small JSON Schema subset that refuses any keyword it does not check.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "automation/doc_builder.h"
#include "kestrane/automation/services.h"
#include "server/serve_process.h"
#include "support/temp_dir.h"

namespace kestrane::server {
namespace {

using json = nlohmann::json;
using kestrane::testing::ServeProcess;
using kestrane::word::testing::DocBuilder;

// Checks value against schema (type, enum, required, properties, additionalProperties, items,
// minimum, $ref into the document); a fault goes to faults with its place.
class SchemaChecker {
 public:
  // Only a reference to the document is kept, so it has to outlive the checker; both tests hold it
  // in a local declared before the checker.
  explicit SchemaChecker(const json& document) : document_(document) {}

  // Faults of an earlier call are cleared first, so one checker can serve many answers. An empty
  // result means the value is valid. Places start at $, so a bad second element of member b is
  // reported at $.b[1].
  std::vector<std::string> Check(const json& value, const json& schema) {
    faults_.clear();
    Walk(value, schema, "$");
    return faults_;
  }

  // Follows references until a node has none, so a chain of them must end somewhere. Dropping the
  // leading # turns "#/components/schemas/N" into the JSON pointer "/components/schemas/N"; at()
  // throws if that leads nowhere. The target replaces the node, so keywords written beside $ref
  // are not looked at. It is public because the route test resolves whole response objects with it
  // too.
  const json& Resolve(const json& node) const {
    if (!node.contains("$ref")) return node;
    const std::string ref = node["$ref"];
    return Resolve(document_.at(json::json_pointer(ref.substr(1))));
  }

 private:
  // An integer must have been parsed as one: 1 passes, 1.0 does not, while "number" takes both. A
  // type name outside this list fails the running test directly, since it is the schema that is
  // wrong and not the value.
  static bool HasType(const json& v, const std::string& type) {
    if (type == "object") return v.is_object();
    if (type == "array") return v.is_array();
    if (type == "string") return v.is_string();
    if (type == "integer") return v.is_number_integer();
    if (type == "number") return v.is_number();
    if (type == "boolean") return v.is_boolean();
    if (type == "null") return v.is_null();
    ADD_FAILURE() << "unknown type " << type;
    return false;
  }

  // Recurses through value and schema together, with at growing into the place of the current
  // value. Only schemas that a value reaches are visited: the items of an empty array or the
  // schema of an absent member go unexamined, keywords included.
  void Walk(const json& v, const json& node, const std::string& at) {
    // To support another keyword, add its check below and its name here; the name alone would let
    // the constraint pass unenforced.
    static const std::set<std::string> kChecked{"type", "enum", "required", "properties", "additionalProperties",
                                                "items", "minimum", "$ref"};
    // These keywords are accepted without being checked against the value.
    static const std::set<std::string> kNotes{"description", "default", "contentMediaType", "contentSchema"};
    const json& schema = Resolve(node);
    for (const auto& [keyword, _] : schema.items())
      if (!kChecked.count(keyword) && !kNotes.count(keyword)) ADD_FAILURE() << at << ": keyword " << keyword << " is not checked";
    if (schema.contains("type")) {
      // A type may be one name or a list such as ["string","null"]; wrapping the single name lets
      // both go through the same test, where one match is enough.
      const json types = schema["type"].is_array() ? schema["type"] : json::array({schema["type"]});
      // A value of the wrong type ends the walk here, so it gives one fault and no string of
      // follow-ups: [] against an object schema is not also reported for its missing members.
      if (std::none_of(types.begin(), types.end(), [&](const json& t) { return HasType(v, t); }))
        return faults_.push_back(at + ": " + v.dump() + " is not of type " + schema["type"].dump());
    }
    if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), v) == schema["enum"].end())
      faults_.push_back(at + ": " + v.dump() + " is not one of " + schema["enum"].dump());
    // The bound itself is allowed: with a minimum of 0, 0 passes and -1 is a fault. Values that
    // are not numbers are left to the type check.
    if (schema.contains("minimum") && v.is_number() && v.get<double>() < schema["minimum"].get<double>())
      faults_.push_back(at + ": " + v.dump() + " is below the minimum");
    if (v.is_object()) {
      const json required = schema.value("required", json::array());
      for (const json& name : required)
        if (!v.contains(name.get<std::string>())) faults_.push_back(at + ": no member " + name.get<std::string>());
      const json properties = schema.value("properties", json::object());
      // The loop goes over the members the value has, so a documented member that is absent is a
      // fault only if required names it.
      for (const auto& [name, member] : v.items()) {
        const std::string place = at + "." + name;
        if (properties.contains(name)) {
          Walk(member, properties[name], place);
        } else if (schema.contains("additionalProperties")) {
          // False forbids members outside properties, and a schema here applies to each of them.
          // With true, or with the keyword absent, such a member is accepted unexamined.
          const json& more = schema["additionalProperties"];
          if (more.is_boolean() && !more.get<bool>()) faults_.push_back(place + ": not a documented member");
          if (more.is_object()) Walk(member, more, place);
        }
      }
    }
    if (v.is_array() && schema.contains("items"))
      for (std::size_t i = 0; i < v.size(); ++i) Walk(v[i], schema["items"], at + "[" + std::to_string(i) + "]");
  }

  const json& document_;
  std::vector<std::string> faults_;
};

// Each faulty value breaks one rule and must give exactly one fault, so a rule that misses and one
// that reports twice both show. For {"a":"1"} the type fault comes alone, because the walk stops
// before minimum.
TEST(SchemaChecker, FindsTheFaultsOfTheSubsetItChecks) {
  const json document = json::parse(R"({"components":{"schemas":{"N":{"type":"integer","minimum":0}}}})");
  const json schema = json::parse(R"({"type":"object","required":["a"],"additionalProperties":false,
      "properties":{"a":{"$ref":"#/components/schemas/N"},"b":{"type":"array","items":{"enum":["x","y"]}}}})");
  SchemaChecker checker(document);
  const struct {
    const char* value;
    std::size_t faults;
  } cases[] = {{R"({"a":1,"b":["x","y"]})", 0}, {R"({"b":[]})", 1},     {R"({"a":-1})", 1},
               {R"({"a":"1"})", 1},             {R"({"a":1,"c":0})", 1}, {R"({"a":1,"b":["z"]})", 1},
               {R"([])", 1}};
  for (const auto& c : cases) EXPECT_EQ(checker.Check(json::parse(c.value), schema).size(), c.faults) << c.value;
}

// The form is taken by value, so the caller's upload stays as it was for later calls. With no file
// name the new part is sent as a plain field.
httplib::MultipartFormDataItems With(httplib::MultipartFormDataItems form, const std::string& name,
                                     const std::string& value) {
  form.push_back({name, value, "", ""});
  return form;
}

class OpenApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before the letter is saved into it; the call that renders a stored
    // template asks for letter.docx by name.
    std::filesystem::create_directories(dir_.Path() / "templates");
    DocBuilder().Para("Dear <#NAME>").Save(dir_.File("templates/letter.docx"));
    ::chmod(dir_.Write("token", token_ + "\n").c_str(), 0600);
  }

  kestrane::testing::TempDir dir_;
  // The token file ends in a newline that the Authorization header does not carry, so the calls
  // with the token succeed only if the server drops it.
  const std::string token_ = "openapi-test-token";
};

// Independent calls come from a table, a job is then taken through its life in a fixed order, and
// the last loop compares the calls made with the document. A route added to openapi.json therefore
// fails this test until a call for it is added here.
TEST_F(OpenApi, EveryDocumentedRouteAnswersAsDocumented) {
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "1", "--templates", dir_.File("templates"),
                       "--token-file", dir_.File("token")});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(300));
  const httplib::Headers withToken{{"Authorization", "Bearer " + token_}};

  auto served = client.Get("/openapi.json", withToken);
  ASSERT_TRUE(served);
  ASSERT_EQ(served->status, 200);
  const json document = json::parse(served->body);
  std::ifstream file(std::string(KESTRANE_SOURCE_DIR) + "/src/server/openapi.json");
  // Parsed values are compared, so layout and the order of members do not matter.
  EXPECT_EQ(document, json::parse(file)) << "the server serves another description than the tree's";
  EXPECT_EQ(document["openapi"], "3.1.0");
  SchemaChecker checker(document);

  const std::string docx = DocBuilder().Para("Hello <#NAME>").Bytes();
  const httplib::MultipartFormDataItems upload{{"template", docx, "t.docx", ""}, {"params", R"({"NAME":"Ada"})", "", ""}};
  // Without LibreOffice the PDF render is expected to fail with 500, and that answer is held to
  // the document like the others.
  const std::string pdfStatus = word::LibreOfficeAvailable() ? "200" : "500";
  struct Call {
    const char* row;
    std::string method, path;
    httplib::MultipartFormDataItems form;
    bool token;
    // Kept as text because the document's responses are keyed by strings such as "200".
    std::string status;
  };
  const Call calls[] = {
      {"health, open", "get", "/health", {}, false, "200"},
      {"templates", "get", "/templates", {}, true, "200"},
      {"templates without the token", "get", "/templates", {}, false, "401"},
      {"metrics", "get", "/metrics", {}, true, "200"},
      {"metrics without the token", "get", "/metrics", {}, false, "401"},
      {"openapi without the token", "get", "/openapi.json", {}, false, "401"},
      {"render .docx", "post", "/render", upload, true, "200"},
      {"render stored as text", "post", "/render?format=txt", {{"template", "letter.docx", "", ""}}, true, "200"},
      {"render html", "post", "/render?format=html", upload, true, "200"},
      {"render pdf", "post", "/render?format=pdf", upload, true, pdfStatus},
      {"render with options", "post", "/render",
       {{"template", docx, "t.docx", ""}, {"options", R"({"headerFooter":true,"locale":"C"})", "", ""}}, true, "200"},
      {"render, bad params", "post", "/render", {{"template", docx, "t.docx", ""}, {"params", "[", "", ""}}, true, "400"},
      {"render, unknown format", "post", "/render?format=odt", upload, true, "400"},
      {"render without the token", "post", "/render", upload, false, "401"},
      {"check", "post", "/check",
       {{"template", DocBuilder().Table({{"<#TABLE:LINES>"}, {"SKU"}}).Para("<#NAME> <#IF").Bytes(), "t.docx", ""},
        {"data", R"({"LINES":[{"SKU":"A1"}]})", "", ""}},
       true, "200"},
      {"check, bad data", "post", "/check", {{"template", docx, "t.docx", ""}, {"data", "[", "", ""}}, true, "400"},
      {"check without the token", "post", "/check", upload, false, "401"},
  };
  std::set<std::string> called;
  // A job's path is documented with {id} in place of the job's id.
  const std::regex jobId("/jobs/[0-9a-z]+");
  std::string lastBody;
  // An ASSERT in this lambda leaves only the lambda, so the calls after it still run. lastBody is
  // set before the checks on the answer, so the job's URL can be read from it even when one of
  // them fails.
  auto call = [&](const Call& c) {
    SCOPED_TRACE(c.row);
    const httplib::Headers auth = c.token ? withToken : httplib::Headers{};
    // Whatever is neither get nor delete is sent as a POST, so a further method needs a branch of
    // its own.
    auto r = c.method == "get"      ? client.Get(c.path, auth)
             : c.method == "delete" ? client.Delete(c.path, auth)
                                    : client.Post(c.path, auth, c.form);
    ASSERT_TRUE(r) << "no answer";
    lastBody = r->body;
    // The query is cut off first, then the id replaced: "/jobs/ab12/report?x=1" becomes
    // "/jobs/{id}/report". "/jobs?format=txt" becomes "/jobs", which the pattern leaves alone as
    // no id follows.
    const std::string path = std::regex_replace(c.path.substr(0, c.path.find('?')), jobId, "/jobs/{id}");
    ASSERT_TRUE(document["paths"].contains(path)) << path << " is not documented";
    const json& operation = document["paths"][path][c.method];
    ASSERT_FALSE(operation.is_null()) << c.method << " " << path << " is not documented";
    // Recorded before the answer is judged, so a route with a wrong answer is not also reported as
    // never called.
    called.insert(c.method + " " + path);
    const std::string status = std::to_string(r->status);
    // This does not stop the call: an unexpected status that is documented still has its headers
    // and body checked.
    EXPECT_EQ(status, c.status) << r->body.substr(0, 300);
    ASSERT_TRUE(operation["responses"].contains(status)) << "status " << status << " is not documented";
    const json& response = checker.Resolve(operation["responses"][status]);
    const json headers = response.value("headers", json::object());
    for (const auto& [header, _] : headers.items())
      EXPECT_TRUE(r->has_header(header)) << "no " << header << " header";
    // The whole header value must be a key of the response's content, parameters such as charset
    // included.
    const std::string type = r->get_header_value("Content-Type");
    ASSERT_TRUE(response["content"].contains(type)) << "media type " << type << " is not documented";
    if (type == "application/json") {
      for (const std::string& fault : checker.Check(json::parse(r->body), response["content"][type]["schema"]))
        ADD_FAILURE() << fault << "\n" << r->body;
    }
  };
  for (const Call& c : calls) call(c);

  // A job through its states, and the faults of each of its routes.
  call({"job", "post", "/jobs?format=txt", upload, true, "202"});
  // Read at once, as the next call overwrites lastBody. If the answer has no url, the fallback
  // still maps to /jobs/{id}, and the calls below fail on their status.
  const std::string job = json::parse(lastBody).value("url", "/jobs/none");
  // The server was started without --callback-allow, so this URL is refused.
  call({"job, bad callback", "post", "/jobs", With(upload, "callback", "http://example.com/"), true, "400"});
  call({"job without the token", "post", "/jobs", upload, false, "401"});
  // Waiting for the job's end here is what lets the report call below expect 200.
  call({"job's state, done", "get", job + "?wait=30", {}, true, "200"});
  call({"job's state, bad wait", "get", job + "?wait=x", {}, true, "400"});
  call({"job's state without the token", "get", job, {}, false, "401"});
  call({"job's report", "get", job + "/report", {}, true, "200"});
  call({"job's report without the token", "get", job + "/report", {}, false, "401"});
  // The malformed params do not stop the job from being accepted with 202; the fault shows only
  // once it has run, as a report answered with 409.
  call({"failed job", "post", "/jobs", {{"template", docx, "t.docx", ""}, {"params", "[", "", ""}}, true, "202"});
  const std::string failed = json::parse(lastBody).value("url", "/jobs/none");
  call({"failed job's state", "get", failed + "?wait=30", {}, true, "200"});
  call({"failed job's report", "get", failed + "/report", {}, true, "409"});
  // Comes before the real cancel, which then shows by its 200 that the refused one left the job in
  // place. After that cancel the same URL must give 404 for the state, the report and a second
  // cancel.
  call({"cancel without the token", "delete", job, {}, false, "401"});
  call({"cancel", "delete", job, {}, true, "200"});
  call({"cancelled job's state", "get", job, {}, true, "404"});
  call({"cancelled job's report", "get", job + "/report", {}, true, "404"});
  call({"cancel again", "delete", job, {}, true, "404"});
  // Each key under a path is taken for a method, so a key shared by a path's operations, such as
  // parameters, would be reported here as never called.
  for (const auto& [path, item] : document["paths"].items())
    for (const auto& [method, _] : item.items())
      EXPECT_TRUE(called.count(method + " " + path)) << method << " " << path << " is documented but never called";
}

}  // namespace
}  // namespace kestrane::server
