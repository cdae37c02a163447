// Renders as jobs: a client posts what POST /render takes and is answered at once with a job id,
// then asks for the job's state and, once it is done, its report. Jobs are made in order by as
// many runners as the server has render workers, and live in this process's memory only: a
// restart loses them (the server's start time, at /health, tells a client why its job is gone).
// A finished job is kept for the time to live, and fewer when the bounds on the jobs held and
// their bytes (the requests waiting and the reports kept) need the room: the oldest finished go
// first, and a job that finds no room is refused. Ids are 128 random bits, so one client cannot
// guess another's. A job may name a callback, POSTed its state when it ends (job_callback.h),
// tried a few times.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/http_service.h"

namespace kestrane::server {

struct JobOptions {
  std::chrono::seconds ttl{600};  // a finished job is kept this long
  std::size_t maxJobs = 1000;     // held at once: waiting, running and finished
  std::size_t maxBytes = std::size_t{256} << 20;
  int runners = 1;
  std::vector<std::string> callbackAllow;  // URL prefixes callbacks may go to; none by default
  std::chrono::milliseconds callbackTimeout{5000};
  int callbackAttempts = 3;
  std::chrono::milliseconds callbackBackoff{1000};  // before the second attempt, doubled after
};

enum class JobState { Queued, Running, Done, Failed };
const char* JobStateName(JobState state);

// A moment as 2027-01-04T05:06:07Z.
std::string UtcTime(std::chrono::system_clock::time_point t);

// Makes a job's report: the answer POST /render would give (200 with the report, else a JSON
// error). It is told how long the job waited for a runner.
using JobWork = std::function<HttpResponse(std::chrono::steady_clock::duration waited)>;

// A job as a client sees it.
struct JobView {
  std::string id, format;
  JobState state = JobState::Queued;
  int status = 0;      // of a failed job: the status /render would have answered
  std::string error;   // of a failed job
  std::string contentType;
  std::shared_ptr<const std::string> report;  // of a done job
  std::string callback, callbackState, callbackError;  // state: pending, sent, failed
  std::chrono::system_clock::time_point created, finished;
};

// The jobs held now by state and their bytes, and what became of jobs since the start: done,
// failed, cancelled before they finished, removed when they expired or for room.
struct JobCounts {
  std::size_t queued = 0, running = 0, done = 0, failed = 0, bytes = 0;
  std::uint64_t submitted = 0, finishedDone = 0, finishedFailed = 0, cancelled = 0, expired = 0, evicted = 0;
};

// A job refused when it is posted: the status and message of the answer.
struct JobRefused {
  int status;
  std::string message;
};

class ReportJobs {
 public:
  explicit ReportJobs(JobOptions options);
  // Stops the runners (after the renders they are in) and the callbacks; the jobs are dropped.
  ~ReportJobs();
  ReportJobs(const ReportJobs&) = delete;
  ReportJobs& operator=(const ReportJobs&) = delete;

  // Queues a job; requestBytes is what its work holds until it runs. Throws JobRefused for a
  // callback that is not allowed and when the bounds leave no room.
  JobView Submit(JobWork work, std::size_t requestBytes, const std::string& format, const std::string& callback);
  // The job, waiting up to `wait` for it to finish; nothing for an id not held.
  std::optional<JobView> Find(const std::string& id, std::chrono::milliseconds wait = {});
  // Cancels a job that has not finished (a running one's report is dropped when its render ends)
  // or removes a finished one; the state it was in, nothing for an id not held.
  std::optional<JobState> Remove(const std::string& id);

  JobCounts Count();

  // The job's state as JSON: id, state, url, format, created; started jobs' waits; done jobs'
  // report URL, bytes and type; failed jobs' status and error; the callback's state.
  static std::string Json(const JobView& job);

 private:
  struct Job {
    JobView view;
    JobWork work;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point queuedAt, expires;
    // Told when the job finishes or goes; shared with those waiting, who may outlast the job.
    std::shared_ptr<std::condition_variable> ended = std::make_shared<std::condition_variable>();
  };
  struct Callback {
    std::string id, url, body;
  };

  void RunJobs();
  void SendCallbacks();
  void Finish(Job& job, HttpResponse answer);  // under the lock
  void Drop(std::map<std::string, Job>::iterator job);  // under the lock
  void Purge();  // under the lock: expired jobs go
  bool MakeRoom(std::size_t jobs, std::size_t bytes);  // under the lock

  JobOptions options_;
  std::mutex mutex_;
  std::condition_variable queued_, callbacksWaiting_;
  std::map<std::string, Job> jobs_;
  std::deque<std::string> queue_;        // ids waiting for a runner
  std::list<std::string> finishedOrder_;  // ids of finished jobs, oldest first
  std::deque<Callback> callbacks_;
  std::size_t bytes_ = 0;
  JobCounts totals_;
  bool stopping_ = false;
  std::vector<std::thread> runners_;
  std::thread callbackSender_;
};

}  // namespace kestrane::server
