// The options of `kestrane batch`, as its command line gives them. The batch's workers read the
// same options again from the arguments the command was given (handed to them in their
// configuration message, never on their own command line), so every process makes its reports
// alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/report_options.h"

namespace CLI {
class App;
}

namespace kestrane::cli {

struct BatchArgs {
  std::string templateFile, each, pattern, shard, key;
  std::optional<int> shards;  // unset unless --shards was given (0 is a count it refuses)
  int jobs = 1;
  std::optional<double> timeoutSeconds;  // for one report; none by default
  bool force = false;
  ReportOptions report;
  PdfArgs pdf;  // for PDF reports
};

// Adds the batch's options and its template argument to a command.
void AddBatchOptions(CLI::App& command, BatchArgs& args);

// The options and arguments the command line gave `command` (one that AddBatchOptions set up), as
// arguments that read back to the same values.
std::vector<std::string> GivenArguments(const CLI::App& command);

// Reads arguments that GivenArguments made. Raises for arguments it does not take.
BatchArgs ParseBatchArguments(const std::vector<std::string>& arguments);

}  // namespace kestrane::cli
