// `kestrane batch`: shards run as separate processes make what one run makes, each record once;
// reruns resume; failing records are reported while the rest are made; no record value leads a
// report out of its folder; details follow each record; worker processes make what one process
// makes, and a record that stops or outlasts its worker fails alone; a terminal shows the
// progress; usage errors.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/formats/external.h"
#include "automation/formats/process.h"
#include "support/cli_run.h"

namespace {

using namespace kestrane::testing;
namespace fs = std::filesystem;

class Batch : public ::testing::Test {
 protected:
  Batch() {
    std::ofstream(Path("t.txt")) << "Statement for <#C.NAME>\nCustomer <#C.ID>, <#GREETING>\n";
    Convert("t.txt", "t.docx");
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  void Convert(const std::string& from, const std::string& to) {
    const std::string command =
        std::string(KESTRANE_CLI) + " convert " + Quote(Path(from)) + " " + Quote(Path(to)) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Records ID,NAME as a CSV file.
  std::string Records(const std::vector<std::string>& names) {
    std::ofstream out(Path("c.csv"));
    out << "ID,NAME\n";
    for (std::size_t i = 0; i < names.size(); ++i) out << (i + 1) << ",\"" << names[i] << "\"\n";
    return "C=csv:" + Path("c.csv");
  }

  // `kestrane batch` in the test's folder, with stdin from /dev/null and stderr kept.
  CliRun Run(const std::string& args, const std::string& environment = "") {
    return RunKestrane("batch " + args, dir_, "cd " + Quote(dir_.Path().string()) + " && " + environment + " ");
  }

  // The reports under a folder (manifests aside), by name relative to it, with their text.
  std::map<std::string, std::string> Reports(const std::string& folder) {
    std::map<std::string, std::string> reports;
    for (const auto& e : fs::recursive_directory_iterator(Path(folder))) {
      if (!e.is_regular_file() || e.path().extension() == ".jsonl") continue;
      reports[fs::relative(e.path(), Path(folder)).string()] = ReportText(e.path().string());
    }
    return reports;
  }

  // How many times the manifests in the folder say each record was made.
  std::map<int, int> MadeCounts(const std::string& folder) {
    std::map<int, int> made;
    const std::regex line(R"(^\{"record":(\d+),.*"status":"made")");
    for (const auto& e : fs::directory_iterator(Path(folder))) {
      if (e.path().extension() != ".jsonl") continue;
      std::istringstream lines(ReadFile(e.path()));
      std::smatch m;
      for (std::string l; std::getline(lines, l);)
        if (std::regex_search(l, m, line)) ++made[std::stoi(m[1])];
    }
    return made;
  }

  // The manifest's lines without their times, sorted (workers finish records in any order).
  std::vector<std::string> ManifestLines(const std::string& folder) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Path(folder + "/batch-manifest.jsonl")));
    for (std::string l; std::getline(in, l);)
      lines.push_back(std::regex_replace(l, std::regex(R"("time":"[^"]*","seconds":[0-9.]+,)"), ""));
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // A database of customers c(id, name) and their purchases l(cid, item).
  void Shop() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path("shop.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE c(id INTEGER, name TEXT); CREATE TABLE l(cid INTEGER, item TEXT);"
                           "INSERT INTO c VALUES (1,'Ada'),(2,'Bob'),(3,'Cy');"
                           "INSERT INTO l VALUES (1,'tea'),(2,'jam'),(3,'figs');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  TempDir dir_;
};

TEST_F(Batch, ShardsInSeparateProcessesMakeWhatOneRunMakesEachRecordOnce) {
  std::vector<std::string> names;
  for (int i = 0; i < 23; ++i) names.push_back("Customer " + std::to_string(i));
  const std::string each = Quote(Records(names));
  const std::string common = "t.docx --each " + each + " -p GREETING=hello";
  CliRun whole = Run(common + " -o 'one/{ID}-{NAME}.docx'");
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err.find('\r'), std::string::npos) << "a progress line off a terminal";

  // Three shards at once, each told its index another way.
  const std::string kestrane = std::string(KESTRANE_CLI) + " batch " + common + " -o 'many/{ID}-{NAME}.docx'";
  const std::string shards = "cd " + Quote(dir_.Path().string()) + " && (" + kestrane + " --shard 0/3 & " +
                             "JOB_COMPLETION_INDEX=1 " + kestrane + " --shards 3 -j 2 & " +
                             "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_COUNT=1 " + kestrane +
                             " --shards 3 & wait) 2>/dev/null";
  ASSERT_EQ(std::system(shards.c_str()), 0);
  for (int s = 0; s < 3; ++s)
    EXPECT_TRUE(fs::exists(Path("many/batch-manifest-" + std::to_string(s) + "-of-3.jsonl")));

  const auto one = Reports("one"), many = Reports("many");
  EXPECT_EQ(one.size(), 23u);
  EXPECT_EQ(one, many);
  EXPECT_EQ(one.at("8-Customer 7.docx"), "Statement for Customer 7\rCustomer 8, hello\r");
  const auto made = MadeCounts("many");
  EXPECT_EQ(made.size(), 23u);
  for (const auto& [record, times] : made) EXPECT_EQ(times, 1) << "record " << record;
}

TEST_F(Batch, ARerunMakesOnlyWhatIsMissingAndForceMakesAll) {
  const std::string args = "t.docx --each " + Quote(Records({"a", "b", "c", "d", "e"})) +
                           " -p GREETING=hi -o 'out/{ID}.docx' -j 2";
  ASSERT_EQ(Run(args).status, 0);
  fs::remove(Path("out/2.docx"));
  fs::remove(Path("out/5.docx"));
  const auto before = fs::last_write_time(Path("out/1.docx"));
  CliRun rerun = Run(args);
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_NE(rerun.err.find("2 made, 3 already there, 0 failed"), std::string::npos) << rerun.err;
  EXPECT_EQ(Reports("out").size(), 5u);
  EXPECT_EQ(fs::last_write_time(Path("out/1.docx")), before);
  CliRun forced = Run(args + " --force");
  EXPECT_NE(forced.err.find("5 made, 0 already there"), std::string::npos) << forced.err;
  // Every run added its lines; the last line of a record is how it stands.
  const auto made = MadeCounts("out");
  EXPECT_EQ(made.at(1), 3);
  EXPECT_EQ(made.at(0), 2);
}

TEST_F(Batch, FailingRecordsAreReportedAndNoValueLeavesTheFolder) {
  const std::string args = "t.docx --each " +
                           Quote(Records({"Ada", "../../escape", "", "a/b", "a_b", std::string(300, 'x'), "/etc"})) +
                           " -o 'out/{NAME}.docx' --key ID";
  CliRun run = Run(args);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("record 4 (out/a_b.docx): the output out/a_b.docx is record 3's"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("record 5 "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("5 made, 0 already there, 2 failed"), std::string::npos) << run.err;
  std::set<std::string> files;
  for (const auto& [name, text] : Reports("out")) files.insert(name);
  EXPECT_EQ(files, (std::set<std::string>{"Ada.docx", ".._.._escape.docx", "_.docx", "a_b.docx", "_etc.docx"}));
  EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "escape.docx"));
  const std::string manifest = ReadFile(Path("out/batch-manifest.jsonl"));
  EXPECT_NE(manifest.find(R"({"record":4,"key":"5","file":"out/a_b.docx","status":"failed")"), std::string::npos)
      << manifest;
}

TEST_F(Batch, DetailsAndOtherDatasetsFollowEachRecord) {
  Shop();
  std::ofstream(Path("d.txt")) << "<#C.NAME> bought <#L.ITEM>\n";
  Convert("d.txt", "d.docx");
  CliRun run = Run("d.docx --each 'C=sqlite:shop.db#SELECT * FROM c ORDER BY id' "
                   "-d 'L=sqlite:shop.db#SELECT * FROM l WHERE cid = :ID' --master L=C -o 'out/{NAME}.docx' -j 2");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReportText(Path("out/Bob.docx")), "Bob bought jam\r");
  EXPECT_EQ(ReportText(Path("out/Cy.docx")), "Cy bought figs\r");
}

// Resident workers (several, or one to keep a time limit) make what one process makes: the same
// reports, the same manifest but for its times, the same failure of a record whose report cannot
// be written, and the same error when a dataset cannot be opened.
// PDF reports are made on every worker, each converting in its own resident converter.
TEST_F(Batch, PdfReportsAreMadeOnEveryWorker) {
  if (!kestrane::word::LibreOfficeAvailable() || !kestrane::word::ProgramAvailable("pdftotext"))
    GTEST_SKIP() << "LibreOffice or poppler is not installed";
  const std::vector<std::string> names = {"Ada", "Bo", "Cy", "Di", "Ed"};
  CliRun run = Run("t.docx --each " + Quote(Records(names)) + " -p GREETING=hi -o 'pdf/{ID}.pdf' -j 2");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("5 made, 0 already there, 0 failed"), std::string::npos) << run.err;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto text = kestrane::word::RunProgram({"pdftotext", Path("pdf/" + std::to_string(i + 1) + ".pdf"), "-"},
                                                 std::chrono::seconds(60));
    EXPECT_NE(text.output.find("Statement for " + names[i]), std::string::npos) << text.output;
  }
}

