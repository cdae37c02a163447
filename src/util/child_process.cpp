// Starting child processes and ending resident ones (see child_process.h).
#include "util/child_process.h"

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
#include <thread>
#include <utility>

#include "kestrane/host/exception.h"

extern char** environ;

namespace kestrane {
namespace {

constexpr int kChannel = 3;

// The environment given, then the process's own entries that it does not name.
std::vector<char*> Environment(std::vector<std::string>& given) {
  std::vector<char*> envp;
  for (std::string& e : given) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto named = [&entry](const std::string& mine) {
      const std::size_t eq = mine.find('=');
      return entry.size() > eq && entry.substr(0, eq + 1) == std::string_view(mine).substr(0, eq + 1);
    };
    if (std::none_of(given.begin(), given.end(), named)) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

std::string ProcessEnd(int status) {
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

int SpawnProcess(const ChildOptions& options, pid_t& pid) {
  if (options.program.empty()) return ENOENT;
  std::vector<std::string> args;
  args.push_back(options.program);
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> given = options.environment;
  std::vector<char*> envp = Environment(given);

  // A descriptor that is to become 0..3 must not already be one of them: a dup2 onto itself would
  // keep its close-on-exec flag, and one dup2 could overwrite the source of the next.
  std::vector<int> copies;
  const auto safe = [&copies](int fd) {
    if (fd < 0 || fd > kChannel) return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (copy >= 0) copies.push_back(copy);
    return copy;
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[] = {options.input, options.output, options.error};
  int moved[3];
  for (int i = 0; i < 3; ++i) moved[i] = sources[i] >= 0 ? safe(sources[i]) : sources[i];
  const int channel = safe(options.channel);
  for (int i = 0; i < 3; ++i) {
    if (moved[i] == -1)
      posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (moved[i] >= 0)
      posix_spawn_file_actions_adddup2(&actions, moved[i], targets[i]);
  }
  if (channel >= 0) posix_spawn_file_actions_adddup2(&actions, channel, kChannel);
  posix_spawn_file_actions_addclosefrom_np(&actions, channel >= 0 ? kChannel + 1 : kChannel);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The caller may keep signals blocked or ignored for its own handling; the child takes them as
  // usual.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  const int error = options.searchPath
                        ? ::posix_spawnp(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data())
                        : ::posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (int fd : copies) ::close(fd);
  return error;
}

ResidentChild::ResidentChild(const ChildOptions& options, const std::string& what) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw Exception("Cannot start " + what + ": " + std::strerror(errno));
  ChildOptions o = options;
  o.channel = pair[1];
  pid_t pid = -1;
  const int error = SpawnProcess(o, pid);
  // The child's end is its own now: were it kept here too, a child that died would leave no end of
  // file to read, and a wait for its answer would run its full time.
  ::close(pair[1]);
  if (error != 0) {
    ::close(pair[0]);
    throw Exception("Cannot start " + what + ": " + std::strerror(error));
  }
  pid_ = pid;
  fd_ = pair[0];
  ownGroup_ = options.ownGroup;
}

ResidentChild::ResidentChild(ResidentChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), fd_(std::exchange(other.fd_, -1)), ownGroup_(other.ownGroup_) {}

ResidentChild& ResidentChild::operator=(ResidentChild&& other) noexcept {
  if (this != &other) {
    End(std::chrono::milliseconds(0));
    pid_ = std::exchange(other.pid_, -1);
    fd_ = std::exchange(other.fd_, -1);
    ownGroup_ = other.ownGroup_;
  }
  return *this;
}

bool ResidentChild::Exited() {
  if (pid_ <= 0) return false;
  int status;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno != ECHILD)) return false;
  // Gone (or reaped by a SIGCHLD handler of the application): nothing is left to signal.
  pid_ = -1;
  return true;
}

bool ResidentChild::IdleGone() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) != 0;
}

bool ResidentChild::Send(const Frame& frame) const { return fd_ >= 0 && WriteFrame(fd_, frame); }

FrameRead ResidentChild::Receive(Frame& frame, std::chrono::steady_clock::time_point deadline) const {
  if (fd_ < 0) return FrameRead::Closed;
  return ReadFrame(fd_, frame, deadline);
}

void ResidentChild::Signal(pid_t pid, bool group, int sig) {
  if (pid <= 0) return;
  if (group) ::kill(-pid, sig);
  ::kill(pid, sig);
}

std::string ResidentChild::End(std::chrono::milliseconds grace) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const pid_t pid = std::exchange(pid_, -1);
  if (pid <= 0) return "";
  int status = 0;
  const auto reaped = [&]() -> int {  // 1: reaped, 0: running, -1: reaped by someone else
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      return r == pid ? 1 : (r == 0 ? 0 : -1);
    }
  };
  if (grace.count() > 0) {
    Signal(pid, ownGroup_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
      const int r = reaped();
      if (r != 0) {
        // What it started goes with it.
        if (ownGroup_) ::kill(-pid, SIGKILL);
        return r > 0 ? ProcessEnd(status) : "";
      }
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Signal(pid, ownGroup_, SIGKILL);
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r == pid ? ProcessEnd(status) : "";
}

}  // namespace kestrane
