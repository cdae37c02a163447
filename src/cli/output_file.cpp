// Replacing and writing the output of `render` and `convert`, with one set of rules for both.
#include "cli/output_file.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/ascii.h"
#include "util/files.h"

namespace kestrane::cli {

namespace {

// Counts anything but a typed y or yes, in either case and with spaces around it, as a refusal.
// Both stdin and stderr must be terminals, so a run in a script or pipe gets false at once instead
// of waiting for an answer.
bool AskOnTerminal(const std::string& question) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) return false;
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  answer = Trim(answer);
  answer = AsciiLower(answer);
  return answer == "y" || answer == "yes";
}

}  // namespace

// The options keep references to the fields of args, so args must outlive the parsing of command.
void AddOutputOptions(CLI::App& command, OutputArgs& args) {
  command.add_option("-o,--output", args.out, "the file to write (default: - for standard output)");
  command.add_flag("--force", args.force, "overwrite an existing file");
}

bool IsStandardOutput(const std::string& out) { return out == "-"; }

void CheckOutput(const std::string& out, const std::vector<std::string>& inputs, bool force) {
  if (IsStandardOutput(out)) return;
  // The comparison with the inputs comes before force is looked at, so --force cannot make a
  // command overwrite what it reads.
  const std::string target = OutputTarget(out);
  for (const std::string& in : inputs) {
    if (!in.empty() && SameFile(in, target))
      throw Exception("Refusing to write over the input file " + in);
  }
  if (force || !PathExists(out)) return;
  if (!AskOnTerminal("File " + out + " already exists. Overwrite?"))
    throw Exception(out + " already exists; use --force to overwrite it");
}

void WriteOutput(const std::string& out, const std::string& bytes) {
  if (!IsStandardOutput(out)) {
    WriteFileAtomically(out, bytes);
    return;
  }
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Output may still sit in the buffer after write; flushing first lets the test below see a
  // failure such as a full disk.
  std::cout.flush();
  if (!std::cout) throw Exception("Cannot write to standard output");
}

}  // namespace kestrane::cli
