// The kestrane command itself: version and help output, and the exit status of bad usage, also
// of the commands that serve until stopped (they end before serving).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "kestrane/build_version.h"

namespace {

struct CliRun {
  std::string out;
  int status = -1;
};

CliRun RunCli(const std::string& args) {
  CliRun run;
  const std::string command = std::string(KESTRANE_CLI) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Cli, VersionNamesTheComponentAndTheLibrary) {
  const CliRun run = RunCli("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("TKestrane 2.0\nkestrane library ") + KESTRANE_LIBRARY_VERSION + "\n");
}

TEST(Cli, HelpAndUsageErrors) {
  const CliRun help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  EXPECT_EQ(RunCli("--no-such-option").status, 2);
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
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

}  // namespace
