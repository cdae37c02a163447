// `kestrane batch TEMPLATE --each NAME=SOURCE -o PATTERN [render's options] [--shard I/N |
// --shards N] [--jobs J] [--timeout SECONDS] [--key FIELD] [--force]`: one report per record of the --each source,
// made with the template's dataset NAME holding that one record (and --master details following
// it), saved under PATTERN with {FIELD} replaced by the record's value, made safe for a file name.
//
// Record k belongs to shard k mod N; under a scheduler (a Kubernetes Indexed Job, a Slurm or AWS
// Batch array) the index, and the count where --shards does not give it, come from it (see
// batch_scheduler.h). Reports already made are skipped unless --force, so a shard
// that died is simply run again; each report is written atomically and made durable. A manifest
// of JSON lines beside the reports tells how each record went. A record that fails is named on
// stderr and the batch goes on; the exit status is 1 when any failed. --jobs J makes the reports
// in J resident worker processes, fed a record at a time; --timeout fails a record whose report
// takes longer. On a terminal a progress line shows the count, the rate and the time left.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/batch_args.h"
#include "cli/batch_committer.h"
#include "cli/batch_jobs.h"
#include "cli/batch_maker.h"
#include "cli/batch_progress.h"
#include "cli/batch_scheduler.h"
#include "cli/command.h"
#include "cli/report_options.h"
#include "core/batch.h"
#include "core/batch_manifest.h"
#include "kestrane/data/datasource.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"

namespace kestrane::cli {
namespace {

BatchShard Shard(const BatchArgs& args) {
  std::string note;
  BatchShard shard;
  try {
    shard = ChooseShard(args.shard, args.shards, ProcessEnvironment, &note);
  } catch (const Exception& e) {
    throw CLI::ValidationError(e.Message());
  }
  if (!note.empty()) std::cerr << "kestrane batch: " << note << "\n";
  return shard;
}

// Makes the reports in this process, one after another.
void MakeHere(const BatchArgs& args, const std::vector<BatchJob>& jobs, const ItemDone& done) {
  BatchMaker maker(args);
  BatchCommitter committer([&jobs](std::size_t i) { return jobs[i].file; }, done);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const BatchOutcome outcome = maker.Make(jobs[i].record, jobs[i].file);
    if (outcome.Status == BatchStatus::Failed)
      committer.Failed(i, outcome);
    else
      committer.Made(i, outcome);
  }
  committer.Finish();
}

void Batch(const BatchArgs& args, const std::vector<std::string>& arguments) {
  const std::string eachName = NameOf(args.each, "--each");
  for (const std::string& m : args.report.masters) {
    if (AnsiSameText(NameOf(m, "--master"), eachName))
      throw CLI::ValidationError("--master", "the --each dataset " + eachName + " cannot be a detail");
  }
  if (args.jobs < 1) throw CLI::ValidationError("--jobs", "needs 1 or more");
  const BatchShard shard = Shard(args);
  std::unique_ptr<OutputPattern> pattern;
  try {
    pattern = std::make_unique<OutputPattern>(args.pattern);
  } catch (const Exception& e) {
    throw CLI::ValidationError("-o", e.Message());
  }
  ReportSaveFormat(args.report, args.pattern);  // a pattern that names no format is refused now
  // Settled before any report: the options every worker will read the same way.
  { const ReportSetup check(args.report, args.templateFile); }
  if (!FileExists(args.templateFile)) throw Exception("Template " + args.templateFile + " not found!");

  std::vector<BatchItem> plan;
  {
    const std::string source = args.each.substr(eachName.size() + 1);
    std::unique_ptr<TDataSet> records;
    try {
      records = OpenDataSource(source, args.report.sources);
    } catch (const Exception& e) {
      throw Exception(OneLine(e.Message()));
    }
    plan = PlanBatch(*records, *pattern, args.key, shard);
  }

  // What is left to make; the rest is settled now (and keeps Made as its status meanwhile).
  const std::vector<std::string> inputs = {args.templateFile, args.report.paramsFile};
  std::vector<BatchOutcome> settled(plan.size());
  std::vector<std::size_t> toMake;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    BatchItem& item = plan[i];
    BatchOutcome& outcome = settled[i];
    if (!item.Error.empty()) {
      outcome.Status = BatchStatus::Failed;
      outcome.Error = item.Error;
      continue;
    }
    if (!PathExists(item.File)) {
      toMake.push_back(i);
      continue;
    }
    for (const std::string& in : inputs) {
      if (!in.empty() && SameFile(in, item.File)) {
        outcome.Status = BatchStatus::Failed;
        outcome.Error = "the output " + item.File + " is the input file " + in;
      }
    }
    if (outcome.Status == BatchStatus::Failed) continue;
    if (args.force)
      toMake.push_back(i);
    else
      outcome.Status = BatchStatus::Skipped;
  }

  BatchManifest manifest(ManifestPath(*pattern, shard));
  BatchProgress progress(static_cast<std::int64_t>(toMake.size()));
  std::int64_t made = 0, skipped = 0, failed = 0;
  auto record = [&](const BatchItem& item, const BatchOutcome& outcome) {
    manifest.Add(item, outcome);
    if (outcome.Status == BatchStatus::Made) ++made;
    if (outcome.Status == BatchStatus::Skipped) ++skipped;
    if (outcome.Status != BatchStatus::Failed) return;
    ++failed;
    progress.Message("record " + std::to_string(item.Record) + " (" +
                     (item.File.empty() ? item.Key : item.File) + "): " + outcome.Error);
  };
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const bool pending = settled[i].Status == BatchStatus::Made;
    if (!pending) record(plan[i], settled[i]);
  }

  std::vector<BatchJob> jobs;
  for (std::size_t i : toMake) jobs.push_back({plan[i].Record, plan[i].File});
  const ItemDone done = [&](std::size_t i, const BatchOutcome& outcome) {
    record(plan[toMake[i]], outcome);
    progress.Step();
  };
  // A time limit needs a worker to stop; several jobs need several workers. Each worker converts
  // the reports LibreOffice writes (PDF, ODT, RTF) in a resident converter of its own, so J jobs
  // convert J at once.
  const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(args.jobs), jobs.size()));
  if (workers > 1 || (args.timeoutSeconds && !jobs.empty()))
    MakeOnWorkers(arguments, jobs, workers, args.timeoutSeconds, done);
  else if (!jobs.empty())
    MakeHere(args, jobs, done);
  progress.Finish();
  manifest.Sync();
  std::cerr << "kestrane batch: " << made << " made, " << skipped << " already there, " << failed
            << " failed (manifest " << manifest.Path() << ")\n";
  if (failed > 0) throw Exception(std::to_string(failed) + " of " + std::to_string(plan.size()) + " records failed");
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("batch", "make one report per record of a data source");
  auto args = std::make_shared<BatchArgs>();
  AddBatchOptions(*cmd, *args);
  cmd->footer("Example: kestrane batch statement.docx --each \"C=sqlite:shop.db#SELECT * FROM customers ORDER BY id\" "
              "-o \"out/{ID}.pdf\"");
  cmd->callback([args, cmd]() { Batch(*args, GivenArguments(*cmd)); });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
