// What the tests of the kestrane command share: shell quoting, running the command and keeping
// what it writes, reading a report back, and the other readers of a report (python-docx,
// LibreOffice) that check it where they are installed.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace kestrane::testing {

// An argument for the shell, in single quotes.
std::string Quote(const std::string& s);
// The bytes of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// The main text of a document, as the engine reads it.
std::string ReportText(const std::string& path);

struct CliRun {
  int status = -1;  // the exit status; -1 when a signal ended the command
  std::string out, err;
};

// `kestrane ARGS` through the shell with stdin from /dev/null (no terminal to ask on); its stdout
// and stderr go through the files "stdout" and "stderr" of the folder. `prefix` stands before the
// command: a `cd`, variables of the environment, a time limit.
CliRun RunKestrane(const std::string& args, const TempDir& folder, const std::string& prefix = "");
// The same with stdout and stderr together in out, read through a pipe.
CliRun RunKestraneMerged(const std::string& args, const std::string& prefix = "");

// Whether python-docx / LibreOffice's soffice is there to check a report with.
bool PythonDocxInstalled();
bool LibreOfficeInstalled();
// python-docx opens the document as d, takes t = `text` (a Python expression of d), and tells
// whether `condition` (one of t) holds.
bool PythonDocxHolds(const std::string& path, const std::string& text, const std::string& condition);
// LibreOffice converts the document into the folder as `format` ("pdf", "txt"), with a profile of
// its own there; whether it succeeded.
bool LibreOfficeConverts(const TempDir& folder, const std::string& path, const std::string& format);

}  // namespace kestrane::testing
