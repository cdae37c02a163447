// Worker processes of the batch command and the pipe that brings their outcomes back.
#include "cli/batch_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "kestrane/host/exception.h"

namespace kestrane::cli {
namespace {

// One line per item: "INDEX STATUS SECONDS ERROR\n", STATUS m (made) or f (failed).
std::string OutcomeLine(std::size_t item, const BatchOutcome& outcome) {
  std::string error = outcome.Error;
  // A line end closes the record on the pipe, so one inside the error would split it in two.
  for (char& c : error)
    if (c == '\n' || c == '\r') c = ' ';
  char head[64];
  std::snprintf(head, sizeof head, "%zu %c %.6f ", item, outcome.Status == BatchStatus::Failed ? 'f' : 'm',
                outcome.Seconds);
  return head + error + "\n";
}

// Reverses OutcomeLine. sscanf does not count %n, so 3 means that item, status and seconds were
// all read; consumed is then where the error text starts. With no error it equals the line's
// length and substr gives an empty string.
bool ParseOutcomeLine(const std::string& line, std::size_t& item, BatchOutcome& outcome) {
  char status = 0;
  double seconds = 0;
  int consumed = 0;
  if (std::sscanf(line.c_str(), "%zu %c %lf %n", &item, &status, &seconds, &consumed) < 3) return false;
  outcome.Status = status == 'f' ? BatchStatus::Failed : BatchStatus::Made;
  outcome.Seconds = seconds;
  outcome.Error = line.substr(static_cast<std::size_t>(consumed));
  return true;
}

// A pipe may take only part of the text, so the rest is written in further rounds until the whole
// line is through.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(3);  // the parent is gone: nobody is left to tell
    done += static_cast<std::size_t>(n);
  }
}

// The parent's view of one process. reported runs parallel to items, and fd is -1 before the start
// and again once the pipe has been closed.
struct Worker {
  pid_t pid = -1;
  int fd = -1;  // read end of its pipe
  std::vector<std::size_t> items;
  std::vector<bool> reported;
  std::string pending;  // a line not yet complete
};

[[noreturn]] void RunChild(const Worker& self, pid_t parent, const WorkerBody& body, int writeFd) {
  // Ends with its parent, through the signal handlers that tidy up temporary files.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that ended before prctl took effect sends no signal any more; the changed parent id
  // shows that case.
  if (::getppid() != parent) std::_Exit(3);
  int status = 0;
  try {
    body(self.items, [writeFd](std::size_t item, const BatchOutcome& outcome) {
      WriteAll(writeFd, OutcomeLine(item, outcome));
    });
  } catch (const std::exception& e) {
    // The error goes no further than this process: the parent fails whatever items were left
    // unreported, with this exit status in the reason.
    std::cerr << "kestrane: " << e.what() << "\n";
    status = 1;
  }
  ::close(writeFd);
  std::cout.flush();
  std::cerr.flush();
  // exit, not _exit: the worker's own temporary folder goes with it.
  std::exit(status);
}

std::string EndOf(int status) {
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

void RunWorkers(std::size_t count, int jobs, const WorkerBody& body, const ItemDone& done) {
  if (count == 0) return;
  if (jobs < 1) jobs = 1;
  // Each worker gets at least one item: 3 items with 8 jobs start 3 workers.
  if (static_cast<std::size_t>(jobs) > count) jobs = static_cast<int>(count);
  // Here nothing stands between the body and the caller: an exception it raises leaves RunWorkers
  // instead of becoming failed outcomes.
  if (jobs == 1) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    body(all, done);
    return;
  }
  std::vector<Worker> workers(static_cast<std::size_t>(jobs));
  // With 3 workers, item 7 goes to worker 1 as the third of its items, at index 7 / 3 = 2. The
  // reading loop relies on this layout to find an item's place again.
  for (std::size_t i = 0; i < count; ++i) workers[i % workers.size()].items.push_back(i);
  // Text still buffered at the fork would be copied into each child and printed again when that
  // child flushes.
  std::cout.flush();
  std::cerr.flush();
  const pid_t parent = ::getpid();
  for (Worker& w : workers) {
    w.reported.assign(w.items.size(), false);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Exception(std::string("Cannot start a worker: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) throw Exception(std::string("Cannot start a worker: ") + std::strerror(errno));
    if (pid == 0) {
      ::close(fds[0]);
      // The child inherits the read ends of workers started earlier. Kept open, they would hide
      // the parent's end from those workers, whose writes would not fail.
      for (const Worker& other : workers)
        if (other.fd >= 0) ::close(other.fd);
      RunChild(w, parent, body, fds[1]);
    }
    ::close(fds[1]);
    // The parent's own write end has to be closed by now, or read would never return 0 and the
    // worker's end would go unnoticed.
    w.pid = pid;
    w.fd = fds[0];
  }

  std::size_t open = workers.size();
  while (open > 0) {
    // Built anew each round without the closed pipes; polled holds the worker for the same index
    // in polls.
    std::vector<pollfd> polls;
    std::vector<Worker*> polled;
    for (Worker& w : workers) {
      if (w.fd < 0) continue;
      polls.push_back({w.fd, POLLIN, 0});
      polled.push_back(&w);
    }
    if (::poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("Cannot follow the workers: ") + std::strerror(errno));
    }
    for (std::size_t p = 0; p < polls.size(); ++p) {
      if (polls[p].revents == 0) continue;
      Worker& w = *polled[p];
      char buffer[4096];
      const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // One read may bring several lines or only part of one; an unfinished line waits in
        // pending for the next read.
        while ((end = w.pending.find('\n')) != std::string::npos) {
          std::size_t item;
          BatchOutcome outcome;
          const std::string line = w.pending.substr(0, end);
          w.pending.erase(0, end + 1);
          if (!ParseOutcomeLine(line, item, outcome) || item >= count) continue;
          const std::size_t k = item / workers.size();  // items were dealt round the workers
          if (k < w.items.size() && w.items[k] == item) w.reported[k] = true;
          done(item, outcome);
        }
        continue;
      }
      // The worker closed its pipe: it has ended, or is about to.
      ::close(w.fd);
      w.fd = -1;
      --open;
      int status = 0;
      // Waits for the process to end, and so gets the status that EndOf puts into words.
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      // Whatever the exit status, even 0, an item without a complete line counts as failed, so
      // done still hears of it.
      for (std::size_t k = 0; k < w.items.size(); ++k) {
        if (w.reported[k]) continue;
        BatchOutcome lost;
        lost.Status = BatchStatus::Failed;
        lost.Error = "its worker ended (" + EndOf(status) + ") before making it";
        done(w.items[k], lost);
      }
    }
  }
}

}  // namespace kestrane::cli
