// The batch's committing thread (see batch_committer.h).
#include "cli/batch_committer.h"

namespace kestrane::cli {
namespace {

// Reports in one group: a flush to disk costs about as much as making ten reports. The signal
// handlers track 80 files being written: a group being committed and the next one being written
// stay well within that.
constexpr std::size_t kGroup = 32;

}  // namespace

BatchCommitter::BatchCommitter(std::function<std::string(std::size_t)> fileOf, ItemDone done)
    : fileOf_(std::move(fileOf)), done_(std::move(done)) {
  HoldCommits(true);
  thread_ = std::thread([this] { Work(); });
}

BatchCommitter::~BatchCommitter() {
  try {
    Finish();
  } catch (...) {
    // Finish raised already, or the caller is on its way out with an error of its own.
  }
}

void BatchCommitter::Made(std::size_t item, const BatchOutcome& outcome, std::vector<HeldFile> files) {
  filling_.items.emplace_back(item, outcome);
  for (HeldFile& f : files) filling_.files.push_back(std::move(f));
  if (filling_.files.size() + HeldCommitCount() >= kGroup) HandOver();
}

void BatchCommitter::Failed(std::size_t item, const BatchOutcome& outcome) {
  std::lock_guard<std::mutex> lock(doneMutex_);
  done_(item, outcome);
}

void BatchCommitter::HandOver() {
  for (HeldFile& f : TakeHeldFiles()) filling_.files.push_back(std::move(f));
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (error_) std::rethrow_exception(error_);
  handed_ = std::move(filling_);
  filling_ = Group();
  busy_ = true;
  changed_.notify_all();
}

void BatchCommitter::Finish() {
  if (!thread_.joinable()) return;
  if (!filling_.items.empty() || !filling_.files.empty() || HeldCommitCount() > 0) {
    try {
      HandOver();
    } catch (...) {
      // Reporting failed; the thread still has to end before the error goes up.
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
  CommitHeldFiles();  // nothing is left under a temporary name
  HoldCommits(false);
  if (error_) std::rethrow_exception(error_);
}

void BatchCommitter::Work() {
  for (;;) {
    Group group;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      group = std::move(handed_);
    }
    try {
      Commit(group);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    changed_.notify_all();
  }
}

void BatchCommitter::Commit(Group& group) {
  const std::vector<HeldFileFailure> failures = CommitFiles(group.files);
  std::lock_guard<std::mutex> lock(doneMutex_);
  for (auto& [item, outcome] : group.items) {
    const std::string file = fileOf_(item);
    for (const HeldFileFailure& f : failures) {
      // The engine may have named the file its own way: a report not in place failed too.
      if (f.path != file && FileExists(file)) continue;
      outcome.Status = BatchStatus::Failed;
      outcome.Error = f.error;
    }
    done_(item, outcome);
  }
}

}  // namespace kestrane::cli
