// The report server's render workers: N resident `kestrane worker` processes, started when the
// server starts, each fed one request at a time over a socket pair. A request waits for a free
// worker; a worker that does not answer within the time limit is killed, and one that dies is
// replaced, so the next request finds a warm worker again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/render_worker.h"
#include "server/worker_protocol.h"

namespace kestrane::server {

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;
  // program is the kestrane program, started as `program worker`.
  WorkerPool(std::string program, WorkerConfig config, int count);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  enum class Outcome { Answered, Busy, TimedOut, Died };
  // Hands the request to a free worker, waiting at most `wait` for one (how long it waited goes to
  // `waited`, when given), then waits at most `timeout` for the answer.
  Outcome Run(const WorkerMessage& request, WorkerMessage& answer, Clock::duration wait, Clock::duration timeout,
              Clock::duration* waited = nullptr);

  // Ends the service's renders: busy workers are asked to end (they remove their files) and
  // none is started again; Run answers Died for those and Busy for every request after.
  void Shutdown();

  void Counts(int& running, int& waiting, int& limit);
  long Restarts();

 private:
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
    bool busy = false;
  };
  void Start(Worker& w);
  static void Stop(Worker& w);

  std::string program_;
  WorkerConfig config_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Worker> workers_;
  int waiting_ = 0;
  long restarts_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrane::server
