// The shared helpers of the tests of the kestrane command.
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kestrane/automation/word.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

namespace {

// The status of std::system and pclose is a wait status, not the exit code itself, and WEXITSTATUS
// has a meaning only after WIFEXITED says yes. A command that could not be started (-1) and one
// ended by a signal both come out as -1, which no real exit code (0 to 255) can be.
int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReportText(const std::string& path) {
  auto w = word::CreateOleObject("Word.Application");
  std::string text = w.Documents().Add(path).Content().Text();
  w.Quit();
  return text;
}

CliRun RunKestrane(const std::string& args, const TempDir& folder, const std::string& prefix) {
  // The prefix is joined on as it stands, so it brings its own blank or `&&` at the end. The
  // redirections belong to the kestrane command alone: output of a `cd` before it is not caught.
  const std::string command = prefix + KESTRANE_CLI + " " + args + " </dev/null >" +
                              Quote(folder.File("stdout")) + " 2>" + Quote(folder.File("stderr"));
  CliRun run;
  run.status = ExitStatus(std::system(command.c_str()));
  run.out = ReadFile(folder.File("stdout"));
  run.err = ReadFile(folder.File("stderr"));
  return run;
}

CliRun RunKestraneMerged(const std::string& args, const std::string& prefix) {
  CliRun run;
  const std::string command = prefix + KESTRANE_CLI + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // Reading to the end comes before pclose, which waits for the command: a command still writing
  // into a full pipe would otherwise not get to its end.
  run.status = ExitStatus(::pclose(pipe));
  return run;
}

bool PythonDocxInstalled() { return std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0; }

bool LibreOfficeInstalled() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

bool PythonDocxHolds(const std::string& path, const std::string& text, const std::string& condition) {
  // The script stands in double quotes for the shell, so `text` and `condition` must do without
  // double quotes and write Python strings in single ones. The path goes in as sys.argv[1]. A
  // Python exception, for example on a document that does not open, also ends in a status other
  // than 0 and so counts as false.
  const std::string check = "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); t=" + text +
                            "; sys.exit(0 if " + condition + " else 1)\" " + Quote(path);
  return std::system(check.c_str()) == 0;
}

bool LibreOfficeConverts(const TempDir& folder, const std::string& path, const std::string& format) {
  // soffice writes the converted file into the current directory, hence the `cd`; a relative
  // `path` would be looked for there too. A profile inside the folder keeps tests that run side by
  // side from meeting in one LibreOffice instance, and a conversion still running after 180
  // seconds is ended and counts as failed.
  const std::string convert = "cd " + Quote(folder.Path().string()) +
                              " && timeout 180 soffice -env:UserInstallation=file://" + folder.Path().string() +
                              "/lo --headless --convert-to " + format + " " + Quote(path) + " >/dev/null 2>&1";
  return std::system(convert.c_str()) == 0;
}

}  // namespace kestrane::testing