// A batch's PDFs are written for archives when asked, in one process and on workers alike.
TEST_F(Batch, PdfReportsForArchives) {
  if (!kestrane::word::LibreOfficeAvailable() || !kestrane::word::ProgramAvailable("pdfinfo"))
    GTEST_SKIP() << "LibreOffice or poppler is not installed";
  for (const std::string jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const std::string out = "archive" + jobs;
    CliRun run = Run("t.docx --each " + Quote(Records({"Ada", "Bo"})) + " -p GREETING=hi -o '" + out +
                     "/{ID}.pdf' --pdf-a 2b -j " + jobs);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* id : {"1", "2"}) {
      const auto meta = kestrane::word::RunProgram({"pdfinfo", "-meta", Path(out + "/" + id + ".pdf")},
                                                   std::chrono::seconds(60));
      EXPECT_NE(meta.output.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << meta.output;
    }
  }
}

TEST_F(Batch, WorkersMakeWhatOneProcessMakes) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("Customer " + std::to_string(i));
  // Options of every kind reach the workers: a repeated one, one of two values, a flag.
  const std::string common =
      "t.docx --each " + Quote(Records(names)) + " -p GREETING=hi --key NAME --marks '<#' '>' --force";
  const std::vector<std::string> runs = {"-j 1", "-j 2", "-j 3 --timeout 60", "--timeout 60"};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(runs[r]);
    const std::string out = "out" + std::to_string(r);
    fs::create_directories(Path(out + "/4-Customer 3.docx"));  // a folder where a report should go
    CliRun run = Run(common + " -o '" + out + "/{ID}-{NAME}.docx' " + runs[r]);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("8 made, 0 already there, 1 failed"), std::string::npos) << run.err;
    EXPECT_EQ(Reports(out), Reports("out0"));
    EXPECT_EQ(Reports(out).size(), 8u);
    std::vector<std::string> manifest = ManifestLines(out);
    for (std::string& line : manifest) line = std::regex_replace(line, std::regex(out + "/"), "out0/");
    EXPECT_EQ(manifest, ManifestLines("out0"));
  }
  const std::string failed = ReadFile(Path("out1/batch-manifest.jsonl"));
  EXPECT_NE(failed.find(R"("file":"out1/4-Customer 3.docx","status":"failed")"), std::string::npos) << failed;

  for (const std::string& jobs : runs) {
    SCOPED_TRACE(jobs);
    CliRun run = Run(common + " -o 'missing/{ID}.docx' -d 'L=csv:nothere.csv' " + jobs);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kestrane: csv:nothere.csv: file not found\n");
  }
}

