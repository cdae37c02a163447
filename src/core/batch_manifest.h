// The manifest of a batch: one JSON object per line for every record a run took up (its number,
// key, file, status, the time it ended and the error), appended beside the reports so that a
// rerun adds to it. Each line goes out in one write, so a run that dies leaves whole lines behind
// (at worst a last line cut short, which readers skip); the last line of a record is its state.
#pragma once

#include <cstdint>
#include <string>

#include "core/batch.h"

namespace kestrane {

enum class BatchStatus { Made, Skipped, Failed };

struct BatchOutcome {
  BatchStatus Status = BatchStatus::Made;
  std::string Error;   // for a failure
  double Seconds = 0;  // spent on the record
};

// "batch-manifest.jsonl" in the pattern's folder, or "batch-manifest-I-of-N.jsonl" for a shard
// of a sharded run, so that shards on several machines never write one file.
std::string ManifestPath(const OutputPattern& pattern, BatchShard shard);
// Whether a report's file would be a manifest of the pattern's batch (of any shard): such a record
// fails alone, rather than have a report replace the manifest or the manifest append to a report.
bool IsManifestName(const std::string& file, const OutputPattern& pattern);

// One manifest line (without its line end).
std::string ManifestLine(const BatchItem& item, const BatchOutcome& outcome, std::int64_t unixTime);

class BatchManifest {
 public:
  // Opens the file for appending, creating it and its folder; raises when it cannot.
  explicit BatchManifest(const std::string& path);
  ~BatchManifest();
  BatchManifest(const BatchManifest&) = delete;
  BatchManifest& operator=(const BatchManifest&) = delete;

  const std::string& Path() const { return path_; }
  // Appends the record's line, stamped with the current time; raises when it cannot be written.
  void Add(const BatchItem& item, const BatchOutcome& outcome);
  // Flushes the file to disk, once at the end of a run.
  void Sync();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace kestrane
