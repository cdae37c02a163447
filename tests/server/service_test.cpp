// The report service as its clients see it: a `kestrane serve` process on a free loopback port,
// asked over HTTP. Reports come back in the format asked for; every fault (a broken template,
// malformed JSON, an upload over the limit, a path in a template name, a client that leaves
// before its answer, a killed converter) gets its JSON error or costs its own request only, and
// the service goes on answering.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/doc_builder.h"
#include "automation/formats/external.h"
#include "automation/formats/process.h"
#include "kestrane/automation/word.h"
#include "kestrane/data/sqlite.h"

// POSIX leaves it to the program to declare this variable; StartServer copies the test's own
// environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrane::word::testing::DocBuilder;

// An unset and an empty KESTRANE_CLI are treated alike: both fall back to the program in the build
// folder.
std::string CliPath() {
  const char* cli = std::getenv("KESTRANE_CLI");
  return cli && *cli ? cli : std::string(KESTRANE_BINARY_DIR) + "/kestrane";
}

// Starts `kestrane serve` on a free loopback port with these options; pid and port come back.
// Starts the server with these options (and these NAME=VALUE variables besides the environment).
void StartServer(const std::vector<std::string>& options, pid_t& pid, int& port,
                 const std::vector<std::string>& variables = {}) {
  // The child's standard output goes into this pipe, the only way to learn the port: listening on
  // port 0 lets the system choose a free one.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args{CliPath(), "serve", "--listen", "127.0.0.1:0"};
  args.insert(args.end(), options.begin(), options.end());
  // These pointers lead into the strings of args, so args must not change between here and the
  // spawn. posix_spawn needs the null pointer at the end to know where the list stops.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The test's variables go in front of the inherited ones, so a lookup that scans from the front
  // finds the given TMPDIR before one already in the environment.
  std::vector<std::string> env = variables;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn returns the error number itself and 0 for success. A failed assertion in this
  // helper returns from the helper alone, not from the test that called it, which is why callers
  // check pid afterwards.
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end has to be closed by now: with it open, a child that ended without
  // printing would never give end of file, and fgets would wait forever.
  FILE* lines = ::fdopen(out[0], "r");
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr) << "the service printed no address";
  std::fclose(lines);
  const std::string text = line;
  const std::size_t colon = text.rfind(':');
  // Checked before the port is read, because with no colon in the text the substring would start
  // at the wrong place. For a line ending in ":40123" the last colon precedes the port, and stoi
  // stops at the newline.
  ASSERT_EQ(text.rfind("kestrane: serving on http://127.0.0.1:", 0), 0u) << text;
  port = std::stoi(text.substr(colon + 1));
}

