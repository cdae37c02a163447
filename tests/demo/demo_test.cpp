// The demo form and its page: Preview of the shipped template with the memo's values (custom tags,
// condition, date, tables, totals, pool queries, a picture), the error texts, the pool-query
// handler that swallows failures and never writes, and the page's refusals: files outside the
// demo folder, requests addressed to other hosts and posts from other origins.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "demo/demo_database.h"
#include "demo/demo_form.h"
#include "demo/demo_site.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace kestrane::demo {
namespace {

using testing::ErrorOf;

namespace fs = std::filesystem;

// Exercises the demo from three sides: DemoForm, which turns a template and a memo into numbered
// reports, DemoDatabase, which answers the pool queries, and DemoSite, which offers the form over
// HTTP. Tests that delete or plant files do so in a DemoCopy, while the others use this folder of
// the source tree directly. The HTTP test runs the site on a second thread and talks to it through
// a real client, so it must stop the site and join the thread before it ends.
const fs::path kDemo = fs::path(KESTRANE_SOURCE_DIR) / "demo";

// A copy of the demo folder that a test may change.
class DemoCopy : public testing::TempDir {
 public:
  // The base class is constructed first, so Path() can be used here. A recursive copy puts the
  // folder's contents straight under it, without a nested demo folder.
  DemoCopy() { fs::copy(kDemo, Path(), fs::copy_options::recursive); }
};

// The report's text without its HTML tags.
std::string TextOf(const std::string& html) {
  std::string text;
  bool inTag = false;
  // The end of a tag becomes a space, so that neighbouring cells do not run together:
  // <td>a</td><td>b</td> gives " a  b ". A phrase with a tag in its middle therefore gains a space
  // and is not found as written. Entities are left undecoded.
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false, text += ' ';
    else if (!inTag) text += c;
  }
  return text;
}

