// The `locale` option of POST /render: one render's dates and numbers in that locale's formats,
// the next render's in the server's again; a locale the server lacks is the client's fault (400).
#include <gtest/gtest.h>

#include <httplib.h>
#include <stdlib.h>

#include "automation/doc_builder.h"
#include "server/serve_process.h"
#include "support/temp_dir.h"
#include "support/test_locale.h"

namespace kestrane::server {
namespace {

using namespace kestrane::testing;
using kestrane::word::testing::DocBuilder;

TEST(RenderLocale, OneRenderInTheLocaleItNames) {
  TempDir dir;
  if (!CompileLocale(dir.Path() / "locales", "de_DE.UTF-8")) GTEST_SKIP() << "no locale sources (package locales)";
  // The server and its workers find the test's locale; their own stays C.
  ::setenv("LOCPATH", dir.File("locales").c_str(), 1);
  ::setenv("LC_ALL", "C", 1);
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "1"});
  ::unsetenv("LOCPATH");
  ::unsetenv("LC_ALL");
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));
  const std::string doc = DocBuilder().Para("<#D.X>").Bytes();
  auto render = [&](const std::string& options) {
    return client.Post("/render?format=txt", httplib::MultipartFormDataItems{
                                                 {"template", doc, "t.docx", ""},
                                                 {"data", R"({"D":[{"X":1234.5}]})", "", ""},
                                                 {"options", options, "", ""}});
  };
  const struct {
    const char* options;
    int status;
    const char* body;
  } cases[] = {{R"({"locale":"de_DE.UTF-8"})", 200, "1234,5"},
               {"{}", 200, "1234.5"},
               {R"({"locale":"xx_YY"})", 400, "options.locale: unknown locale 'xx_YY'"},
               {R"({"locale":7})", 400, "options.locale: expected a locale name"}};
  for (const auto& c : cases) {
    auto r = render(c.options);
    ASSERT_TRUE(r) << c.options;
    EXPECT_EQ(r->status, c.status) << c.options << ": " << r->body;
    EXPECT_NE(r->body.find(c.body), std::string::npos) << c.options << ": " << r->body;
  }
}

}  // namespace
}  // namespace kestrane::server