// One server, one folder and one port serve all tests of this suite. Tests must therefore leave
// the stored templates and the pool database as they found them.
class Service : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);  // a refused upload closes the connection the client writes to
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    dir_ = new fs::path(fs::temp_directory_path() / ("kestrane-serve-test-" + std::to_string(::getpid())));
    fs::create_directories(*dir_ / "templates");
    DocBuilder().Para("Dear <#NAME>, you owe <#AMOUNT>.").Save((*dir_ / "templates" / "letter.docx").string());
    // A plain text template beside the .docx one; the list of templates is later compared exactly,
    // so a file added here changes that expectation.
    std::ofstream(*dir_ / "templates" / "notes.txt") << "Hello <#NAME>\n";
    // Lies one level above the templates folder. It really exists, so a request for ../secret.docx
    // has to be refused for its name and not because nothing is found.
    std::ofstream(*dir_ / "secret.docx") << "not for clients";
    std::ofstream(*dir_ / "shop.json") << R"([{"ITEM":"kettle","PRICE":30}])";
    {
      // The inner block destroys this query before the server starts, so the writing side is gone
      // when the server is given the same database. Read-only mode is switched off because the
      // statements create and fill a table.
      kestrane::TSQLiteQuery setup;
      setup.SetDatabaseName((*dir_ / "pool.db").string());
      setup.SetReadOnly(false);
      setup.SetSQL("CREATE TABLE stock (item TEXT, qty INTEGER); INSERT INTO stock VALUES ('kettle', 3);");
      setup.ExecSQL();
    }

    // The request limit is in megabytes and is kept at 1 so that a small upload can exceed it. The
    // name shop is what requests use to reach the JSON file without knowing its path.
    StartServer({"--templates", (*dir_ / "templates").string(), "--workers", "2", "--max-request", "1", "--data",
                 "shop=json:" + (*dir_ / "shop.json").string(), "--pool-db",
                 "sqlite:" + (*dir_ / "pool.db").string()},
                pid_, port_);
  }

  static void TearDownTestSuite() {
    // pid_ stays 0 if no server was started, and kill with 0 would signal the whole process group,
    // the test included.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting makes sure the server has ended, and is reaped, before its folder is deleted.
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    // With an error code remove_all reports trouble instead of throwing, so a file that cannot be
    // deleted does not fail the suite.
    std::error_code ec;
    if (dir_) fs::remove_all(*dir_, ec);
    delete dir_;
  }

  // Each call gives a new client, so a connection the server closed in one request cannot affect
  // the next. The long read timeout keeps a slow PDF from looking like a missing answer.
  static httplib::Client Client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(std::chrono::seconds(300));
    return c;
  }

  // The result is false when no HTTP answer arrived at all, so callers test it before they look at
  // status or body.
  static httplib::Result Render(const httplib::MultipartFormDataItems& items, const std::string& format = "") {
    return Client().Post(format.empty() ? "/render" : "/render?format=" + format, items);
  }

  // The order here is name, content, file name, content type: the bytes come second, before the
  // file name.
  static httplib::MultipartFormData Upload(const std::string& bytes, const std::string& name = "t.docx") {
    return {"template", bytes, name, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
  }

  // The empty file name is what makes this a form field and not an upload.
  static httplib::MultipartFormData Field(const std::string& name, const std::string& value) {
    return {name, value, "", ""};
  }

  // The main text of a .docx the service answered.
  static std::string DocxText(const std::string& bytes) {
    // Every call overwrites the same file. The stream is a temporary that is closed at the end of
    // its statement, so the bytes are on disk before the document is opened.
    const fs::path file = *dir_ / "answer.docx";
    std::ofstream(file, std::ios::binary) << bytes;
    kestrane::word::Application app = kestrane::word::CreateOleObject("Word.Application");
    std::string text = app.Documents().Add(file.string()).Content().Text();
    app.Quit(0);
    return text;
  }

  // The assertion ends this helper only; the test that called it goes on with its next step.
  static void ExpectServing() {
    auto health = Client().Get("/health");
    ASSERT_TRUE(health) << "the service stopped answering";
    EXPECT_EQ(health->status, 200);
    EXPECT_NE(health->body.find("\"status\":\"ok\""), std::string::npos) << health->body;
  }

  // The body must begin with the error key, while part may stand anywhere in it. Callers pass the
  // most telling piece, such as a file name or a line and column.
  static void ExpectError(const httplib::Result& r, int status, const std::string& part) {
    ASSERT_TRUE(r) << "no answer";
    EXPECT_EQ(r->status, status) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(r->body.rfind("{\"error\":", 0), 0u) << r->body;
    EXPECT_NE(r->body.find(part), std::string::npos) << r->body;
    // Nothing of the server's own files: neither a request's work folder nor the renderer's copies.
    EXPECT_EQ(r->body.find("/request-"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("/kestrane_"), std::string::npos) << r->body;
  }

  // Set once by SetUpTestSuite and shared by the static helpers; a pointer, so that the path is
  // created and deleted with the suite.
  static inline fs::path* dir_ = nullptr;
  static inline pid_t pid_ = 0;
  static inline int port_ = 0;
};

TEST_F(Service, RendersUploadedAndStoredTemplates) {
  auto uploaded = Render({Upload(DocBuilder().Para("Invoice for <#NAME>").Bytes()), Field("params", R"({"NAME":"Ada"})")});
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200) << uploaded->body;
  EXPECT_EQ(uploaded->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // The text ends in a carriage return because that is how the document's text marks the end of a
  // paragraph.
  EXPECT_EQ(DocxText(uploaded->body), "Invoice for Ada\r");

  // AMOUNT is sent as a JSON number and must appear in the text as it was written, 12.5.
  auto stored = Render({Field("template", "letter.docx"), Field("params", R"({"NAME":"Bob","AMOUNT":12.5})")}, "txt");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 200) << stored->body;
  EXPECT_EQ(stored->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_NE(stored->body.find("Dear Bob, you owe 12.5."), std::string::npos) << stored->body;

  // The format is independent of the template's type: here a text file is answered as HTML.
  auto html = Render({Field("template", "notes.txt"), Field("params", R"({"NAME":"Cy"})")}, "html");
  ASSERT_TRUE(html);
  ASSERT_EQ(html->status, 200) << html->body;
  EXPECT_NE(html->body.find("Hello Cy"), std::string::npos);

  auto list = Client().Get("/templates");
  ASSERT_TRUE(list);
  // The exact comparison fixes the order of the names and shows that secret.docx, outside the
  // folder, is not listed.
  EXPECT_EQ(list->body, "{\"templates\":[\"letter.docx\",\"notes.txt\"]}\n");
}

TEST_F(Service, DatasetsFromTheRequestAndFromTheServer) {
  // No block repeats this paragraph, so its tags read the first record: of the two LINES, tea x 2
  // is expected. STOCK is the template's own name for the server's source shop, chosen by the
  // request's data part.
  const std::string doc = DocBuilder().Para("<#LINES.ITEM> x <#LINES.QTY>; <#STOCK.ITEM> at <#STOCK.PRICE>").Bytes();
  auto r = Render({Upload(doc), Field("data", R"({"LINES":[{"ITEM":"tea","QTY":2},{"ITEM":"cups","QTY":6}],"STOCK":"shop"})")},
                  "txt");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("tea x 2; kettle at 30"), std::string::npos) << r->body;
}

