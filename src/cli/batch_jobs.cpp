// Feeding a batch's records to its workers and committing what they made (see batch_jobs.h).
#include "cli/batch_jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/batch_worker.h"
#include "kestrane/host/exception.h"
#include "util/scope_guard.h"
#include "util/signal_cleanup.h"
#include "workers/worker_pool.h"

namespace kestrane::cli {
namespace {

using workers::WorkerPool;

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// How a record's run on a worker went, and the files its report was written to (not yet in place).
// A worker that could not set up is the caller's to handle.
BatchOutcome OutcomeOf(WorkerPool::Outcome outcome, const workers::WorkerMessage& answer, const std::string& ended,
                       std::optional<double> timeoutSeconds, std::vector<HeldFile>& files) {
  if (outcome == WorkerPool::Outcome::Answered) return BatchWorkerOutcome(answer, files);
  BatchOutcome failed;
  failed.Status = BatchStatus::Failed;
  if (outcome == WorkerPool::Outcome::TimedOut && timeoutSeconds) {
    failed.Error = "it took longer than " + SecondsText(*timeoutSeconds) + " s and was stopped";
    failed.Seconds = *timeoutSeconds;
  } else {
    failed.Error = "its worker ended (" + (ended.empty() ? std::string("unexpectedly") : ended) + ") while making it";
  }
  return failed;
}

}  // namespace

void MakeOnWorkers(const std::vector<std::string>& arguments, const std::vector<BatchJob>& jobs, int workers,
                   std::optional<double> timeoutSeconds, const ItemDone& done) {
  if (jobs.empty()) return;
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw Exception("Cannot find the kestrane program itself: " + ec.message());
  workers::WorkerPoolOptions o;
  o.program = self;
  o.arguments = {"batch-worker"};
  o.config = BatchWorkerConfig(arguments);
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), jobs.size());
  o.count = static_cast<int>(count);
  o.answersConfig = true;
  // A Ctrl-C ends the workers with the batch, each removing the files it was writing.
  o.ownGroup = false;
  WorkerPool pool(std::move(o));
  const WorkerPool::Clock::duration timeout =
      timeoutSeconds ? std::chrono::duration_cast<WorkerPool::Clock::duration>(
                           std::chrono::duration<double>(*timeoutSeconds))
                     : WorkerPool::kNoLimit;

  BatchCommitter committer([&jobs](std::size_t i) { return jobs[i].file; }, done);
  std::mutex committing;  // the committer takes one caller at a time
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::string setupError;
  std::exception_ptr error;

  // Each feeder takes the next record, waits for a worker's answer and hands the outcome on.
  auto feed = [&] {
    try {
      for (std::size_t i; !stop && (i = next++) < jobs.size();) {
        workers::WorkerMessage answer;
        std::string ended;
        const WorkerPool::Outcome outcome = pool.Run(BatchWorkerRequest(jobs[i].record, jobs[i].file), answer,
                                                     WorkerPool::kNoLimit, timeout, nullptr, &ended);
        std::vector<HeldFile> files;
        const BatchOutcome result = OutcomeOf(outcome, answer, ended, timeoutSeconds, files);
        std::lock_guard<std::mutex> lock(committing);
        if (outcome == WorkerPool::Outcome::SetupFailed) {
          if (setupError.empty()) setupError = answer.Get("error");
          stop = true;
        } else if (result.Status == BatchStatus::Made) {
          // The worker has let go of these files: until they are in place, they are this process's.
          for (const HeldFile& f : files) RemoveOnSignal(f.temp);
          committer.Made(i, result, std::move(files));
        } else {
          committer.Failed(i, result);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(committing);
      if (!error) error = std::current_exception();
      stop = true;
    }
  };
  // A feeder for each worker: one request at a time each, so a worker is always free for it.
  std::vector<std::thread> feeders;
  // Should starting one fail, those started are stopped before the error goes up.
  ScopeGuard stopFeeders{[&] {
    stop = true;
    for (std::thread& t : feeders) t.join();
  }};
  for (std::size_t t = 0; t < count; ++t) feeders.emplace_back(feed);
  stopFeeders.Dismiss();
  for (std::thread& t : feeders) t.join();
  committer.Finish();
  if (error) std::rethrow_exception(error);
  if (!setupError.empty()) throw Exception(setupError);
}

}  // namespace kestrane::cli
