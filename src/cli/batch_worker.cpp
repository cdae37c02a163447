// The batch worker's messages and its loop, and the hidden `batch-worker` command that runs it
// (see batch_worker.h).
#include "cli/batch_worker.h"

#include <CLI/CLI.hpp>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/batch_args.h"
#include "cli/batch_maker.h"
#include "cli/command.h"
#include "util/signal_cleanup.h"

namespace kestrane::cli {
namespace {

using workers::ReadMessage;
using workers::ReadResult;
using workers::WorkerMessage;
using workers::WriteMessage;

WorkerMessage Refusal(const std::string& error) {
  WorkerMessage m;
  m.Add("error", error);
  return m;
}

}  // namespace

WorkerMessage BatchWorkerConfig(const std::vector<std::string>& arguments) {
  WorkerMessage m;
  for (const std::string& a : arguments) m.Add("arg", a);
  return m;
}

WorkerMessage BatchWorkerRequest(std::int64_t record, const std::string& file) {
  WorkerMessage m;
  m.Add("record", std::to_string(record));
  m.Add("file", file);
  return m;
}

BatchOutcome BatchWorkerOutcome(const WorkerMessage& answer, std::vector<HeldFile>& files) {
  BatchOutcome outcome;
  outcome.Status = answer.Get("status") == "made" ? BatchStatus::Made : BatchStatus::Failed;
  outcome.Error = answer.Get("error");
  if (outcome.Status == BatchStatus::Failed && outcome.Error.empty()) outcome.Error = "the worker gave no reason";
  outcome.Seconds = std::strtod(answer.Get("seconds").c_str(), nullptr);
  for (const auto& [name, value] : answer.fields) {
    if (name == "held.path") files.push_back({value, "", ""});
    if (files.empty()) continue;
    if (name == "held.target") files.back().target = value;
    if (name == "held.temp") files.back().temp = value;
  }
  return outcome;
}

int RunBatchWorker(int fd) {
  WorkerMessage message;
  if (ReadMessage(fd, message) != ReadResult::Ok) return 1;
  std::vector<std::string> arguments;
  for (const auto& [name, value] : message.fields)
    if (name == "arg") arguments.push_back(value);
  std::unique_ptr<BatchMaker> maker;
  try {
    maker = std::make_unique<BatchMaker>(ParseBatchArguments(arguments));
  } catch (const std::exception& e) {
    WriteMessage(fd, Refusal(OneLine(e.what())));
    return 1;
  }
  WorkerMessage ready;
  ready.Add("ready", "1");
  if (!WriteMessage(fd, ready)) return 0;
  // The reports stay under their temporary names: the batch puts them in place, in groups.
  HoldCommits(true);
  for (;;) {
    if (ReadMessage(fd, message) != ReadResult::Ok) return 0;  // the batch has closed: done
    const BatchOutcome outcome = maker->Make(std::strtoll(message.Get("record").c_str(), nullptr, 10),
                                             message.Get("file"));
    WorkerMessage answer;
    answer.Add("status", outcome.Status == BatchStatus::Made ? "made" : "failed");
    if (!outcome.Error.empty()) answer.Add("error", outcome.Error);
    answer.Add("seconds", std::to_string(outcome.Seconds));
    for (const HeldFile& f : TakeHeldFiles()) {
      if (outcome.Status != BatchStatus::Made) {
        ::unlink(f.temp.c_str());
      } else {
        answer.Add("held.path", f.path);
        answer.Add("held.target", f.target);
        answer.Add("held.temp", f.temp);
      }
      // This worker is done with the file: a signal that ends it must not take away what the
      // batch now holds.
      ForgetOnSignal(f.temp);
    }
    if (!WriteMessage(fd, answer)) return 0;
  }
}

namespace {

void Setup(CLI::App& app) {
  // Started by `kestrane batch --jobs J` itself, never by hand.
  auto* worker = app.add_subcommand("batch-worker", "");
  worker->group("");
  worker->callback([] {
    struct stat socket;
    if (::fstat(3, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
      std::cerr << "kestrane: batch-worker is started by `kestrane batch --jobs J` itself\n";
      std::exit(2);
    }
    // A worker outlives no batch: it ends when the batch does, however the batch ended.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::exit(RunBatchWorker(3));
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