// Nested records and a named join reach the worker's render.
TEST_F(Service, NestedRecordsAndNamedJoins) {
  const std::string doc =
      DocBuilder()
          .Para("<#REPEAT:C><#C.NAME> <#C.ADDRESS.CITY>: <#REPEAT:C.ORDERS><#C.ORDERS.NO> <#/REPEAT:C.ORDERS>"
                "<#REPEAT:P><#P.SUM> <#/REPEAT:P>|<#/REPEAT:C>")
          .Bytes();
  auto r = Render({Upload(doc),
                   Field("data", R"({"C":[{"ID":1,"NAME":"Ann","ADDRESS":{"CITY":"Bath"},"ORDERS":[{"NO":7},{"NO":8}]},
                                          {"ID":2,"NAME":"Bo","ORDERS":[]}],
                                     "P":[{"ID":9,"CUSTOMER":2,"SUM":5},{"ID":10,"CUSTOMER":1,"SUM":6}]})"),
                   Field("master", R"({"P":"C:CUSTOMER=ID"})")},
                  "txt");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("Ann Bath: 7 8 6 |Bo : 5 |"), std::string::npos) << r->body;
}

// The options' declarations reach the worker's render: an HTML value and a link from data.
TEST_F(Service, DeclaredValuesReachTheReport) {
  const std::string doc = DocBuilder().Para("<#V> <#L.NAME>").Bytes();
  auto r = Render({Upload(doc), Field("params", R"({"V":"<b>bold</b>"})"),
                   Field("data", R"({"L":[{"NAME":"site","URL":"https://a.example"}]})"),
                   Field("options", R"({"html":["V"],"link":{"L.NAME":"L.URL"}})")});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // The plain text shows only that the b tags were not printed literally; whether they became bold
  // takes a look into the package below.
  EXPECT_EQ(DocxText(r->body), "bold site\r");
  kestrane::word::Package p = kestrane::word::Package::FromBytes(r->body, "answer");
  const std::string xml = p.Read("word/document.xml");
  EXPECT_NE(xml.find("<w:b w:val=\"1\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:hyperlink "), std::string::npos) << xml;
  // In a .docx the hyperlink element holds just an id, and the address itself stands in the
  // relationships part, so both are checked.
  EXPECT_NE(p.Read("word/_rels/document.xml.rels").find("https://a.example"), std::string::npos);
}

TEST_F(Service, CheckAnswersTheFindingsOfTheTemplateAndData) {
  // One fault of each kind: a misspelt field, a tag that is never closed and a query on a column
  // the pool table lacks. STOCK.ITEM is correct and serves as the counterexample.
  const std::string doc = DocBuilder()
                              .Para("<#LINES.ITEMM> <#STOCK.ITEM> <#NAME")
                              .Para("<DataPool><DS:S>SELECT missing_col FROM stock</DS></DataPool>")
                              .Bytes();
  auto r = Client().Post("/check", httplib::MultipartFormDataItems{
                                       Upload(doc), Field("data", R"({"LINES":[{"ITEM":"tea"}],"STOCK":"shop"})")});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  for (const char* problem : {"\"message\":\"the dataset LINES has no field ITEMM (nearest: ITEM)\"",
                              "\"message\":\"a tag start with no end before the end of the paragraph\"",
                              "\"message\":\"the query S does not prepare: no such column: missing_col\""})
    EXPECT_NE(r->body.find(problem), std::string::npos) << problem << "\n" << r->body;
  // The shop file has an ITEM field, so a finding here would mean that the fields of a server-side
  // source were not looked up.
  EXPECT_EQ(r->body.find("STOCK has no field"), std::string::npos) << r->body;

  // A check needs no values: the answer for a stored template lists the fields it uses, AMOUNT
  // among them.
  auto stored = Client().Post("/check", httplib::MultipartFormDataItems{Field("template", "letter.docx")});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_NE(stored->body.find("\"field\":\"AMOUNT\""), std::string::npos) << stored->body;
  ExpectError(Client().Post("/check", httplib::MultipartFormDataItems{Field("template", "../secret.docx")}), 400,
              "template");
}

// A check runs in a worker like a render, and its answer is bounded however many constructs the
// template holds: one last warning counts what is left out.
TEST_F(Service, CheckAnswersAreBounded) {
  DocBuilder builder;
  for (int i = 0; i < 1500; ++i) builder.Para("<#T" + std::to_string(i) + ">");
  auto r = Client().Post("/check", httplib::MultipartFormDataItems{Upload(builder.Bytes())});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body.substr(0, 300);
  std::size_t findings = 0;
  for (std::size_t at = r->body.find("{\"kind\""); at != std::string::npos; at = r->body.find("{\"kind\"", at + 1))
    ++findings;
  EXPECT_EQ(findings, 1001u);
  EXPECT_NE(r->body.find("more findings are not shown"), std::string::npos);
  ExpectServing();
}

TEST_F(Service, PoolQueriesRunReadOnlyOnThePoolDatabase) {
  // The template mixes a harmless SELECT with a DELETE. The render still has to answer 200 with
  // the selected row, so the DELETE may neither take effect nor fail the report.
  const std::string doc = DocBuilder()
                              .Para("<DataPool><DS:S>SELECT item, qty FROM stock</DS>"
                                    "<EXEC>DELETE FROM stock</EXEC></DataPool>")
                              .Para("<#S.ITEM>: <#S.QTY>")
                              .Bytes();
  auto r = Render({Upload(doc)}, "txt");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("kettle: 3"), std::string::npos) << r->body;
  // The row is counted in the database file directly, because the answer could look right even if
  // the row had been deleted after the SELECT.
  kestrane::TSQLiteQuery left;
  left.SetDatabaseName((*dir_ / "pool.db").string());
  left.SetSQL("SELECT count(*) FROM stock");
  left.Open();
  EXPECT_EQ(left.Fields(0)->AsString(), "1") << "a client's template changed the database";
}

