// The batch command's options, on its command line and read back in its workers (see batch_args.h).
#include "cli/batch_args.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "kestrane/host/exception.h"

namespace kestrane::cli {

// Each option is bound to a field of args by reference, so args has to outlive every parse of the
// command. The batch command and ParseBatchArguments both set up their options here, which is what
// lets a worker read back what the command line accepted. An option added here reaches the workers
// through GivenArguments without further code.
void AddBatchOptions(CLI::App& cmd, BatchArgs& args) {
  cmd.add_option("template", args.templateFile, "the template (.docx, .dotx, .odt, .rtf, .txt…)")->required();
  cmd.add_option("--each", args.each,
                 "NAME=SOURCE: one report per record of SOURCE, with the dataset NAME on that record")
      ->required();
  cmd.add_option("-o,--output", args.pattern,
                 "where each report goes, with {FIELD} for the record's values: out/{ID}.docx")
      ->required();
  AddReportOptions(cmd, args.report);
  AddPdfOptions(cmd, args.pdf);
  // The shard stays text at this point: ChooseShard parses it later, so a malformed I/N passes the
  // option parser and is refused there.
  cmd.add_option("--shard", args.shard, "I/N: make the records k with k mod N = I (I from 0)");
  cmd.add_option("--shards", args.shards,
                 "N shards, this one's index from the scheduler (JOB_COMPLETION_INDEX, SLURM_ARRAY_TASK_ID, "
                 "AWS_BATCH_JOB_ARRAY_INDEX); without it, the count is the scheduler's too");
  cmd.add_option("--jobs,-j", args.jobs,
                 "worker processes on this machine (default 1); PDF, ODT and RTF go through one "
                 "process and its resident converter");
  cmd.add_option("--timeout", args.timeoutSeconds,
                 "seconds one report may take; a record that takes longer fails and the batch goes on "
                 "(default: no limit)")
      ->check(CLI::PositiveNumber);
  cmd.add_option("--key", args.key, "the field that names a record in the manifest (default: its number)");
  cmd.add_flag("--force", args.force, "make reports again that already exist");
}

// Walks the options in the order they were added, not the order typed, and writes one argument per
// value. For example, "t.docx --force -j 4" becomes "--jobs=4", "--force=true", "--", "t.docx".
std::vector<std::string> GivenArguments(const CLI::App& command) {
  std::vector<std::string> arguments, positional;
  for (const CLI::Option* option : command.get_options()) {
    // An option that was not given is left out, so the reader keeps the default in BatchArgs and
    // an unset optional stays unset.
    if (option->count() == 0) continue;
    for (const std::string& value : option->results()) {
      // "--name=value" and "-xvalue" read back whatever the value starts with. (A flag's value is
      // "true", which its long name takes after "=": every flag of the batch has one.)
      if (!option->get_lnames().empty())
        arguments.push_back("--" + option->get_lnames().front() + "=" + value);
      else if (!option->get_snames().empty())
        arguments.push_back("-" + option->get_snames().front() + value);
      else
        positional.push_back(value);
    }
  }
  // Positional values go last, behind "--", so that a template whose name starts with a dash is
  // not read as an option.
  if (!positional.empty()) {
    arguments.push_back("--");
    arguments.insert(arguments.end(), positional.begin(), positional.end());
  }
  return arguments;
}

BatchArgs ParseBatchArguments(const std::vector<std::string>& arguments) {
  BatchArgs args;
  CLI::App app;
  AddBatchOptions(app, args);
  // The vector form of parse takes its arguments from the back, so "--jobs=4", "--", "t.docx" must
  // be passed as "t.docx", "--", "--jobs=4".
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // as CLI11 takes them
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // A missing required option or a failed check, such as a timeout of 0, also arrives here as a
    // ParseError.
    throw Exception(std::string("the batch's arguments do not read back: ") + e.what());
  }
  return args;
}

}  // namespace kestrane::cli
