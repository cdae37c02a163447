// `kestrane data SOURCE` prints the fields and the records of a source, and fails with status 1
// and one line naming the source when it cannot open it.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace {

using namespace kestrane::testing;

TEST(DataCommand, PrintsFieldsAndRecords) {
  const TempDir dir;
  const std::string path = dir.Write("t.csv", "id,name,amount\n1,Ann,2.5\n2,\"Bob\nBrown\",\n");
  const CliRun run = RunKestraneMerged("data csv:" + path);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("  id      Integer\n  name    String\n  amount  Float\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Records: 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("| id | name      | amount |"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("|  2 | Bob Brown | (null) |"), std::string::npos) << run.out;

  dir.Write("t.csv", "n\n1\n2\n3\n");
  const CliRun limited = RunKestraneMerged("data --limit 2 csv:" + path);
  EXPECT_NE(limited.out.find("Records: 3 (the first 2 shown)"), std::string::npos) << limited.out;
  EXPECT_EQ(limited.out.find("| 3 |"), std::string::npos) << limited.out;
}

TEST(DataCommand, LimitStopsReadingAQueryWithoutEnd) {
  const TempDir dir;
  const std::string path = dir.Write("endless.db", "");  // an empty file is an empty database
  // The time limit only keeps a failing run from hanging the suite.
  const CliRun run = RunKestraneMerged("data --limit 3 'sqlite:" + path +
                                  "#WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                  "SELECT x FROM c'",
                              "timeout 60 ");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Records: more than 3 (the first 3 shown)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("| 4 |"), std::string::npos) << run.out;
}

// --max-line bounds a CSV line, in bytes or with a unit; the error names the line.
TEST(DataCommand, MaxLine) {
  const TempDir dir;
  const std::string path = dir.Write("t.csv", "a,b\n1,2\n" + std::string(2000, 'x') + ",3\n");
  struct Case {
    std::string options;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"", 0, "Records: 2"},
      {"--max-line 2KiB", 0, "Records: 2"},
      {"--max-line 1000", 1, "csv:" + path + ": line 3 is longer than 1000 bytes"},
      {"--max-line 1k", 1, "line 3 is longer than 1024 bytes"},
      {"--max-line lots", 2, "--max-line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CliRun run = RunKestraneMerged("data " + c.options + " csv:" + path);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.output), std::string::npos) << run.out;
  }
}

TEST(DataCommand, UnopenableSourceFailsWithItsName) {
  const CliRun run = RunKestraneMerged("data dbf:/nonexistent/t.dbf");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "kestrane: dbf:/nonexistent/t.dbf: file not found\n");
}

}  // namespace
