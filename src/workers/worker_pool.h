// A pool of resident worker processes: N resident children (util/child_process.h) of one program,
// each handed a configuration message once, then fed one request at a time. A request waits for a
// free worker; a worker that does not answer within the request's time limit is killed (SIGTERM,
// then SIGKILL), and one that dies is replaced at once, so the next request finds a warm worker
// again; so is one that says, in its answer, that it ends (kEndsField).
// What the messages mean is the caller's business: the report
// server and the batch command each run their own kind of worker on it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "util/child_process.h"
#include "workers/worker_protocol.h"

namespace kestrane::workers {

struct WorkerPoolOptions {
  std::string program;                 // the program each worker runs
  std::vector<std::string> arguments;  // its arguments after the program's name
  std::vector<std::string> environment;  // NAME=VALUE entries before (and over) the process's own
  WorkerMessage config;                // sent to every worker once, as it starts
  int count = 1;                       // workers
  // The worker answers its configuration once it is set up (a message with "error" when it
  // cannot be). Setting up takes the time it takes: a request's limit starts after it.
  bool answersConfig = false;
  // Each worker in a process group of its own; off, a terminal's Ctrl-C reaches the workers with
  // the program.
  bool ownGroup = true;
};

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kNoLimit = Clock::duration::max();

  explicit WorkerPool(WorkerPoolOptions options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Busy: no worker came free in time (or the pool is shut down). SetupFailed: the worker answered
  // its configuration with an error, which is in `answer`.
  enum class Outcome { Answered, Busy, TimedOut, Died, SetupFailed };
  // Hands the request to a free worker, waiting at most `wait` for one (how long it waited goes to
  // `waited`, when given), then waits at most `timeout` for the answer; kNoLimit waits as long as
  // it takes. For a worker that timed out or died, `ended` (when given) is told how it ended
  // ("signal Killed", "exit status 1").
  Outcome Run(const WorkerMessage& request, WorkerMessage& answer, Clock::duration wait, Clock::duration timeout,
              Clock::duration* waited = nullptr, std::string* ended = nullptr);

  // Ends the pool's work: busy workers are asked to end (they remove their files) and none is
  // started again; Run answers Died for those and Busy for every request after.
  void Shutdown();

  void Counts(int& running, int& waiting, int& limit);
  long Restarts();

 private:
  struct Worker {
    ResidentChild child;
    bool busy = false;
    bool ready = false;  // its configuration's answer has been read
  };
  // A started worker, its configuration sent; none when it could not take its configuration.
  // Throws when it cannot start.
  ResidentChild Spawn();
  // Spawn into w, which the caller has to itself (under the lock, or before any request).
  void Start(Worker& w);
  // Ends the process of w, a slot the caller holds busy, and starts another in it, with the
  // pool's lock only around the slot's changes; how the old one ended.
  std::string Replace(Worker& w, bool restart = true);
  // Asks a worker to end and kills it if it has not within a second; how it ended.
  static std::string End(ResidentChild& child);

  WorkerPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Worker> workers_;
  int waiting_ = 0;
  long restarts_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrane::workers