// A record whose report outlasts --timeout, or that brings its worker down (here: the kernel kills
// it at the processes' CPU time limit, as the OOM killer would at a memory limit), fails with the
// reason; its worker is replaced and the other records are made.
TEST_F(Batch, ARecordThatStopsItsWorkerFailsAlone) {
  // The data pool's query counts to a hundred million for the third customer only.
  std::ofstream(Path("slow.txt"))
      << "<DataPool><DS:N>WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
         "WHERE (CASE WHEN <#C.ID> = 3 THEN 100000000 ELSE 1 END) > n) SELECT count(*) AS N FROM r</DS></DataPool>\n"
         "<#C.NAME> counted <#N.N>\n";
  Convert("slow.txt", "slow.docx");
  Shop();
  fs::create_directories(Path("tmp"));
  const std::string common = "slow.docx --each " + Quote(Records({"a", "b", "c", "d", "e", "f", "g"})) +
                             " --db " + Quote("sqlite:" + Path("shop.db"));
  const struct {
    std::string args, environment, error;
  } cases[] = {
      {"-j 2 --timeout 2", "", "it took longer than 2 s and was stopped"},
      {"--timeout 1.5", "", "it took longer than 1.5 s and was stopped"},
      {"-j 2", "ulimit -c 0; ulimit -t 2;", "its worker ended (signal Killed) while making it"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.args + " " + c.environment);
    const std::string out = "out" + std::to_string(i);
    // A worker that is killed leaves its temporary folder: in the test's folder, not in /tmp.
    CliRun run = Run(common + " -o '" + out + "/{ID}.docx' " + c.args, c.environment + " TMPDIR=" + Path("tmp"));
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("record 2 (" + out + "/3.docx): " + c.error), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("6 made, 0 already there, 1 failed"), std::string::npos) << run.err;
    const auto reports = Reports(out);
    EXPECT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports.count("3.docx"), 0u);
    EXPECT_EQ(reports.at("7.docx"), "g counted 1\r");
    const std::string manifest = ReadFile(Path(out + "/batch-manifest.jsonl"));
    EXPECT_NE(manifest.find(R"({"record":2,"key":"2","file":")" + out + R"(/3.docx","status":"failed")"),
              std::string::npos)
        << manifest;
  }
}

