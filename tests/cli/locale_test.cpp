// --locale of `render` and `batch`: dates and numbers of the report in the formats of the locale
// named, for that command only; the environment's without it; a locale the system lacks is a usage
// error naming it.
#include <gtest/gtest.h>

#include <regex>

#include "support/cli_run.h"
#include "support/test_locale.h"

namespace {

using namespace kestrane::testing;

// Checks where the formats of dates and numbers come from, by running the commands and matching
// what they write. The first test compiles a German locale into its temporary folder and points
// the commands there through LOCPATH, so the compiling has to come before the runs. The second
// names a locale that does not exist and expects status 2 from both commands.
TEST(Locale, DatesAndNumbersFollowTheLocaleNamed) {
  TempDir dir;
  if (!CompileLocale(dir.Path() / "locales", "de_DE.UTF-8")) GTEST_SKIP() << "no locale sources (package locales)";
  // LC_ALL=C fixes the environment's own formats, so the row without --locale gives 1234.5 and a
  // year-first date on every machine.
  const std::string env = "LOCPATH=" + Quote(dir.File("locales")) + " LC_ALL=C ";
  const std::string tmpl = Quote(dir.Write("t.txt", "Value <#D.X> on <#NOWDATE>\n"));
  const std::string data = Quote("D=json:" + dir.Write("d.json", R"([{"X": 1234.5, "N": "a"}])"));
  // The date is that of the run, so only its shape can be matched.
  const std::regex german(R"(Value 1234,5 on \d\d\.\d\d\.\d{4})"), plain(R"(Value 1234\.5 on \d{4}-\d\d-\d\d)");
  const struct {
    const char* row;
    std::string args;
    const std::regex& expected;
  } cases[] = {
      {"render", "render " + tmpl + " -o - --format txt -d " + data + " --locale de_DE.UTF-8", german},
      {"render without --locale", "render " + tmpl + " -o - --format txt -d " + data, plain},
      {"batch", "batch " + tmpl + " --each " + data + " -o " + Quote(dir.File("out/{N}.txt")) + " --locale de_DE.UTF-8",
       german},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const CliRun run = RunKestrane(c.args, dir, env);
    ASSERT_EQ(run.status, 0) << run.err;
    // Batch names its file after the record's N, here "a", giving out/a.txt; render writes to
    // standard output.
    const std::string text = c.args.rfind("batch", 0) == 0 ? ReadFile(dir.File("out/a.txt")) : run.out;
    EXPECT_TRUE(std::regex_search(text, c.expected)) << text;
  }
}

TEST(Locale, AnUnknownLocaleIsAUsageError) {
  TempDir dir;
  const std::string tmpl = Quote(dir.Write("t.txt", "<#NOWDATE>\n"));
  for (const std::string& command : {"render " + tmpl + " -o " + Quote(dir.File("r.txt")),
                                    "batch " + tmpl + " --each D=json:" + Quote(dir.Write("d.json", "[{}]")) +
                                        " -o " + Quote(dir.File("{N}.txt"))}) {
    const CliRun run = RunKestrane(command + " --locale xx_YY.UTF-8", dir);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_NE(run.err.find("unknown locale xx_YY.UTF-8"), std::string::npos) << run.err;
    // The bad name has to be noticed before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.File("r.txt")));
  }
}

}  // namespace
