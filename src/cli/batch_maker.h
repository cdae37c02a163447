// Making a batch's reports one record at a time, in the process that runs the batch (one job) or
// in a batch worker: the datasets are opened and the component is set up once, and each report is
// made from a copy of its record. The records are best asked for in their order: the cursor only
// goes back to the start for a record before the last one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/batch_args.h"
#include "core/batch.h"
#include "core/batch_manifest.h"
#include "kestrane/core/kestrane.h"

namespace kestrane {
class BatchRecord;
class TDataSet;
}  // namespace kestrane

namespace kestrane::cli {

class BatchMaker {
 public:
  // Opens the datasets and sets up the component; raises when they cannot be.
  explicit BatchMaker(const BatchArgs& args);
  ~BatchMaker();
  BatchMaker(const BatchMaker&) = delete;
  BatchMaker& operator=(const BatchMaker&) = delete;

  // Makes the report of record `record` (0-based) into `file`, its planned name. A failure is
  // told in the outcome, never raised.
  BatchOutcome Make(std::int64_t record, const std::string& file);

 private:
  OutputPattern pattern_;
  int saveFormat_;
  ReportDatasets datasets_;
  ReportSetup setup_;
  TKestrane k_;
  TDataSet* records_ = nullptr;
  std::unique_ptr<BatchRecord> current_;
  std::int64_t at_ = 0;                 // the record the cursor stands on
  std::filesystem::path madeFolder_;    // the last folder made for a report
};

// Word's save-format number writes a package (.docx and its kin) rather than a stream.
bool SavesAsPackage(int saveFormat);

}  // namespace kestrane::cli
