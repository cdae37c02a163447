// Starting, feeding and replacing resident workers (see worker_pool.h).
#include "workers/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "kestrane/host/exception.h"
#include "util/scope_guard.h"

extern char** environ;

namespace kestrane::workers {
namespace {

std::string EndOf(int status) {
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// An idle worker sends nothing: a socket that is readable or hung up belongs to one that died
// while it waited (killed, out of memory), whose first request would only find it gone.
bool IdleWorkerGone(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace

WorkerPool::WorkerPool(WorkerPoolOptions options)
    : options_(std::move(options)), workers_(static_cast<std::size_t>(options_.count)) {
  for (Worker& w : workers_) Start(w);
}

WorkerPool::~WorkerPool() {
  for (Worker& w : workers_) Stop(w);
}

void WorkerPool::Start(Worker& w) {
  const Spawned s = Spawn();
  w.pid = s.pid;
  w.fd = s.fd;
  w.ready = !options_.answersConfig;
}

WorkerPool::Spawned WorkerPool::Spawn() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw Exception(std::string("Cannot start a worker: ") + std::strerror(errno));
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
  // The caller may keep SIGINT and SIGTERM blocked for its own handling; a worker takes them as usual.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> args;
  args.push_back(options_.program);
  args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : options_.environment) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto given = [&entry](const std::string& mine) {
      const std::size_t eq = mine.find('=');
      return entry.size() > eq && entry.substr(0, eq + 1) == std::string_view(mine).substr(0, eq + 1);
    };
    if (std::none_of(options_.environment.begin(), options_.environment.end(), given)) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, options_.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(pair[0]);
    throw Exception(std::string("Cannot start a worker: ") + std::strerror(rc));
  }
  // One that cannot take its configuration is ended at once; the next request starts another.
  if (!WriteMessage(pair[0], options_.config)) {
    End(pid, pair[0]);
    return {};
  }
  return {pid, pair[0]};
}

std::string WorkerPool::Stop(Worker& w) {
  std::string ended = End(w.pid, w.fd);
  w.fd = -1;
  w.pid = -1;
  w.ready = false;
  return ended;
}

std::string WorkerPool::End(pid_t pid, int fd) {
  // An idle worker ends when its socket closes; a busy one is asked to end (so that it removes its
  // temporary files) and killed if it has not within a second.
  if (fd >= 0) ::close(fd);
  std::string ended;
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 100 && !reaped; ++i) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      reaped = r != 0;
      if (r == pid) ended = EndOf(status);
      if (!reaped) ::usleep(10000);
    }
    if (!reaped) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ended = EndOf(status);
    }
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
  // A worker found dead before it is given the request is replaced, and so is one that could not
  // be written to: the request has reached neither, so it goes to the fresh one (once).
  if (w->ready && IdleWorkerGone(w->fd)) Replace(*w);
  bool written = !w->ready || WriteMessage(w->fd, request);
  if (!written) {
    Replace(*w);
    written = !w->ready || WriteMessage(w->fd, request);
  }
  if (!w->ready) {
    // However long setting up takes, a worker that dies meanwhile closes its socket.
    if (ReadMessage(w->fd, answer) != ReadResult::Ok)
      outcome = Outcome::Died;
    else if (!answer.Get("error").empty())
      outcome = Outcome::SetupFailed;
    else
      w->ready = true;
    if (outcome == Outcome::Answered) written = WriteMessage(w->fd, request);
  }
  if (outcome == Outcome::Answered && !written) {
    outcome = Outcome::Died;
  } else if (outcome == Outcome::Answered) {
    const Clock::time_point deadline = timeout == kNoLimit ? Clock::time_point::max() : Clock::now() + timeout;
    switch (ReadMessage(w->fd, answer, deadline)) {
      case ReadResult::Ok: break;
      case ReadResult::TimedOut: outcome = Outcome::TimedOut; break;
      case ReadResult::Closed: outcome = Outcome::Died; break;
    }
  }
  // A worker that says it ends after this answer is replaced now, before the next request finds it
  // still going away.
  if (outcome == Outcome::Answered && answer.Get(kEndsField) == "1") {
    Replace(*w);
    std::lock_guard<std::mutex> lock(mutex_);
    w->busy = false;
    freed_.notify_one();
    return outcome;
  }
  Spawned fresh;
  if (outcome != Outcome::Answered) {
    // Ended and started again without the pool's lock: ending waits up to a second for the worker,
    // and the other requests go on meanwhile. The slot stays busy, so no other request takes it;
    // its process id is changed under the lock, where Shutdown reads it.
    pid_t pid = -1;
    int fd = -1;
    bool restart = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(pid, w->pid);
      std::swap(fd, w->fd);
      w->ready = false;
      // Started afresh at once, so that the next request finds it warm; one that could not set up
      // is started again only when a request asks for it.
      restart = !stopping_ && outcome != Outcome::SetupFailed;
    }
    std::string end = End(pid, fd);
    if (ended != nullptr) *ended = std::move(end);
    if (restart) {
      try {
        fresh = Spawn();
      } catch (const Exception&) {
        // Started again by the next request that gets this slot.
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fresh.fd >= 0) {
    w->pid = fresh.pid;
    w->fd = fresh.fd;
    w->ready = !options_.answersConfig;
    ++restarts_;
  }
  w->busy = false;
  freed_.notify_one();
  return outcome;
}

void WorkerPool::Replace(Worker& w) {
  pid_t pid = -1;
  int fd = -1;
  bool restart = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(pid, w.pid);
    std::swap(fd, w.fd);
    w.ready = false;
    restart = !stopping_;
  }
  End(pid, fd);
  Spawned fresh;
  if (restart) {
    try {
      fresh = Spawn();
    } catch (const Exception&) {
      // Started again by the next request that gets this slot.
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  w.pid = fresh.pid;
  w.fd = fresh.fd;
  w.ready = fresh.fd >= 0 && !options_.answersConfig;
  ++restarts_;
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

}  // namespace kestrane::workers