TEST(DemoForm, PreviewFillsTheShippedTemplateFromTheMemoTableAndPool) {
  DemoForm form({kDemo.string()});
  // The memo holds one name=value pair per line; condition1=0 selects the other branch than the
  // default memo used further down.
  const DemoReport first = form.Preview(form.DefaultTemplate(), "s=Hi from the test\r\ncondition1=0");
  const std::string text = TextOf(first.html);
  const char* const expected[] = {
      "Hi from the test",                           // custom tag from the memo
      "The condition is false",                     // condition1=0 keeps the %ELSE text
      "Ada Lovelace of London",                     // DS1's field tags: its first record
      "Alan Turing",                                // the dataset table's last row
      "164.65",                                     // SUM of PRICE
      "4 orders",                                   // COUNT
      "Grace Hopper from New York ordered 5",       // the text table
      "Manchester",                                 // the automatic table of a pool query
      "Order 4: Alan Turing owes 45",               // the repeated block
      "paid: 3, the first of them by name: Ada Lovelace",  // the pool query made with REPFOR
      "1. The orders", "5. A pool query",           // enumerators
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\nin:\n" << text;
  EXPECT_NE(text.find("Made on " + DateToStr(Date())), std::string::npos) << text;
  // Searched in the raw HTML, because TextOf would drop a leftover "<#" as the start of a tag.
  for (const char* gone : {"<#", "%IF", "DataPool", "NO_SUCH_TAG", "The condition is true", "no_such_table"})
    EXPECT_EQ(first.html.find(gone), std::string::npos) << gone;
  // A docx is a ZIP archive, which starts with PK. Entry names are not compressed in it, so the
  // media folder can be found in the raw bytes.
  EXPECT_EQ(first.docx.substr(0, 2), "PK");
  EXPECT_NE(first.docx.find("word/media/"), std::string::npos) << "the logo from the pool query";
  EXPECT_NE(first.html.find("<img src=\"data:image/png;base64,"), std::string::npos) << "the logo, in the page too";

  // A second Preview is a second report; both stay available.
  const DemoReport second = form.Preview(form.DefaultTemplate(), DemoForm::DefaultMemo());
  EXPECT_NE(second.number, first.number);
  EXPECT_NE(TextOf(second.html).find("Hello!"), std::string::npos);
  EXPECT_NE(TextOf(second.html).find("The condition is true"), std::string::npos);
  // The first report is looked up by its number after the second was made, to show that it was
  // neither replaced nor changed.
  ASSERT_NE(form.Report(first.number), nullptr);
  EXPECT_EQ(form.Report(first.number)->html, first.html);
}

TEST(DemoForm, ErrorTexts) {
  DemoForm form({kDemo.string()});
  // Lies inside the demo folder, so it passes the folder check and fails only for not existing;
  // /etc/hostname below is turned down for its place instead.
  const std::string missing = (kDemo / "missing.docx").string();
  EXPECT_EQ(ErrorOf([&] { form.Preview(missing, ""); }), "Template " + missing + " not found!");
  EXPECT_EQ(ErrorOf([&] { form.Edit(missing); }), "Template " + missing + " not found!");
  EXPECT_NE(ErrorOf([&] { form.Preview("/etc/hostname", ""); }).find("is not in the demo folder"),
            std::string::npos);

  DemoCopy copy;
  fs::remove(copy.Path() / "test.DBF");
  // The constructor itself raises, so no form exists without its table. The message gives the
  // resolved path, hence canonical, as the temporary folder may be reached through a link.
  EXPECT_EQ(ErrorOf([&] { DemoForm broken({copy.Path().string()}); }),
            "The demo's table test.DBF is missing from " + fs::canonical(copy.Path()).string());
  EXPECT_NE(ErrorOf([] { DemoForm none({"/nonexistent/demo"}); }).find("does not exist"), std::string::npos);
}

TEST(DemoDatabase, PoolQueriesThatFailOrWouldWriteGiveNoDataset) {
  DemoDatabase db(kDemo.string());
  TDataSet* result = nullptr;
  db.NeedSQL("SELECT name FROM test WHERE id1 = 2", result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->FieldByName("NAME")->AsString(), "Charles Babbage");
  // The DELETE returns rows like a SELECT would, so the kind of result alone does not give it away
  // as a write.
  for (const char* sql : {"SELECT * FROM no_such_table", "DELETE FROM test RETURNING id1",
                          "UPDATE test SET name = 'x'", "not sql at all"}) {
    SCOPED_TRACE(sql);
    // On the first pass result still points to the dataset of the query before, so a null
    // afterwards shows that the handler clears it on failure.
    db.NeedSQL(sql, result);
    EXPECT_EQ(result, nullptr);
  }
  db.NeedSQL("SELECT COUNT(*) AS n FROM test WHERE name <> 'x'", result);
  ASSERT_NE(result, nullptr);
  // All four rows are still there and none is called x, so neither the DELETE nor the UPDATE took
  // effect.
  EXPECT_EQ(result->FieldByName("N")->AsInteger(), 4);
  db.NeedSQL("SELECT length(picture) AS n FROM pictures WHERE name = 'logo.png'", result);
  ASSERT_NE(result, nullptr);
  // The stored picture has as many bytes as the file, so nothing was cut off or converted.
  EXPECT_EQ(result->FieldByName("N")->AsInteger(), fs::file_size(kDemo / "logo.png"));
}

TEST(DemoPaths, NothingOutsideTheDemoFolderIsNamed) {
  DemoCopy copy;
  const fs::path web = copy.Path() / "web";
  // Two links lead out of the folder and one stays within web. Only the last may be served, so a
  // link is judged by its target and not by where it lies.
  fs::create_symlink("/etc/hostname", web / "escape.txt");
  fs::create_symlink("/etc/hostname", copy.Path() / "escape.docx");
  fs::create_symlink(web / "demo.css", web / "inside.css");
  struct Case {
    const char* urlPath;
    bool served;
  };
  // test.DBF does exist one level above web, so its refusals are not merely for a missing file. In
  // "//etc/hostname" an absolute path is left once the first slash is gone, and appending an
  // absolute path to a folder replaces the folder.
  const Case cases[] = {
      {"/", true}, {"/demo.js", true}, {"/inside.css", true},
      {"/../test.DBF", false}, {"/a/../../test.DBF", false}, {"//etc/hostname", false},
      {"/escape.txt", false}, {"/missing.html", false}, {"/web", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urlPath);
    EXPECT_EQ(!DemoSite::StaticFile(web.string(), c.urlPath).empty(), c.served);
  }

  DemoForm form({copy.Path().string()});
  std::string full;
  EXPECT_TRUE(form.Allowed("test.docx", full));
  EXPECT_EQ(full, (fs::canonical(copy.Path()) / "test.docx").string());
  EXPECT_TRUE(form.Allowed((copy.Path() / "missing.docx").string(), full));  // "not found!" later
  // "web/../../x.docx" goes down one level and up two, which ends outside although it begins with
  // a folder of the demo.
  for (const char* refused : {"../test.docx", "/etc/hostname", "escape.docx", "web/../../x.docx", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(form.Allowed(refused, full));
  }
  // Only the last part of the client's file name is kept, and the path returned is one that
  // Allowed accepts for a later Preview.
  const std::string uploaded = form.Upload("../../evil/mine.docx", "bytes");
  EXPECT_EQ(fs::path(uploaded).filename(), "mine.docx");
  EXPECT_TRUE(form.Allowed(uploaded, full));
  EXPECT_THROW(form.Upload("run.sh", "#!/bin/sh"), Exception);
}

TEST(DemoSite, AnswersItsOwnHostAndPageOnly) {
  DemoForm form({kDemo.string()});
  DemoSite site(form);
  // Port 0 lets the system pick a free one. Binding comes before the thread starts, so the number
  // is known when the client is made.
  const int port = site.Bind(0);
  // The thread holds a reference to site. Leaving the test while it is still joinable would end
  // the whole program through std::terminate.
  std::thread server([&site] { site.Run(); });
  httplib::Client client("127.0.0.1", port);
  const std::string own = "http://127.0.0.1:" + std::to_string(port);

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Kestrane Demo project"), std::string::npos);

  // The connection goes to the loopback address while the Host header names another site, as
  // happens after DNS rebinding.
  auto rebound = client.Get("/api/state", {{"Host", "evil.example:" + std::to_string(port)}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);

  const std::string body = R"({"template":"test.docx","memo":"s=x"})";
  auto foreign = client.Post("/api/preview", {{"Origin", "http://evil.example"}}, body, "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);

  // The same body as in the refused post, so the Origin header alone makes the difference.
  auto made = client.Post("/api/preview", {{"Origin", own}}, body, "application/json");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body;
  // Number 1 is the first report of this form; the refused post did not use it up.
  auto html = client.Get("/reports/1.html");
  ASSERT_TRUE(html);
  EXPECT_NE(html->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  auto docx = client.Get("/reports/1.docx");
  ASSERT_TRUE(docx);
  EXPECT_NE(docx->get_header_value("Content-Disposition").find("attachment"), std::string::npos);

  // Sent without an Origin header, it gets as far as the template check: a missing template gives
  // 400, not the 403 of a refusal.
  auto missing = client.Post("/api/preview", R"({"template":"nope.docx"})", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_NE(missing->body.find("not found!"), std::string::npos);

  // %2F decodes to a slash, so the path asked for is /etc/hostname.
  auto outside = client.Get("/api/template?path=%2Fetc%2Fhostname");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 403);
  auto ownTemplate = client.Get("/api/template?path=test.docx");
  ASSERT_TRUE(ownTemplate);
  EXPECT_EQ(ownTemplate->status, 200);
  EXPECT_EQ(ownTemplate->body.substr(0, 2), "PK");

  // Stop has to come first, as join waits until Run returns.
  site.Stop();
  server.join();
}

}  // namespace
}  // namespace kestrane::demo
