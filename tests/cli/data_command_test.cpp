// `kestrane data SOURCE` prints the fields and the records of a source, and fails with status 1
// and one line naming the source when it cannot open it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_run.h"

namespace {

using namespace kestrane::testing;

TEST(DataCommand, PrintsFieldsAndRecords) {
  const auto path = std::filesystem::temp_directory_path() / "kestrane_data_command.csv";
  std::ofstream(path) << "id,name,amount\n1,Ann,2.5\n2,\"Bob\nBrown\",\n";
  const CliRun run = RunKestraneMerged("data csv:" + path.string());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("  id      Integer\n  name    String\n  amount  Float\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Records: 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("| id | name      | amount |"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("|  2 | Bob Brown | (null) |"), std::string::npos) << run.out;

  std::ofstream(path) << "n\n1\n2\n3\n";
  const CliRun limited = RunKestraneMerged("data --limit 2 csv:" + path.string());
  std::filesystem::remove(path);
  EXPECT_NE(limited.out.find("Records: 3 (the first 2 shown)"), std::string::npos) << limited.out;
  EXPECT_EQ(limited.out.find("| 3 |"), std::string::npos) << limited.out;
}

TEST(DataCommand, LimitStopsReadingAQueryWithoutEnd) {
  const auto path = std::filesystem::temp_directory_path() / "kestrane_data_command_endless.db";
  std::ofstream(path) << "";  // an empty file is an empty database
  // The time limit only keeps a failing run from hanging the suite.
  const CliRun run = RunKestraneMerged("data --limit 3 'sqlite:" + path.string() +
                                  "#WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                  "SELECT x FROM c'",
                              "timeout 60 ");
  std::filesystem::remove(path);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Records: more than 3 (the first 3 shown)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("| 4 |"), std::string::npos) << run.out;
}

TEST(DataCommand, UnopenableSourceFailsWithItsName) {
  const CliRun run = RunKestraneMerged("data dbf:/nonexistent/t.dbf");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "kestrane: dbf:/nonexistent/t.dbf: file not found\n");
}

}  // namespace
