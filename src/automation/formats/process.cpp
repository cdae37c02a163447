// Running external programs: an argument vector (never a shell) started as the library starts every
// child (util/child_process.h), in its own process group so that a time limit can stop it with
// everything it started, its stdout and stderr collected for the error message. A detached
// program (a viewer) is started by a double fork and not waited for; a status pipe closed by exec
// tells "could not start" apart from "started".
#include "automation/formats/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kestrane/host/exception.h"
#include "util/child_process.h"
#include "util/scope_guard.h"
#include "util/signal_cleanup.h"

namespace kestrane::word {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Exception(std::string("Cannot create a pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// In the child after fork: only async-signal-safe calls from here to exec.
[[noreturn]] void ExecDetached(char* const* argv, int status) {
  // The program starts clean: no signal mask or ignored SIGPIPE of ours, and no descriptor of ours
  // but the three standard ones (the status pipe closes itself on exec).
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  int devNull = ::open("/dev/null", O_RDWR);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (devNull >= 0) dup2(devNull, fd);
  execvp(argv[0], argv);
  int error = errno;
  ssize_t ignored = ::write(status, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Reads the errno a child sent before failing to exec; 0 when exec succeeded.
int ExecError(Pipe& status) {
  status.CloseWrite();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(status.read, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == sizeof error ? error : 0;
}

std::string StartError(const std::string& program, int error) {
  if (error == ENOENT) return "Cannot run " + program + ": the program is not installed";
  return "Cannot run " + program + ": " + std::strerror(error);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty() || argv[0].empty()) throw Exception("No program to run");
  Pipe output;
  ChildOptions o;
  o.program = argv[0];
  o.arguments.assign(argv.begin() + 1, argv.end());
  o.searchPath = true;
  o.input = -1;
  o.output = o.error = output.write;
  pid_t pid = -1;
  if (int error = SpawnProcess(o, pid)) throw Exception(StartError(argv[0], error));
  // A SIGINT or SIGTERM of ours ends the program too: it is in a group of its own, out of reach of
  // a terminal's Ctrl-C.
  EndOnSignal(pid);
  ScopeGuard forget{[pid] { ForgetProcessGroup(pid); }};
  output.CloseWrite();

  ProgramResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int waitStatus = 0;
  bool exited = false;
  // Read until the child has exited and its output is drained. A grandchild may keep the pipe open
  // after the child is gone, so its exit, not the end of the pipe, ends the wait.
  for (;;) {
    bool gotData = false;
    if (output.read >= 0) {
      pollfd fd{output.read, POLLIN, 0};
      if (poll(&fd, 1, 50) > 0) {
        char buffer[4096];
        ssize_t n = ::read(output.read, buffer, sizeof buffer);
        if (n > 0) {
          gotData = true;
          size_t room = kMaxOutput - std::min(kMaxOutput, result.output.size());
          result.output.append(buffer, std::min(static_cast<size_t>(n), room));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          output.CloseRead();
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // ECHILD: the application ignores SIGCHLD, so the child was reaped for us (status unknown).
    pid_t reaped = exited ? 0 : waitpid(pid, &waitStatus, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) {
      if (reaped < 0) waitStatus = -1;
      exited = true;
      continue;  // one more pass reads what it wrote just before exiting
    }
    if (exited && (output.read < 0 || !gotData)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (exited) break;
      kill(-pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      result.timedOut = true;
      return result;
    }
  }
  result.exitCode = waitStatus != -1 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return result;
}

std::string FindProgram(const std::string& program) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    std::string candidate = dir + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

bool ProgramAvailable(const std::string& program) { return !FindProgram(program).empty(); }

bool StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  try {
    std::vector<char*> pointers = ArgvPointers(argv);
    Pipe status;
    pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
      // The program is orphaned at once, so nobody has to wait for it.
      setsid();
      pid_t programPid = fork();
      if (programPid == 0) ExecDetached(pointers.data(), status.write);
      _exit(programPid < 0 ? 1 : 0);
    }
    int middleStatus = 0;
    while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(middleStatus) || WEXITSTATUS(middleStatus) != 0) return false;
    return ExecError(status) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace kestrane::word
