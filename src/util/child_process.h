// Child processes, as the library runs them all: started by posix_spawn (safe from any thread;
// never a shell), with a clean signal mask and dispositions, no descriptor of ours but the ones
// named, and in a process group of its own unless asked otherwise, so that a terminal's Ctrl-C
// meant for us does not reach it and one kill reaches everything it started.
//
// A resident child is one that stays: it gets one end of a socket pair as its descriptor 3 and is
// fed frames (util/frames.h) one exchange at a time, each under a deadline its caller sets. Its
// owner ends it (asked with SIGTERM, then killed with SIGKILL) when it misses a deadline or dies,
// and starts another in its place.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/frames.h"

namespace kestrane {

struct ChildOptions {
  std::string program;                   // a path, or a name looked up in PATH when searchPath
  std::vector<std::string> arguments;    // after the program's name
  std::vector<std::string> environment;  // NAME=VALUE entries before (and over) the process's own
  bool searchPath = false;
  bool ownGroup = true;  // a process group of its own
  // Where its standard descriptors go: -1 for /dev/null, -2 to keep ours, else that descriptor.
  int input = -2, output = -2, error = -2;
  int channel = -1;  // becomes its descriptor 3 when not -1
};

// Starts the program; 0 and its pid, or the errno that kept it from starting (ENOENT: no such
// program).
int SpawnProcess(const ChildOptions& options, pid_t& pid);

// How a process ended, from waitpid's status: "exit status 1", "signal Killed".
std::string ProcessEnd(int status);

class ResidentChild {
 public:
  ResidentChild() = default;
  // Starts options.program with its socket as descriptor 3 (options.channel is ignored). Throws
  // naming `what` when it cannot start.
  ResidentChild(const ChildOptions& options, const std::string& what);
  ~ResidentChild() { End(std::chrono::milliseconds(0)); }
  ResidentChild(ResidentChild&& other) noexcept;
  ResidentChild& operator=(ResidentChild&& other) noexcept;
  ResidentChild(const ResidentChild&) = delete;
  ResidentChild& operator=(const ResidentChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Whether the process has ended (it is reaped then); false for none.
  bool Exited();
  // A child that waits for its next request sends nothing: a socket that is readable or hung up
  // belongs to one that died while it waited, whose next request would only find it gone.
  bool IdleGone() const;

  bool Send(const Frame& frame) const;
  FrameRead Receive(Frame& frame, std::chrono::steady_clock::time_point deadline =
                                      std::chrono::steady_clock::time_point::max()) const;

  // Sends sig to the process (and its group, when it has one of its own); safe from any thread
  // while the owner waits on it, as the process is reaped only by End.
  static void Signal(pid_t pid, bool group, int sig);
  void Signal(int sig) const { Signal(pid_, ownGroup_, sig); }

  // Closes the socket; with a grace period, asks the process to end (SIGTERM) and waits that long
  // for it; then kills it and its group (SIGKILL). How it ended ("" when none ran, or when the
  // application reaps its children itself).
  std::string End(std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ownGroup_ = true;
};

}  // namespace kestrane
