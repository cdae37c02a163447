// Clean-up on SIGINT and SIGTERM. The handler may only make async-signal-safe calls, so what it
// cleans up is kept in fixed tables of atomics filled by the ordinary code, and the folder is
// removed with raw directory reads (getdents64) and unlinkat rather than the C++ library.
#include "util/signal_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace kestrane {

namespace {

// Room for a batch's two groups of held reports (see HoldCommits) besides the usual few.
constexpr int kSlots = 80;
constexpr int kMaxDepth = 24;

struct PathSlot {
  enum : int { kFree, kFilling, kReady };
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};  // so that gPaths needs no start-up code touching its 80 pages
};

PathSlot gPaths[kSlots];
std::atomic<pid_t> gGroups[kSlots];
std::atomic<const char*> gFolder{nullptr};

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Empties the folder open as dirFd, depth-first. Safe to call from a signal handler.
void EmptyFolder(int dirFd, int depth) {
  alignas(8) char buffer[2048];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
    if (n <= 0) return;
    bool removed = false;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (::unlinkat(dirFd, name, 0) == 0) {
        removed = true;
        continue;
      }
      if (depth >= kMaxDepth) continue;
      const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      EmptyFolder(sub, depth + 1);
      ::close(sub);
      if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0) removed = true;
    }
    // Entries were removed under the reading position: read the folder again from its start.
    if (removed) ::lseek(dirFd, 0, SEEK_SET);
  }
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  for (auto& group : gGroups) {
    const pid_t g = group.load();
    if (g <= 0) continue;
    ::kill(-g, SIGKILL);
    ::waitpid(g, nullptr, 0);  // once it is gone it writes no more into the folder
  }
  for (auto& slot : gPaths) {
    if (slot.state.load() == PathSlot::kReady) ::unlink(slot.path);
  }
  if (const char* folder = gFolder.load()) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      EmptyFolder(fd, 0);
      ::close(fd);
    }
    ::rmdir(folder);
  }
  errno = savedErrno;
  // End as the signal would have ended the process.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallIfDefault(int signal) {
  struct sigaction old {};
  if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void CleanUpOnSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallIfDefault(SIGINT);
    InstallIfDefault(SIGTERM);
  });
}

void SetSignalCleanupFolder(const std::string& folder) {
  const char* expected = nullptr;
  char* copy = ::strdup(folder.c_str());  // lives as long as the process
  if (!gFolder.compare_exchange_strong(expected, copy)) ::free(copy);
}

void RemoveOnSignal(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (auto& slot : gPaths) {
    int expected = PathSlot::kFree;
    if (!slot.state.compare_exchange_strong(expected, PathSlot::kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(PathSlot::kReady);
    return;
  }
}

void ForgetOnSignal(const std::string& path) {
  for (auto& slot : gPaths) {
    // The slot is taken while its path is compared: another thread may free it and fill it with a
    // path of its own meanwhile otherwise.
    int expected = PathSlot::kReady;
    if (!slot.state.compare_exchange_strong(expected, PathSlot::kFilling)) continue;
    const bool same = path == slot.path;
    slot.state.store(same ? PathSlot::kFree : PathSlot::kReady);
    if (same) return;
  }
}

void EndOnSignal(pid_t processGroup) {
  for (auto& group : gGroups) {
    pid_t expected = 0;
    if (group.compare_exchange_strong(expected, processGroup)) return;
  }
}

void ForgetProcessGroup(pid_t processGroup) {
  for (auto& group : gGroups) {
    pid_t expected = processGroup;
    if (group.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace kestrane
