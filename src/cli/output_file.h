// The output file of the document commands: the rules for replacing one, and writing it.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kestrane::cli {

// The output of a command that prints by default: -o FILE writes it to FILE instead, replacing
// one only with --force.
struct OutputArgs {
  std::string out = "-";
  bool force = false;
};
void AddOutputOptions(CLI::App& command, OutputArgs& args);

// "-" is standard output: any format may be written there.
bool IsStandardOutput(const std::string& out);

// Checked before any work is done: OUT must be a place a document can be written (not a device,
// FIFO, socket or folder, nor a link naming nothing), it may never be one of the inputs, and an
// existing OUT (a symbolic link counts as one) is replaced only with --force or when the user says
// so on a terminal. Throws with the reason.
void CheckOutput(const std::string& out, const std::vector<std::string>& inputs, bool force);

// Writes the bytes to standard output, or atomically to the file.
void WriteOutput(const std::string& out, const std::string& bytes);

}  // namespace kestrane::cli
