// Who may ask the report server: the token check itself (every way a header can be wrong), which
// addresses count as loopback, and the server as a stranger and a client see it: no start beyond
// loopback without a token or --no-auth, 401 without the token, answers with it, /health open.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>


#include "server/access_token.h"
#include "server/serve_process.h"
#include "support/temp_dir.h"

namespace kestrane::server {
namespace {

using kestrane::testing::ServeProcess;

// The scheme name matches in any letter case, while the token must match exactly in length and
// case: "Bearer abc12" is one character short and "Bearer abc1234" one too long, and both are
// turned away. Exactly one space separates the two, so the row with two spaces and the row with
// none fail as well.
TEST(AccessToken, AdmitsOnlyTheBearerOfTheToken) {
  const BearerToken token("abc123");
  const struct {
    const char* header;
    bool admitted;
  } cases[] = {
      {"Bearer abc123", true},   {"bearer abc123", true},   {"Bearer abc12", false},  {"Bearer abc1234", false},
      {"Bearer abc124", false},  {"Bearer ", false},        {"", false},              {"abc123", false},
      {"Basic abc123", false},   {"Bearer  abc123", false}, {"Bearerabc123", false},  {"Bearer ABC123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(token.Admits(c.header), c.admitted) << "Authorization: " << c.header;
}

TEST(AccessToken, LoopbackAddresses) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(IsLoopbackAddress(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "192.168.1.20", "::ffff:10.0.0.1", "128.0.0.1", "localhost", ""})
    EXPECT_FALSE(IsLoopbackAddress(host)) << host;
}

// A loopback server without a token answers what this machine's own programs and pages send only.
TEST(AccessToken, ForeignHostsAndOriginsAreNamed) {
  // The service port here is 8080. The Host must be a loopback name or address with that same
  // port, so a missing port or 9090 is foreign. An empty origin stands for a request without that
  // header; one that is present must match in scheme too, which is why the https row and "null"
  // are foreign.
  const struct {
    const char* host;
    const char* origin;
    bool foreign;
  } cases[] = {
      {"127.0.0.1:8080", "", false},          {"localhost:8080", "", false},
      {"LOCALHOST:8080", "", false},          {"[::1]:8080", "", false},
      {"127.0.0.1:8080", "http://localhost:8080", false},
      {"evil.example:8080", "", true},        {"127.0.0.1", "", true},
      {"127.0.0.1:9090", "", true},           {"", "", true},
      {"127.0.0.1:8080", "http://evil.example", true},
      {"127.0.0.1:8080", "https://127.0.0.1:8080", true},
      {"127.0.0.1:8080", "null", true},
  };
  // ForeignRequest returns a text that is empty when the request may pass, so a non-empty result
  // means refusal.
  for (const auto& c : cases)
    EXPECT_EQ(!ForeignRequest(c.host, c.origin, 8080).empty(), c.foreign) << c.host << " " << c.origin;
}

TEST(LoopbackServer, RequestsOfOtherSitesAreRefused) {
  // Port 0 lets the system pick a free port; the client and the forged Host header below both use
  // the one that Port() reports.
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "1"});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  auto own = client.Get("/templates");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  // A page of another site reaching 127.0.0.1 under its own name (DNS rebinding), and a form of
  // another site posting to it.
  auto rebound = client.Get("/templates", {{"Host", "evil.example:" + std::to_string(server.Port())}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  auto posted = client.Post("/render", {{"Origin", "http://evil.example"}},
                            httplib::MultipartFormDataItems{{"template", "x", "t.docx", ""}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 403);
  server.Stop();
}

// Supplies token files in a temporary directory that the fixture owns, with permission bits that
// each test chooses.
class TokenFiles : public ::testing::Test {
 protected:
  // The explicit chmod gives the file exactly `mode`, whatever the umask; the default 0600 leaves
  // it readable by its owner alone.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0600) {
    const std::string file = dir_.Write(name, content);
    ::chmod(file.c_str(), mode);
    return file;
  }

  kestrane::testing::TempDir dir_;
};

TEST_F(TokenFiles, TheTokenWithoutItsLineBreakAndFaultsNamedWithoutIt) {
  // Starts as true so that the EXPECT_FALSE below proves ReadTokenFile sets the flag itself for a
  // 0600 file.
  bool others = true;
  EXPECT_EQ(ReadTokenFile(Write("ok", "  s3cret\r\n"), others), "s3cret");
  EXPECT_FALSE(others);
  ReadTokenFile(Write("open", "s3cret\n", 0644), others);
  EXPECT_TRUE(others);
  // A file of nothing but line breaks counts as empty, and a second non-empty line is an error
  // rather than being ignored. The message must name the fault without quoting the token.
  const struct {
    const char* name;
    const char* content;
    const char* message;
  } faults[] = {{"empty", "\n\n", "is empty"}, {"two", "s3cret\nother\n", "more than one token"}};
  for (const auto& f : faults) {
    try {
      ReadTokenFile(Write(f.name, f.content), others);
      ADD_FAILURE() << f.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << f.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << f.name << ": " << e.what();
    }
  }
  EXPECT_THROW(ReadTokenFile(dir_.File("missing"), others), std::exception);
}

TEST_F(TokenFiles, BeyondLoopbackTheServerNeedsATokenOrNoAuth) {
  // Refused before it binds: the address is never opened to anyone.
  ServeProcess open({"--listen", "0.0.0.0:0", "--workers", "1"});
  // A port of 0 means that the process never reported a listening address; exit status 2 is what
  // each refused start in this test gives.
  EXPECT_EQ(open.Port(), 0);
  EXPECT_EQ(open.ExitStatus(), 2);
  const std::string reason = open.Stderr();
  EXPECT_NE(reason.find("--token-file"), std::string::npos) << reason;
  EXPECT_NE(reason.find("--no-auth"), std::string::npos) << reason;
  EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << "not one line: " << reason;

  // The two options contradict each other, so giving both is refused, although --no-auth alone
  // starts the server below. An empty token file is refused too, instead of leaving the server
  // open.
  ServeProcess both({"--listen", "0.0.0.0:0", "--no-auth", "--token-file", Write("t", "x\n")});
  EXPECT_EQ(both.ExitStatus(), 2) << both.Stderr();
  ServeProcess empty({"--listen", "0.0.0.0:0", "--token-file", Write("e", "")});
  EXPECT_EQ(empty.ExitStatus(), 2) << empty.Stderr();

  ServeProcess anyone({"--listen", "0.0.0.0:0", "--no-auth", "--workers", "1"});
  ASSERT_GT(anyone.Port(), 0) << anyone.Stderr();
  auto health = httplib::Client("127.0.0.1", anyone.Port()).Get("/templates");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(TokenFiles, RequestsWithoutTheTokenAreRefused) {
  const std::string token = "k3str4ne-t0ken";
  // Mode 0644 is deliberate: it triggers the warning that the log is searched for at the end. The
  // line break after the token must not become part of it, or the "Bearer" row would get 401.
  ServeProcess server({"--listen", "0.0.0.0:0", "--workers", "1", "--token-file", Write("token", token + "\n", 0644)});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  const struct {
    const char* row;
    std::string authorization;
    int status;
  } cases[] = {{"no token", "", 401}, {"wrong token", "Bearer nope", 401},
               {"token of another scheme", "Basic " + token, 401}, {"the token", "Bearer " + token, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    httplib::Headers headers;
    // Without a value the header is left out altogether, so the first row tests a missing header,
    // not an empty one.
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    // Without the token both paths give 401; with it /templates gives 200 and /nowhere 404, so the
    // token is checked before the path is looked up.
    for (const char* path : {"/templates", "/nowhere"}) {
      auto r = client.Get(path, headers);
      ASSERT_TRUE(r) << path;
      // A stranger learns nothing, not even which paths exist.
      EXPECT_EQ(r->status, c.status == 401 ? 401 : std::string(path) == "/templates" ? 200 : 404) << path;
      if (r->status == 401) {
        EXPECT_EQ(r->get_header_value("WWW-Authenticate").rfind("Bearer realm=", 0), 0u);
      }
    }
    // An upload without the token is refused on its headers.
    auto render = client.Post("/render", headers, httplib::MultipartFormDataItems{{"template", "x", "t.docx", ""}});
    ASSERT_TRUE(render);
    // With the right token the upload only has to be answered; its status is not checked.
    if (c.status == 401) {
      EXPECT_EQ(render->status, 401);
    }
  }
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << "probes carry no token";
  server.Stop();
  // The log is read after the last request, so it covers every refused and admitted one; the token
  // must not appear in it even though clients sent it.
  const std::string log = server.Stderr();
  EXPECT_NE(log.find("readable by every user"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrane::server
