// `kestrane data SOURCE` prints the fields and the records of a source, and fails with status 1
// and one line naming the source when it cannot open it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct CliRun {
  int status;
  std::string output;
};

// `prefix` goes before the command (a time limit, say).
CliRun Kestrane(const std::string& arguments, const std::string& prefix = "") {
  const std::string command = prefix + std::string(KESTRANE_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  CliRun run{-1, ""};
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DataCommand, PrintsFieldsAndRecords) {
  const auto path = std::filesystem::temp_directory_path() / "kestrane_data_command.csv";
  std::ofstream(path) << "id,name,amount\n1,Ann,2.5\n2,\"Bob\nBrown\",\n";
  const CliRun run = Kestrane("data csv:" + path.string());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("  id      Integer\n  name    String\n  amount  Float\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Records: 2"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("| id | name      | amount |"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("|  2 | Bob Brown | (null) |"), std::string::npos) << run.output;

  std::ofstream(path) << "n\n1\n2\n3\n";
  const CliRun limited = Kestrane("data --limit 2 csv:" + path.string());
  std::filesystem::remove(path);
  EXPECT_NE(limited.output.find("Records: 3 (the first 2 shown)"), std::string::npos) << limited.output;
  EXPECT_EQ(limited.output.find("| 3 |"), std::string::npos) << limited.output;
}

TEST(DataCommand, LimitStopsReadingAQueryWithoutEnd) {
  const auto path = std::filesystem::temp_directory_path() / "kestrane_data_command_endless.db";
  std::ofstream(path) << "";  // an empty file is an empty database
  // The time limit only keeps a failing run from hanging the suite.
  const CliRun run = Kestrane("data --limit 3 'sqlite:" + path.string() +
                                  "#WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                  "SELECT x FROM c'",
                              "timeout 60 ");
  std::filesystem::remove(path);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Records: more than 3 (the first 3 shown)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("| 4 |"), std::string::npos) << run.output;
}

TEST(DataCommand, UnopenableSourceFailsWithItsName) {
  const CliRun run = Kestrane("data dbf:/nonexistent/t.dbf");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "kestrane: dbf:/nonexistent/t.dbf: file not found\n");
}

}  // namespace