TEST_F(Service, FaultsAnswerErrorsAndTheServiceGoesOn) {
  // A template cut short: a package whose entries are not there.
  std::string broken = DocBuilder().Para("x").Bytes();
  // A zip file keeps its directory at the end, so cutting off the second half removes the list of
  // entries.
  broken.resize(broken.size() / 2);
  ExpectError(Render({Upload(broken, "broken.docx")}), 400, "broken.docx");
  ExpectServing();
  // The comma after "Ada" is character 15 of the text, and the brace at 16 stands where another
  // key should begin.
  ExpectError(Render({Upload(DocBuilder().Para("x").Bytes()), Field("params", "{\"NAME\": \"Ada\",}")}), 400,
              "params: line 1, column 16: expected a key in double quotes");
  ExpectError(Render({Field("template", "../secret.docx")}), 400, "template: not the name of a stored template");
  // The absolute path of a file that exists: the request must be turned down although the server
  // could open it.
  ExpectError(Render({Field("template", (*dir_ / "secret.docx").string())}), 400, "template:");
  // A well-formed name with no file behind it gets a message of its own, different from that for a
  // name that is not allowed.
  ExpectError(Render({Field("template", "missing.docx")}), 400, "template: no stored template named missing.docx");
  ExpectError(Render({Upload(DocBuilder().Para("x").Bytes()), Field("data", R"({"D":"nosuch"})")}), 400,
              "data.D: no data source named nosuch");
  ExpectError(Client().Get("/nowhere"), 404, "/nowhere");

  // Over the limit of 1 MB: refused on its headers, without the service reading it; a client that
  // goes on sending may find the connection closed before it reads the answer.
  if (auto tooLarge = Render({Upload(std::string(3u << 20, 'x'))})) ExpectError(tooLarge, 413, "larger than");
  // Runs whether or not the 413 could be read; the upload of 3 MB must not have harmed the service
  // either way.
  ExpectServing();
}

