// One report of a batch after another, with one component (see batch_maker.h).
#include "cli/batch_maker.h"

#include <chrono>
#include <system_error>

#include "core/batch_record.h"
#include "kestrane/data/datasource.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "util/files.h"

namespace kestrane::cli {

bool SavesAsPackage(int saveFormat) { return saveFormat == 0 || saveFormat == 12 || saveFormat == 16; }

BatchMaker::BatchMaker(const BatchArgs& args)
    : pattern_(args.pattern),
      saveFormat_(ReportSaveFormat(args.report, args.pattern)),
      datasets_(args.report, {args.each}),
      setup_(args.report, args.templateFile) {
  const std::string eachName = NameOf(args.each, "--each");
  datasets_.List(k_);
  setup_.Apply(k_);
  k_.SetPdfExportOptions(args.pdf.FilterOptions());
  // A report is made only where none was, or with --force: the plan settled that.
  SetConfirmDialog(k_.GetEngine(), [](const std::string&) { return true; });
  records_ = datasets_.Find(eachName);
  // The component sees a copy of the current record under NAME; details stay on the source.
  current_ = std::make_unique<BatchRecord>(*records_);
  // Entries are matched by pointer, so only those on the --each source are redirected. The
  // template then reads the one-record copy and not the source whose cursor Make moves.
  for (int e = 0; e < k_.DataSetList().Count(); ++e) {
    TKestraneDSItem& entry = *k_.DataSetList().GetDsItem(e);
    if (entry.Dataset() == records_) entry.SetDataset(&current_->DataSet());
  }
  // Puts the cursor on record 0, which is where at_ starts; Make relies on the two agreeing.
  records_->First();
}

BatchMaker::~BatchMaker() = default;

// Moves the cursor to the record, checks it against the plan, copies it, then parses and saves.
// Closing the document and ending the report come after the catch, so they also run for a failed
// record before the next one starts.
BatchOutcome BatchMaker::Make(std::int64_t record, const std::string& file) {
  const auto start = std::chrono::steady_clock::now();
  BatchOutcome outcome;
  try {
    // With at_ at 5, record 7 takes two steps forward, while record 3 goes back to the start and
    // takes three. The same record again moves nothing.
    if (record < at_) {
      records_->First();
      at_ = 0;
    }
    while (at_ < record && !records_->Eof()) {
      records_->Next();
      ++at_;
    }
    // The plan was made from a separate opening of the source, so the file name is worked out
    // again here. A different name means that rows were added, removed or reordered, and the
    // report would go under another record's name. The end is tested first, so no name is taken
    // from beyond the last record.
    if (records_->Eof() || BatchFileOf(*records_, pattern_) != file)
      throw Exception("the records changed since the batch started");
    current_->Take(*records_);
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // Consecutive reports often share a folder, so it is created only when it differs from the
    // previous one.
    if (!folder.empty() && folder != madeFolder_) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      madeFolder_ = folder;
    }
    k_.Parse();
    // A package is saved by the component straight to its path. Other formats are built in memory
    // first and reach the disk in one atomic write.
    if (SavesAsPackage(saveFormat_)) {
      k_.SaveDoc(file);
    } else {
      TMemoryStream bytes;
      k_.SaveDocToStream(bytes, saveFormat_);
      WriteFileAtomically(file, bytes.Bytes());
    }
  } catch (const std::exception& e) {
    outcome.Status = BatchStatus::Failed;
    outcome.Error = OneLine(e.what());
  }
  k_.CloseWord();
  setup_.EndReport();
  outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace kestrane::cli