// On a terminal, the progress line: done of total, the rate, the time left while there is some,
// redrawn in place. (Off a terminal there is none: see the first test.)
TEST_F(Batch, ATerminalShowsTheProgressLine) {
  const std::string command = "cd " + Quote(dir_.Path().string()) + " && " + KESTRANE_CLI + " batch t.docx --each " +
                              Quote(Records({"a", "b", "c", "d", "e"})) + " -o 'out/{ID}.docx'";
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));  // ends in EIO once the child is gone
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_TRUE(std::regex_search(seen, std::regex(R"(\r1/5 reports, [0-9.]+/s, \d+s left\x1b\[K)"))) << seen;
  EXPECT_TRUE(std::regex_search(seen, std::regex(R"(\r5/5 reports, [0-9.]+/s, \d+s\x1b\[K\r?\n)"))) << seen;
  EXPECT_NE(seen.find("5 made, 0 already there, 0 failed"), std::string::npos) << seen;
}

TEST_F(Batch, UsageErrors) {
  const std::string each = " --each " + Quote(Records({"a", "b"}));
  const struct {
    std::string args, environment, message;
  } cases[] = {
      {"t.docx" + each + " -o 'out/{ID}.docx' --shard 3/3", "", "does not exist"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --shards 3", "", "neither is set"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --shard 0/2 --shards 2", "", "not both"},
      {"t.docx" + each + " -o 'out/report.docx'", "", "names no {FIELD}"},
      {"t.docx" + each + " -o 'out/{ID.docx'", "", "without its"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --master C=C", "", "cannot be a detail"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --jobs 0", "", "1 or more"},
      {"t.docx" + each + " -o 'out/{CODE}.docx'", "", "CODE, which is not a field"},
      {"missing.docx" + each + " -o 'out/{ID}.docx'", "", "Template missing.docx not found!"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --shards 2", "JOB_COMPLETION_INDEX=2", "does not exist"},
      // A count of none is refused as --shard 0/0 is, whatever the scheduler says.
      {"t.docx" + each + " -o 'out/{ID}.docx' --shards 0", "SLURM_ARRAY_TASK_ID=1", "1 or more"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --shards 0", "", "1 or more"},
      {"t.docx" + each + " -o 'out/{ID}.docx' --shards -1", "JOB_COMPLETION_INDEX=0", "1 or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun run = Run(c.args, c.environment);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out"))) << "nothing is written";
  }
}

}  // namespace