TEST_F(Service, ClientsLeavingBeforeTheirAnswerCostNothing) {
  const std::string doc = DocBuilder().Para(std::string(20000, 'a') + " <#NAME>").Bytes();
  const std::string boundary = "kestraneboundary";
  // The request is written out by hand because the HTTP client would wait for its answer, and this
  // test has to hang up before one comes.
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"template\"; filename=\"t.docx\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           doc + "\r\n--" + boundary + "--\r\n";
  // Content-Length states the full body in both rounds, so after half a request the server is
  // still expecting bytes that never arrive.
  const std::string request = "POST /render?format=txt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "multipart/form-data; boundary=" + boundary +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // First the whole request is sent and the answer abandoned, then the connection is dropped in
  // the middle of the upload.
  for (bool halfSent : {false, true}) {
    SCOPED_TRACE(halfSent ? "left while sending" : "left while the report was made");
    // Four clients are twice the two workers of this server, so a worker lost to each one that
    // left would soon leave none.
    for (int i = 0; i < 4; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      const std::size_t n = halfSent ? request.size() / 2 : request.size();
      // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE. The
      // whole piece has to go out in one call for the round to test what it says.
      ASSERT_EQ(::send(s, request.data(), n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
      ::close(s);
    }
    ExpectServing();
  }
  // The renders of the clients that left finish in the background; the next one is answered.
  auto again = Render({Upload(doc), Field("params", R"({"NAME":"Di"})")}, "txt");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
}

TEST_F(Service, PdfFromTheResidentConverterSurvivesItsDeath) {
  // Without LibreOffice the test is not skipped: the request must then fail with an error that
  // names the missing program.
  if (!kestrane::word::LibreOfficeAvailable()) {
    ExpectError(Render({Upload(DocBuilder().Para("x").Bytes())}, "pdf"), 500, "LibreOffice");
    return;
  }
  const std::string doc = DocBuilder().Para("Paid by <#NAME>").Bytes();
  auto pdf = Render({Upload(doc), Field("params", R"({"NAME":"Ada"})")}, "pdf");
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->status, 200) << pdf->body;
  EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
  // A PDF file begins with this signature; the text inside is checked further down if the tool for
  // it is installed.
  EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
  const fs::path file = *dir_ / "answer.pdf";
  std::ofstream(file, std::ios::binary) << pdf->body;
  if (kestrane::word::ProgramAvailable("pdftotext")) {
    // The dash makes pdftotext write to standard output, where the test can search it.
    auto text = kestrane::word::RunProgram({"pdftotext", file.string(), "-"}, std::chrono::seconds(60));
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.output.find("Paid by Ada"), std::string::npos) << text.output;
  }

  // Kill the converter: the next PDF starts a new one.
  auto health = Client().Get("/health");
  ASSERT_TRUE(health);
  const std::size_t at = health->body.find("\"converterPid\":");
  ASSERT_NE(at, std::string::npos) << health->body;
  // The key with its quotes and colon is 15 characters long, so the number starts there; stoi
  // stops at the first character after the digits.
  const int converter = std::stoi(health->body.substr(at + 15));
  // Must hold before the kill: 0 or a negative number would signal a group of processes instead of
  // the converter.
  ASSERT_GT(converter, 0) << health->body;
  ASSERT_EQ(::kill(converter, SIGKILL), 0);
  ExpectServing();
  // Sent once, without a retry: the first request after the kill must itself get a PDF.
  auto again = Render({Upload(doc), Field("params", R"({"NAME":"Bo"})")}, "pdf");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(again->body.rfind("%PDF-", 0), 0u);
}

