// The kestrane command itself: version and help output, and the exit status of bad usage, also
// of the commands that serve until stopped (they end before serving).
#include <gtest/gtest.h>

#include <string>

#include "kestrane/build_version.h"
#include "support/cli_run.h"

namespace {

using namespace kestrane::testing;

TEST(Cli, VersionNamesTheComponentAndTheLibrary) {
  const CliRun run = RunKestraneMerged("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("TKestrane 2.0\nkestrane library ") + KESTRANE_LIBRARY_VERSION + "\n");
}

// PostgreSQL's client (and the Kerberos, LDAP and TLS libraries it brings) is loaded only when a
// PostgreSQL source is opened, and the HTTP layer only by the server program: a command that uses
// neither loads neither.
TEST(Cli, AShortCommandLoadsNoPostgreSqlClientNorHttpLayer) {
  const CliRun run = RunKestraneMerged("--version", "LD_DEBUG=libs ");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("libc.so"), std::string::npos) << "no loader trace to look at";
  for (const char* library : {"libpq", "libmicrohttpd", "libgnutls"}) {
    EXPECT_EQ(run.out.find(library), std::string::npos) << library << " in\n" << run.out;
  }
}

TEST(Cli, HelpAndUsageErrors) {
  const CliRun help = RunKestraneMerged("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  EXPECT_EQ(RunKestraneMerged("--no-such-option").status, 2);
}

TEST(Cli, DemoStartUpErrors) {
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"demo --dir /nonexistent/demo", 1, "kestrane: The demo folder /nonexistent/demo does not exist\n"},
      {"demo --dir /tmp/..", 1, "kestrane: The demo's table test.DBF is missing from /\n"},
      {"demo --port 70000", 2, "--port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = RunKestraneMerged(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

}  // namespace
