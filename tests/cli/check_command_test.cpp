// `kestrane check`: its exit status (0 clean or warnings only, 1 errors, 2 usage), one line per
// finding, and the JSON array's keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "automation/doc_builder.h"
#include "support/cli_run.h"

namespace kestrane {
namespace {

using testing::CliRun;
using testing::Quote;
using testing::RunKestrane;
using testing::TempDir;
using word::testing::DocBuilder;

// Runs `kestrane check` on small documents built in a temporary folder and judges it by exit
// status and output alone. The first test walks a table of command lines and looks for one piece
// of stdout in each; the second parses stdout as JSON and compares each finding's keys before its
// values. The input files are written first, because the command lines are made from the paths
// that writing returns.
TEST(CheckCommand, ExitStatusFollowsTheWorstFinding) {
  TempDir dir;
  const std::string clean = dir.Write("clean.docx", DocBuilder().Para("<#A> and <#B>").Bytes());
  const std::string broken = dir.Write("broken.docx", DocBuilder().Para("<#A and %IF 1 x").Bytes());
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* out;  // a piece of stdout
  } cases[] = {
      {"clean", "check " + Quote(clean) + " -p A=1 -p B=2", 0, "custom-tag A"},
      {"warnings only", "check " + Quote(clean) + " -p A=1", 0, "warning: the tag <#B> has no value"},
      {"errors", "check " + Quote(broken), 1, "body, paragraph 1: error: a tag start with no end"},
      {"no template", "check", 2, ""},
      {"unknown option", "check " + Quote(clean) + " --no-such-option", 2, ""},
      {"missing template file", "check " + Quote(dir.File("none.docx")), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunKestrane(c.args, dir);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty expected piece is found at position 0 of any output, so the rows with "" check the
    // exit status alone.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
}

TEST(CheckCommand, JsonIsOneArrayOfObjectsWithExactlyTheKeys) {
  TempDir dir;
  const std::string file = dir.Write(
      "t.docx", DocBuilder().Para("<#ORDERS.NAMME>").Table({{"SUM(<#ORDERS.QTY>)"}}).Bytes());
  const std::string records = dir.Write("orders.json", R"([{"NAME":"a","QTY":1}])");
  const CliRun run = RunKestrane("check " + Quote(file) + " -d ORDERS=json:" + Quote(records) + " --json", dir);
  // This stops the test on another status, since parsing output that is not JSON would throw.
  ASSERT_EQ(run.status, 1) << run.err;
  const nlohmann::json findings = nlohmann::json::parse(run.out);
  ASSERT_TRUE(findings.is_array());
  const std::set<std::string> keys = {"kind", "construct", "severity", "message", "dataset", "field", "story",
                                      "section", "paragraph", "table", "row", "cell", "text"};
  // Set only when the misspelt NAMME is reported; without it an empty array would pass the loop
  // untested.
  bool unknownField = false;
  for (const nlohmann::json& f : findings) {
    std::set<std::string> have;
    for (const auto& [key, value] : f.items()) have.insert(key);
    // Comparing whole sets catches an extra key as well as a missing one, so a key that does not
    // apply must still be there, holding null.
    EXPECT_EQ(have, keys) << f.dump();
    if (f["kind"] == "problem" && f["field"] == "NAMME") {
      unknownField = true;
      EXPECT_EQ(f["severity"], "error");
      EXPECT_EQ(f["story"], "body");
      EXPECT_EQ(f["paragraph"], 1);
      EXPECT_TRUE(f["table"].is_null());
      EXPECT_TRUE(f["section"].is_null());
    }
    if (f["construct"] == "total") EXPECT_EQ(f["table"], nlohmann::json::array({1}));
  }
  EXPECT_TRUE(unknownField) << run.out;
}

}  // namespace
}  // namespace kestrane