// The request's PDF options reach the export: PDF/A identified in the XMP, a PDF tagged unless
// asked otherwise; a level PDF/A does not have is the client's fault. The server keeps half the
// cores' converters, each listed at /health.
TEST_F(Service, PdfOptionsOfTheRequestReachThePdf) {
  auto health = Client().Get("/health");
  ASSERT_TRUE(health);
  const std::size_t list = health->body.find("\"converterPids\":[");
  ASSERT_NE(list, std::string::npos) << health->body;
  const std::string pids = health->body.substr(list, health->body.find(']', list) - list);
  const long expected = std::max(1u, std::thread::hardware_concurrency() / 2);
  EXPECT_EQ(std::count(pids.begin(), pids.end(), ',') + 1, expected) << health->body;
  const std::string doc = DocBuilder().Para("Paid by <#NAME>").Bytes();
  ExpectError(Render({Upload(doc), Field("options", R"({"pdf":{"pdf_a":"4b"}})")}, "pdf"), 400, "options.pdf.pdf_a");
  ExpectError(Render({Upload(doc), Field("options", R"({"pdf":{"archive":true}})")}, "pdf"), 400, "options.pdf.archive");
  if (!kestrane::word::LibreOfficeAvailable() || !kestrane::word::ProgramAvailable("pdfinfo")) return;
  const struct {
    const char* options;
    const char* tagged;
    const char* part;  // "" for none
  } cases[] = {
      {R"({})", "Tagged:          yes", ""},
      {R"({"pdf":{"tagged":false}})", "Tagged:          no", ""},
      {R"({"pdf":{"pdf_a":"2b","tagged":true}})", "Tagged:          yes", "<pdfaid:part>2</pdfaid:part>"},
      {R"({"pdf":{"pdf_a":null}})", "Tagged:          yes", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto pdf = Render({Upload(doc), Field("params", R"({"NAME":"Ada"})"), Field("options", c.options)}, "pdf");
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->status, 200) << pdf->body;
    const fs::path file = *dir_ / "options.pdf";
    std::ofstream(file, std::ios::binary) << pdf->body;
    const auto info = kestrane::word::RunProgram({"pdfinfo", file.string()}, std::chrono::seconds(60));
    EXPECT_NE(info.output.find(c.tagged), std::string::npos) << info.output;
    const auto meta = kestrane::word::RunProgram({"pdfinfo", "-meta", file.string()}, std::chrono::seconds(60));
    if (*c.part)
      EXPECT_NE(meta.output.find(c.part), std::string::npos) << meta.output;
    else
      EXPECT_EQ(meta.output.find("pdfaid:part"), std::string::npos) << meta.output;
  }
}

