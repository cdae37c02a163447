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

// Each command's --help ends with one example line of that command.
TEST(Cli, EveryCommandsHelpShowsAnExample) {
  for (const char* command : {"render", "batch", "convert", "text", "data", "serve", "demo"}) {
    const CliRun help = RunKestraneMerged(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("\nExample: kestrane ") + command + " "), std::string::npos) << help.out;
  }
}

// A mistyped option or command is named with the one meant, on one line, exit status 2.
TEST(Cli, UnknownOptionsSuggestTheNearest) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"render t.docx --parms p.txt", "kestrane render: unknown option --parms (did you mean --params?)\n"},
      {"render t.docx -o r.docx --header", "kestrane render: unknown option --header (did you mean --header-footer?)\n"},
      {"batch t.docx --froce", "kestrane batch: unknown option --froce (did you mean --force?)\n"},
      {"convert a.docx --fromat=pdf", "kestrane convert: unknown option --fromat (did you mean --format?)\n"},
      {"serve --wrokers 2", "kestrane serve: unknown option --wrokers (did you mean --workers?)\n"},
      {"rendr t.docx", "kestrane: unknown command rendr (did you mean render?)\n"},
      {"render t.docx --zzzzzz", "kestrane render: unknown option --zzzzzz\n"},
      {"render t.docx", "kestrane render: --output is required\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunKestraneMerged(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, c.message) << c.args;
  }
}

// The PDF options of render and the converters of serve are checked before any work.
TEST(Cli, PdfAndConverterOptionsAreChecked) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"serve --converters 0", "kestrane serve: --converters: Value 0 not in range 1 to 256\n"},
      {"serve --converters many", "kestrane serve: --converters: Value many not in range 1 to 256\n"},
      {"render t.docx -o r.pdf --pdf-a 2", "kestrane render: --pdf-a: 2 not in {1b,2b,3b}\n"},
      {"render t.docx -o r.pdf --pdf-a 4b", "kestrane render: --pdf-a: 4b not in {1b,2b,3b}\n"},
      {"render t.docx -o r.pdf --tagged-pdf=maybe", "kestrane render: Could not convert: --tagged-pdf = maybe\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunKestraneMerged(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, c.message) << c.args;
  }
}

// Every command that writes takes -o FILE; convert keeps its second argument too.
TEST(Cli, EveryCommandThatWritesTakesO) {
  TempDir dir;
  const std::string doc = Quote(std::string(KESTRANE_SOURCE_DIR) + "/examples/letter.docx");
  const std::string csv = Quote("csv:" + dir.Write("d.csv", "A,B\n1,2\n"));
  const struct {
    const char* out;
    std::string args;
    const char* holds;
  } cases[] = {
      {"converted.txt", "convert " + doc + " -o ", "<#COMPANY>"},
      {"text.txt", "text " + doc + " -o ", "=== Main text ==="},
      {"data.txt", "data " + csv + " -o ", "| A"},
      {"rendered.txt", "render " + doc + " -o ", "Dear"},
  };
  for (const auto& c : cases) {
    const std::string out = dir.File(c.out);
    CliRun run = RunKestrane(c.args + Quote(out), dir);
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(ReadFile(out).find(c.holds), std::string::npos) << c.args << ": " << ReadFile(out);
    // An existing file is replaced only with --force.
    run = RunKestrane(c.args + Quote(out), dir);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
  }
  EXPECT_EQ(RunKestrane("convert " + doc + " " + Quote(dir.File("a.txt")) + " -o " + Quote(dir.File("b.txt")), dir).status, 2);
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
