// Putting a batch's reports in place: reports are written held (see HoldCommits), by this thread
// or by a worker that hands its held files over, and committed in groups, each with one flush to
// disk, on a thread of its own while the next group is being made, so that the disk's wait
// overlaps the work. A record counts as made, and is reported so, only once its report is in place.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/batch_manifest.h"
#include "util/files.h"

namespace kestrane::cli {

// Told the outcome of one item (an index into the list being worked on).
using ItemDone = std::function<void(std::size_t item, const BatchOutcome& outcome)>;

class BatchCommitter {
 public:
  // fileOf names an item's report; done is told every outcome, one call at a time.
  BatchCommitter(std::function<std::string(std::size_t item)> fileOf, ItemDone done);
  ~BatchCommitter();
  BatchCommitter(const BatchCommitter&) = delete;
  BatchCommitter& operator=(const BatchCommitter&) = delete;

  // The item's report is written (and held by this thread, or held elsewhere and handed over as
  // `files`); the group is handed over once it is full. Not to be called from two threads at once.
  void Made(std::size_t item, const BatchOutcome& outcome, std::vector<HeldFile> files = {});
  // The item failed: reported at once.
  void Failed(std::size_t item, const BatchOutcome& outcome);
  // Commits what is left and waits for it; raises what reporting raised.
  void Finish();

 private:
  struct Group {
    std::vector<HeldFile> files;
    std::vector<std::pair<std::size_t, BatchOutcome>> items;
  };

  std::function<std::string(std::size_t)> fileOf_;
  ItemDone done_;
  std::mutex doneMutex_;  // done is called from both threads

  Group filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Group handed_;
  bool busy_ = false, stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;

  void HandOver();
  void Work();
  void Commit(Group& group);
};

}  // namespace kestrane::cli
