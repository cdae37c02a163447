// `kestrane batch TEMPLATE --each NAME=SOURCE -o PATTERN [render's options] [--shard I/N |
// --shards N] [--jobs J] [--key FIELD] [--force]`: one report per record of the --each source,
// made with the template's dataset NAME holding that one record (and --master details following
// it), saved under PATTERN with {FIELD} replaced by the record's value, made safe for a file name.
//
// Record k belongs to shard k mod N; --shards N takes this process's index from the scheduler
// (see ShardIndexFromEnvironment). Reports already made are skipped unless --force, so a shard
// that died is simply run again; each report is written atomically and made durable. A manifest
// of JSON lines beside the reports tells how each record went. A record that fails is named on
// stderr and the batch goes on; the exit status is 1 when any failed. --jobs J makes the reports
// in J worker processes. On a terminal a progress line shows the count, the rate and the time left.
#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/batch_committer.h"
#include "cli/batch_progress.h"
#include "cli/batch_workers.h"
#include "cli/command.h"
#include "cli/report_options.h"
#include "core/batch.h"
#include "core/batch_record.h"
#include "core/batch_manifest.h"
#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/data/datasource.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/host/streams.h"
#include "util/files.h"

namespace kestrane::cli {
namespace {

struct BatchArgs {
  std::string templateFile, each, pattern, shard, key;
  std::optional<int> shards;  // unset unless --shards was given (0 is a count it refuses)
  int jobs = 1;
  bool force = false;
  ReportOptions report;
};

BatchShard ChooseShard(const BatchArgs& args) {
  if (!args.shard.empty() && args.shards)
    throw CLI::ValidationError("--shards", "give --shard I/N or --shards N, not both");
  try {
    if (!args.shard.empty()) return ParseShard(args.shard);
    if (!args.shards) return {};
    if (*args.shards < 1) throw Exception("--shards needs a count of 1 or more");
    const std::optional<int> index = ShardIndexFromEnvironment();
    if (!index)
      throw Exception("--shards N takes the shard from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID; neither is set");
    return ParseShard(std::to_string(*index) + "/" + std::to_string(*args.shards));
  } catch (const Exception& e) {
    throw CLI::ValidationError("--shard", e.Message());
  }
}

bool SavesAsPackage(int saveFormat) { return saveFormat == 0 || saveFormat == 12 || saveFormat == 16; }

// Formats LibreOffice writes: the process keeps one resident converter for them, so their reports
// are made by one process (the conversion, not the filling, is what takes the time).
bool ConvertedByLibreOffice(int saveFormat) {
  return saveFormat == word::wdFormatPDF || saveFormat == word::wdFormatOpenDocumentText ||
         saveFormat == word::wdFormatRTF;
}

// The body of a worker: its own datasets and component, the records in order.
// Items are positions in toMake, which holds positions in the plan.
void MakeReports(const BatchArgs& args, const OutputPattern& pattern, int saveFormat,
                 const std::vector<BatchItem>& plan, const std::vector<std::size_t>& toMake,
                 const std::vector<std::size_t>& items, const ItemDone& done) {
  const std::string eachName = NameOf(args.each, "--each");
  const ReportDatasets datasets(args.report, {args.each});
  const ReportSetup setup(args.report, args.templateFile);
  TKestrane k;
  datasets.List(k);
  setup.Apply(k);
  // A report is made only where none was, or with --force: the plan settled that.
  SetConfirmDialog([](const std::string&) { return true; });
  BatchCommitter committer([&](std::size_t i) { return plan[toMake[i]].File; }, done);
  TDataSet& records = *datasets.Find(eachName);
  // The component sees a copy of the current record under NAME; details stay on the source.
  BatchRecord current(records);
  for (int e = 0; e < k.DataSetList().Count(); ++e) {
    TKestraneDSItem& entry = *k.DataSetList().GetDsItem(e);
    if (entry.Dataset() == &records) entry.SetDataset(&current.DataSet());
  }
  records.First();
  std::int64_t at = 0;  // the record the cursor stands on
  std::filesystem::path madeFolder;  // the last folder made for a report
  for (std::size_t i : items) {
    const BatchItem& item = plan[toMake[i]];
    const auto start = std::chrono::steady_clock::now();
    BatchOutcome outcome;
    try {
      while (at < item.Record && !records.Eof()) {
        records.Next();
        ++at;
      }
      if (records.Eof() || BatchFileOf(records, pattern) != item.File)
        throw Exception("the records changed since the batch started");
      current.Take(records);
      const std::filesystem::path folder = std::filesystem::path(item.File).parent_path();
      if (!folder.empty() && folder != madeFolder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        madeFolder = folder;
      }
      k.Parse();
      if (SavesAsPackage(saveFormat)) {
        k.SaveDoc(item.File);
      } else {
        TMemoryStream bytes;
        k.SaveDocToStream(bytes, saveFormat);
        WriteFileAtomically(item.File, bytes.Bytes());
      }
    } catch (const std::exception& e) {
      outcome.Status = BatchStatus::Failed;
      outcome.Error = OneLine(e.what());
    }
    k.CloseWord();
    setup.EndReport();
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.Status == BatchStatus::Failed)
      committer.Failed(i, outcome);
    else
      committer.Made(i, outcome);
  }
  committer.Finish();
}

void Batch(const BatchArgs& args) {
  const std::string eachName = NameOf(args.each, "--each");
  for (const std::string& m : args.report.masters) {
    if (AnsiSameText(NameOf(m, "--master"), eachName))
      throw CLI::ValidationError("--master", "the --each dataset " + eachName + " cannot be a detail");
  }
  if (args.jobs < 1) throw CLI::ValidationError("--jobs", "needs 1 or more");
  const BatchShard shard = ChooseShard(args);
  std::unique_ptr<OutputPattern> pattern;
  try {
    pattern = std::make_unique<OutputPattern>(args.pattern);
  } catch (const Exception& e) {
    throw CLI::ValidationError("-o", e.Message());
  }
  const int saveFormat = ReportSaveFormat(args.report, args.pattern);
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

  RunWorkers(
      toMake.size(), ConvertedByLibreOffice(saveFormat) ? 1 : args.jobs,
      [&](const std::vector<std::size_t>& items, const ItemDone& done) {
        MakeReports(args, *pattern, saveFormat, plan, toMake, items, done);
      },
      [&](std::size_t i, const BatchOutcome& outcome) {
        record(plan[toMake[i]], outcome);
        progress.Step();
      });
  progress.Finish();
  manifest.Sync();
  std::cerr << "kestrane batch: " << made << " made, " << skipped << " already there, " << failed
            << " failed (manifest " << manifest.Path() << ")\n";
  if (failed > 0) throw Exception(std::to_string(failed) + " of " + std::to_string(plan.size()) + " records failed");
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("batch", "make one report per record of a data source");
  auto args = std::make_shared<BatchArgs>();
  cmd->add_option("template", args->templateFile, "the template (.docx, .dotx, .odt, .rtf, .txt…)")->required();
  cmd->add_option("--each", args->each,
                  "NAME=SOURCE: one report per record of SOURCE, with the dataset NAME on that record")
      ->required();
  cmd->add_option("-o,--output", args->pattern,
                  "where each report goes, with {FIELD} for the record's values: out/{ID}.docx")
      ->required();
  AddReportOptions(*cmd, args->report);
  cmd->add_option("--shard", args->shard, "I/N: make the records k with k mod N = I (I from 0)");
  cmd->add_option("--shards", args->shards,
                  "N shards, this one's index from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID");
  cmd->add_option("--jobs,-j", args->jobs,
                  "worker processes on this machine (default 1); PDF, ODT and RTF go through one "
                  "process and its resident converter");
  cmd->add_option("--key", args->key, "the field that names a record in the manifest (default: its number)");
  cmd->add_flag("--force", args->force, "make reports again that already exist");
  cmd->footer("Example: kestrane batch statement.docx --each \"C=sqlite:shop.db#SELECT * FROM customers ORDER BY id\" "
              "-o \"out/{ID}.pdf\"");
  cmd->callback([args]() {
    Batch(*args);
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
