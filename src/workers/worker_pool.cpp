// Starting, feeding and replacing resident workers (see worker_pool.h).
#include "workers/worker_pool.h"

#include <signal.h>

#include "kestrane/host/exception.h"

namespace kestrane::workers {

WorkerPool::WorkerPool(WorkerPoolOptions options)
    : options_(std::move(options)), workers_(static_cast<std::size_t>(options_.count)) {
  for (Worker& w : workers_) Start(w);
}

WorkerPool::~WorkerPool() {
  for (Worker& w : workers_) End(w.child);
}

void WorkerPool::Start(Worker& w) {
  w.child = Spawn();
  w.ready = !options_.answersConfig;
}

ResidentChild WorkerPool::Spawn() {
  ChildOptions o;
  o.program = options_.program;
  o.arguments = options_.arguments;
  o.environment = options_.environment;
  o.ownGroup = options_.ownGroup;
  ResidentChild child(o, "a worker");
  // One that cannot take its configuration is ended at once; the next request starts another.
  if (!child.Send(options_.config)) {
    End(child);
    return {};
  }
  return child;
}

std::string WorkerPool::End(ResidentChild& child) {
  // An idle worker ends when its socket closes; a busy one is asked to end (so that it removes its
  // temporary files) and killed if it has not within a second.
  return child.End(std::chrono::seconds(1));
}

std::string WorkerPool::Replace(Worker& w, bool restart) {
  // Ended and started again without the pool's lock: ending waits up to a second for the worker,
  // and the other requests go on meanwhile. The slot stays busy, so no other request takes it;
  // its process is changed under the lock, where Shutdown reads it.
  ResidentChild old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(w.child);
    w.ready = false;
    restart = restart && !stopping_;
  }
  std::string ended = End(old);
  ResidentChild fresh;
  if (restart) {
    try {
      fresh = Spawn();
    } catch (const Exception&) {
      // Started again by the next request that gets this slot.
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fresh.Started()) {
    w.child = std::move(fresh);
    w.ready = !options_.answersConfig;
    ++restarts_;
  }
  return ended;
}

WorkerPool::Outcome WorkerPool::Run(const WorkerMessage& request, WorkerMessage& answer, Clock::duration wait,
                                    Clock::duration timeout, Clock::duration* waited, std::string* ended) {
  Worker* w = nullptr;
  {
    const Clock::time_point asked = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    auto free = [&] {
      for (Worker& candidate : workers_)
        if (!candidate.busy) return &candidate;
      return static_cast<Worker*>(nullptr);
    };
    const auto found = [&] { return stopping_ || (w = free()) != nullptr; };
    if (wait == kNoLimit)
      freed_.wait(lock, found);
    else
      freed_.wait_for(lock, wait, found);
    --waiting_;
    if (waited != nullptr) *waited = Clock::now() - asked;
    if (w == nullptr || stopping_) return Outcome::Busy;
    w->busy = true;
    if (!w->child.Started()) {
      try {
        Start(*w);
        ++restarts_;
      } catch (const Exception&) {
        w->busy = false;
        throw;
      }
    }
  }
  Outcome outcome = Outcome::Answered;
  // A worker found dead before it is given the request is replaced, and so is one that could not
  // be written to: the request has reached neither, so it goes to the fresh one (once).
  if (w->ready && w->child.IdleGone()) Replace(*w);
  bool written = !w->ready || w->child.Send(request);
  if (!written) {
    Replace(*w);
    written = !w->ready || w->child.Send(request);
  }
  if (!w->ready) {
    // However long setting up takes, a worker that dies meanwhile closes its socket.
    if (w->child.Receive(answer) != ReadResult::Ok)
      outcome = Outcome::Died;
    else if (!answer.Get("error").empty())
      outcome = Outcome::SetupFailed;
    else
      w->ready = true;
    if (outcome == Outcome::Answered) written = w->child.Send(request);
  }
  if (outcome == Outcome::Answered && !written) {
    outcome = Outcome::Died;
  } else if (outcome == Outcome::Answered) {
    const Clock::time_point deadline = timeout == kNoLimit ? Clock::time_point::max() : Clock::now() + timeout;
    switch (w->child.Receive(answer, deadline)) {
      case ReadResult::Ok: break;
      case ReadResult::TimedOut: outcome = Outcome::TimedOut; break;
      case ReadResult::Closed: outcome = Outcome::Died; break;
    }
  }
  // A worker that says it ends after this answer is replaced now, before the next request finds it
  // still going away; one that failed is started afresh at once, so that the next request finds it
  // warm (one that could not set up only when a request asks for it).
  if (outcome == Outcome::Answered && answer.Get(kEndsField) == "1") {
    Replace(*w);
  } else if (outcome != Outcome::Answered) {
    std::string end = Replace(*w, outcome != Outcome::SetupFailed);
    if (ended != nullptr) *ended = std::move(end);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  w->busy = false;
  freed_.notify_one();
  return outcome;
}

void WorkerPool::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  // The thread that waits for a busy worker's answer sees its socket close and reaps it.
  for (const Worker& w : workers_)
    if (w.busy) w.child.Signal(SIGTERM);
  freed_.notify_all();
}

void WorkerPool::Counts(int& running, int& waiting, int& limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  running = 0;
  for (const Worker& w : workers_) running += w.busy ? 1 : 0;
  waiting = waiting_;
  limit = static_cast<int>(workers_.size());
}

long WorkerPool::Restarts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return restarts_;
}

}  // namespace kestrane::workers