// A render past --timeout is stopped and answered at once with the JSON error; its worker is
// replaced, so the requests after it are served as usual. The stopped worker's files go too.
TEST(ServiceTimeout, ARenderPastTheLimitIsStoppedAndTheNextAreServed) {
  const fs::path tmp = fs::temp_directory_path() / ("kestrane-render-timeout-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, since the test ends by
  // expecting an empty folder.
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  // Stays at -1 if StartServer gives up early, so that the check below ends the test.
  pid_t pid = -1;
  int port = 0;
  // A single worker means that later requests can only be served by its replacement. TMPDIR sends
  // the server's temporary files to the folder inspected at the end.
  StartServer({"--workers", "1", "--timeout", "2"}, pid, port, {"TMPDIR=" + tmp.string()});
  ASSERT_GT(pid, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  // Every record of a repeated block is a sub-report of its own: 300,000 of them take far longer.
  std::string records = "[";
  // Comes to about 3.8 MB of JSON, more than the Service suite allows; this server is started
  // without --max-request.
  for (int i = 0; i < 300000; ++i) records += std::string(i ? "," : "") + "{\"N\":" + std::to_string(i) + "}";
  records += "]";
  const httplib::MultipartFormDataItems slow{
      {"template", DocBuilder().Para("<#REPEAT:R>Line <#R.N>").Para("<#/REPEAT:R>end").Bytes(), "slow.docx", ""},
      {"data", "{\"R\":" + records + "}", "", ""}};
  // The time includes sending and reading the records, which is why the bound below allows 5
  // seconds for a limit of 2.
  const auto start = std::chrono::steady_clock::now();
  auto stopped = client.Post("/render", slow);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 500);
  EXPECT_NE(stopped->body.find("slow.docx: the render took longer than 2 s and was stopped"), std::string::npos)
      << stopped->body;
  EXPECT_LT(seconds, 5.0) << "the answer came long after the limit";
  int served = 0;
  // Each request carries its own number and looks for it in the answer, so an answer meant for
  // another request does not count.
  for (int i = 0; i < 100; ++i) {
    auto r = client.Post("/render?format=txt", httplib::MultipartFormDataItems{
                                                   {"template", DocBuilder().Para("Hi <#N>").Bytes(), "t.docx", ""},
                                                   {"params", "{\"N\":" + std::to_string(i) + "}", "", ""}});
    if (r && r->status == 200 && r->body.find("Hi " + std::to_string(i)) != std::string::npos) ++served;
  }
  EXPECT_EQ(served, 100);
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  // The stopped render cost one restart; the hundred ordinary ones after it must not have added to
  // the count.
  EXPECT_NE(health->body.find("\"workerRestarts\":1"), std::string::npos) << health->body;
  ::kill(pid, SIGTERM);
  // The folder is read only after the server has ended, as it may still be removing files until
  // then.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Collects the names instead of counting, so that a failure shows which files stayed behind.
  std::string left;
  for (const auto& entry : fs::directory_iterator(tmp)) left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "") << "left in $TMPDIR";
  fs::remove_all(tmp);
}

