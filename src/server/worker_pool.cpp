// Starting, feeding and replacing the server's render workers (see worker_pool.h).
#include "server/worker_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kestrane/host/exception.h"
#include "util/scope_guard.h"

extern char** environ;

namespace kestrane::server {

WorkerPool::WorkerPool(std::string program, WorkerConfig config, int count)
    : program_(std::move(program)), config_(std::move(config)), workers_(static_cast<std::size_t>(count)) {
  for (Worker& w : workers_) Start(w);
}

WorkerPool::~WorkerPool() {
  for (Worker& w : workers_) Stop(w);
}

void WorkerPool::Start(Worker& w) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw Exception(std::string("Cannot start a render worker: ") + std::strerror(errno));
  // The worker's end becomes its descriptor 3, without close-on-exec.
  int child = pair[1];
  if (child == 3) {
    child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 4);
    ::close(pair[1]);
  }
  ScopeGuard closeChild{[child] { ::close(child); }};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The server keeps SIGINT and SIGTERM blocked for its own handling; a worker takes them as usual.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::string name = program_;
  std::string verb = "worker";
  char* argv[] = {name.data(), verb.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program_.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(pair[0]);
    throw Exception(std::string("Cannot start a render worker: ") + std::strerror(rc));
  }
  w.pid = pid;
  w.fd = pair[0];
  w.busy = false;
  if (!WriteMessage(w.fd, ConfigMessage(config_))) Stop(w);
}

void WorkerPool::Stop(Worker& w) {
  // An idle worker ends when its socket closes; a busy one is asked to end (so that it removes its
  // temporary files) and killed if it has not within a second.
  if (w.fd >= 0) ::close(w.fd);
  if (w.pid > 0) {
    ::kill(w.pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      const pid_t r = ::waitpid(w.pid, nullptr, WNOHANG);
      ended = r == w.pid || (r < 0 && errno != EINTR);
      if (!ended) ::usleep(10000);
    }
    if (!ended) {
      ::kill(w.pid, SIGKILL);
      while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  w.fd = -1;
  w.pid = -1;
}

WorkerPool::Outcome WorkerPool::Run(const WorkerMessage& request, WorkerMessage& answer, Clock::duration wait,
                                    Clock::duration timeout, Clock::duration* waited) {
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
    freed_.wait_for(lock, wait, [&] { return stopping_ || (w = free()) != nullptr; });
    --waiting_;
    if (waited != nullptr) *waited = Clock::now() - asked;
    if (w == nullptr || stopping_) return Outcome::Busy;
    w->busy = true;
    if (w->fd < 0) {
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
  if (!WriteMessage(w->fd, request)) {
    outcome = Outcome::Died;
  } else {
    switch (ReadMessage(w->fd, answer, Clock::now() + timeout)) {
      case ReadResult::Ok: break;
      case ReadResult::TimedOut: outcome = Outcome::TimedOut; break;
      case ReadResult::Closed: outcome = Outcome::Died; break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (outcome != Outcome::Answered) {
    // Killed and started afresh at once, so that the next request finds it warm.
    Stop(*w);
    if (!stopping_) {
      try {
        Start(*w);
        ++restarts_;
      } catch (const Exception&) {
        // Started again by the next request that gets this slot.
      }
    }
  }
  w->busy = false;
  freed_.notify_one();
  return outcome;
}

void WorkerPool::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  // The thread that waits for a busy worker's answer sees its socket close and reaps it.
  for (const Worker& w : workers_)
    if (w.busy && w.pid > 0) ::kill(w.pid, SIGTERM);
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

}  // namespace kestrane::server
