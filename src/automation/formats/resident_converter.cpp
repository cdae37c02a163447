// The program's side of the resident converter: finding LibreOffice and the kestrane-converter
// program, starting the converter (posix_spawn, so it is safe from any thread; the converter gets
// a socket as descriptor 3 and nothing else of ours), the queue of callers, and the line protocol
// with its time limits. The converter's LibreOffice profile is made once per process and reused by
// every converter started, since a new profile costs seconds; it is removed at exit.
#include "automation/formats/resident_converter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "automation/formats/process.h"
#include "kestrane/host/exception.h"
#include "util/tempfiles.h"
#include "util/scope_guard.h"

extern char** environ;

namespace kestrane::word {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::minutes(2);
constexpr int kChannel = 3;

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The folder of LibreOffice's libraries, found through the soffice in PATH (a link into it).
// Only the first soffice counts, as it is the one a conversion would otherwise run: when that one
// is not LibreOffice's own (a wrapper, a stand-in), conversions go through it instead.
std::string LibreOfficeProgramDir() {
  const std::string soffice = FindProgram("soffice");
  if (soffice.empty()) return "";
  std::error_code ec;
  fs::path dir = fs::canonical(soffice, ec).parent_path();
  if (!ec && (IsFile(dir / "libmergedlo.so") || IsFile(dir / "libsofficeapp.so"))) return dir.string();
  return "";
}

std::string ConverterProgram() {
  std::vector<fs::path> places;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(self.parent_path() / "kestrane-converter");
    places.push_back(self.parent_path().parent_path() / "libexec" / "kestrane" / "kestrane-converter");
  }
#ifdef KESTRANE_CONVERTER_INSTALLED
  places.push_back(KESTRANE_CONVERTER_INSTALLED);
#endif
  for (const fs::path& p : places) {
    if (IsFile(p) && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

class ResidentConverter {
 public:
  ~ResidentConverter() {
    std::lock_guard<std::mutex> lock(mutex_);
    Stop();
    std::error_code ec;
    if (!profile_.empty()) fs::remove_all(profile_, ec);
  }

  bool Available() { return !LibreOfficeProgramDir().empty() && !ConverterProgram().empty(); }

  void Convert(const std::string& in, const std::string& out, const std::string& format,
               std::chrono::milliseconds timeout) {
    const std::string what = in + " to " + format;
    for (const std::string* s : {&in, &out, &format}) {
      if (s->find_first_of("\t\r\n") != std::string::npos)
        throw Exception("Cannot convert " + what + ": the name holds a tab or a line break");
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    Turn turn(*this);
    // A converter that died since the last caller, or while converting, gets one fresh start.
    for (int attempt = 0;; ++attempt) {
      // A converter still starting when the time is up goes on starting, for the next caller.
      if (!Start(deadline)) throw Exception("LibreOffice did not finish converting " + what + " in time");
      if (!Send("convert\t" + in + "\t" + out + "\t" + format)) {
        Stop();
        if (attempt == 0) continue;
        throw Exception("Cannot convert " + what + ": the converter does not take requests");
      }
      std::string reply;
      // The time spent waiting for the converter to be ready counts: the limit is for the whole call.
      Reply got = Read(reply, deadline);
      if (got == Reply::Line) {
        if (reply == "ok") return;
        std::size_t tab = reply.find('\t');
        throw Exception("LibreOffice could not convert " + what +
                        (tab == std::string::npos ? "" : ": " + reply.substr(tab + 1)));
      }
      Stop();
      if (got == Reply::TimedOut) {
        // Started afresh at once (without waiting for it), so that the next caller finds it warm.
        try {
          Spawn();
        } catch (const std::exception&) {
        }
        throw Exception("LibreOffice did not finish converting " + what + " in time");
      }
      if (attempt > 0) throw Exception("The converter stopped while converting " + what);
    }
  }

  bool Warm() {
    try {
      // Started, not waited for: a conversion asked for meanwhile waits only as long as it may.
      Turn turn(*this);
      if (!Running()) Spawn();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  int Pid() const { return publishedPid_.load(); }
  long Starts() const { return starts_.load(); }

 private:
  enum class Reply { Line, Closed, TimedOut };

  // Callers are served first come, first served.
  class Turn {
   public:
    explicit Turn(ResidentConverter& c) : c_(c) {
      std::unique_lock<std::mutex> lock(c_.mutex_);
      const unsigned long ticket = c_.nextTicket_++;
      c_.turnChanged_.wait(lock, [&] { return c_.serving_ == ticket; });
    }
    ~Turn() {
      {
        std::lock_guard<std::mutex> lock(c_.mutex_);
        ++c_.serving_;
      }
      c_.turnChanged_.notify_all();
    }

   private:
    ResidentConverter& c_;
  };

  std::mutex mutex_;  // guards the tickets; the process state belongs to the caller whose turn it is
  std::condition_variable turnChanged_;
  unsigned long nextTicket_ = 0, serving_ = 0;
  pid_t pid_ = 0;
  bool ready_ = false;            // the running converter has said "ready"
  Clock::time_point startBy_;     // when a converter not ready yet is given up
  std::atomic<int> publishedPid_{0};  // pid_, for any thread to read
  std::atomic<long> starts_{0};
  int fd_ = -1;
  std::string buffer_, profile_;

  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r < 0 && errno != ECHILD) return true;
    pid_ = 0;  // gone (or reaped by a SIGCHLD handler of the application)
    Stop();
    return false;
  }

  void Stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = 0;
    ready_ = false;
    publishedPid_ = 0;
  }

  const std::string& Profile() {
    if (profile_.empty()) {
      std::string dir = TempFolder() + "converter-profile";
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception("Cannot create " + dir + ": " + std::strerror(errno));
      profile_ = dir;
    }
    return profile_;
  }

  // Makes sure a converter runs and has said it is ready, waiting for that until `deadline`: false
  // when the deadline came first (the converter goes on starting). Throws when it cannot start.
  bool Start(Clock::time_point deadline) {
    if (!Running()) Spawn();
    if (ready_) return true;
    std::string line;
    Reply got = Read(line, std::min(deadline, startBy_));
    if (got == Reply::Line && line == "ready") {
      ready_ = true;
      return true;
    }
    if (got == Reply::TimedOut && Clock::now() < startBy_) return false;
    Stop();
    if (got == Reply::TimedOut) throw Exception("LibreOffice did not start in time");
    std::size_t tab = line.find('\t');
    throw Exception(tab == std::string::npos ? "LibreOffice could not start" : line.substr(tab + 1));
  }

  // Starts a converter process, without waiting for it to be ready.
  void Spawn() {
    const std::string programDir = LibreOfficeProgramDir();
    if (programDir.empty()) throw Exception("LibreOffice is not installed");
    const std::string program = ConverterProgram();
    if (program.empty()) throw Exception("The kestrane-converter program is not installed");

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw Exception(std::string("Cannot start the converter: ") + std::strerror(errno));
    // Descriptor 3 must come from a dup2 that clears close-on-exec, so it must not already be 3.
    int theirs = sv[1];
    if (theirs == kChannel) {
      theirs = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
      ::close(sv[1]);
    }
    ScopeGuard closeTheirs{[theirs] { ::close(theirs); }};

    std::vector<std::string> args{program, programDir, Profile()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, kChannel);
    posix_spawn_file_actions_addclosefrom_np(&actions, kChannel + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A group of its own: a Ctrl-C meant for us does not reach it, and a kill reaches all of it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The converter's end is its own now: while this process held it too, a converter that died
    // (or was killed) while starting left no end of file to read, and the wait ran its full time.
    ::close(theirs);
    closeTheirs.Dismiss();
    if (error != 0) {
      ::close(sv[0]);
      throw Exception("Cannot start " + program + ": " + std::strerror(error));
    }
    pid_ = pid;
    publishedPid_ = pid;
    ++starts_;
    fd_ = sv[0];
    ready_ = false;
    startBy_ = Clock::now() + kStartTimeout;
  }

  bool Send(std::string line) {
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  Reply Read(std::string& line, Clock::time_point deadline) {
    for (;;) {
      std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return Reply::Line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Reply::TimedOut;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Reply::Closed;
      if (ready == 0) continue;
      char chunk[512];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Reply::Closed;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

ResidentConverter& Converter() {
  static ResidentConverter converter;
  return converter;
}

}  // namespace

bool ResidentConverterAvailable() { return Converter().Available(); }

void ConvertInResidentConverter(const std::string& inPath, const std::string& outPath,
                                const std::string& format, std::chrono::milliseconds timeout) {
  Converter().Convert(inPath, outPath, format, timeout);
}

bool StartResidentConverter() { return Converter().Available() && Converter().Warm(); }

int ResidentConverterPid() { return Converter().Pid(); }

long ResidentConverterStarts() { return Converter().Starts(); }

}  // namespace kestrane::word