// --timeout holds for PDF too: a conversion past it is stopped and answered with the JSON error,
// and once the server has ended, nothing of it is left in $TMPDIR (no copy of a template, no
// converter profile, no LibreOffice temporary folder).
TEST(ServiceTimeout, APdfPastTheLimitIsStoppedAndNothingIsLeftInTmpdir) {
  if (!kestrane::word::LibreOfficeAvailable()) GTEST_SKIP() << "LibreOffice is not installed";
  const fs::path tmp = fs::temp_directory_path() / ("kestrane-pdf-timeout-" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  pid_t pid = -1;
  int port = 0;
  StartServer({"--workers", "1", "--timeout", "3"}, pid, port, {"TMPDIR=" + tmp.string()});
  ASSERT_GT(pid, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(300));
  // Quick to render, long for LibreOffice to lay out: a table of 20,000 rows.
  std::string records = "[";
  // Two fields a row, matching the N and T columns of the template's table.
  for (int i = 0; i < 20000; ++i)
    records += std::string(i ? "," : "") + "{\"N\":" + std::to_string(i) + ",\"T\":\"row of the long table\"}";
  records += "]";
  const httplib::MultipartFormDataItems longPdf{
      {"template", DocBuilder().Table({{"<#TABLE:R>", ""}, {"N", "T"}}).Bytes(), "long.docx", ""},
      {"data", "{\"R\":" + records + "}", "", ""}};
  const auto start = std::chrono::steady_clock::now();
  auto stopped = client.Post("/render?format=pdf", longPdf);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(stopped);
  // Only the start of the body is printed, as an unexpected success would put a whole PDF into the
  // message.
  EXPECT_EQ(stopped->status, 500) << stopped->body.substr(0, 200);
  EXPECT_NE(stopped->body.find("long.docx: the render took longer than 3 s and was stopped"), std::string::npos)
      << stopped->body.substr(0, 300);
  // The error may use the name the client gave the upload, but not the folder where the server
  // worked on it.
  EXPECT_EQ(stopped->body.find(tmp.string()), std::string::npos) << "a server path in " << stopped->body;
  // The answer comes at the limit: the server only converts what its worker made, and stops that.
  EXPECT_LT(seconds, 5.0) << "the answer came long after the limit";
  // The converter was started afresh at once: PDFs are made again as soon as it is up.
  int status = 0;
  std::string body;
  // While the converter starts, an answer other than 200 is tolerated, for up to 30 tries with a
  // second between them. The loop stops at the first PDF.
  for (int i = 0; i < 30 && status != 200; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    auto next = client.Post("/render?format=pdf", httplib::MultipartFormDataItems{
                                                      {"template", DocBuilder().Para("Hi").Bytes(), "t.docx", ""}});
    // Getting no answer at all is a failure even now: the server must keep replying while its
    // converter is down.
    ASSERT_TRUE(next);
    status = next->status;
    body = next->body;
  }
  // Shows the last body received, which tells why no try succeeded. The check comes before
  // waitpid, which reuses status for the exit of the process.
  EXPECT_EQ(status, 200) << body;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, &status, 0);
  // The converter's files count as well: whatever it kept under TMPDIR must be gone once the
  // server has ended.
  std::string left;
  for (const auto& entry : fs::directory_iterator(tmp)) left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "") << "left in $TMPDIR";
  fs::remove_all(tmp);
}

// A render that needs more memory than --max-worker-memory gives a worker is answered 503 and its
// worker replaced; the next render is served. (Under the sanitizers, whose shadow memory takes
// address space of its own, workers are not bounded and the render is served.)
TEST(ServiceMemory, ARenderOverTheWorkersMemoryIsRefusedAndTheNextServed) {
  pid_t pid = -1;
  int port = 0;
  StartServer({"--workers", "1", "--max-worker-memory", "128"}, pid, port);
  ASSERT_GT(pid, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(120));
  std::string records = "[";
  for (int i = 0; i < 150000; ++i)
    records += std::string(i ? "," : "") + "{\"A\":\"" + std::string(50, 'x') + "\",\"B\":" + std::to_string(i) + "}";
  records += "]";
  auto big = client.Post("/render", httplib::MultipartFormDataItems{
                                        {"template", DocBuilder().Table({{"<#TABLE:R>"}, {"A"}}).Bytes(), "big.docx", ""},
                                        {"data", "{\"R\":" + records + "}", "", ""}});
  ASSERT_TRUE(big);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_EQ(big->status, 200);
#else
  EXPECT_EQ(big->status, 503) << big->body.substr(0, 200);
  EXPECT_NE(big->body.find("big.docx: the render needs more memory than this server gives one (128 MB)"),
            std::string::npos)
      << big->body.substr(0, 200);
#endif
  auto small = client.Post("/render?format=txt", httplib::MultipartFormDataItems{
                                                     {"template", DocBuilder().Para("Hi <#N>").Bytes(), "t.docx", ""},
                                                     {"params", "{\"N\":\"there\"}", "", ""}});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  EXPECT_NE(small->body.find("Hi there"), std::string::npos);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace
