// Running a program from an argument vector (no shell, arguments never interpreted), in its own
// process group, with a time limit; its output is kept for the error message. Or starting one that
// is not waited for.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kestrane::word {

struct ProgramResult {
  int exitCode = -1;   // -1 when killed by a signal or the time limit
  bool timedOut = false;
  std::string output;  // stdout and stderr together, at most 64 KiB
};

// Runs argv[0] (looked up in PATH) and waits for it. Throws kestrane::Exception when the program
// cannot be started (the message names it); a non-zero exit is reported in the result.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Where the program is run from: the first executable file of that name in PATH's folders, or
// the program itself when given with a slash and executable; "" when there is none.
std::string FindProgram(const std::string& program);
bool ProgramAvailable(const std::string& program);

// Starts argv[0] detached from this process (its own session, never waited for) and returns at
// once: whether it could be started. Never throws.
bool StartDetached(const std::vector<std::string>& argv);

}  // namespace kestrane::word
