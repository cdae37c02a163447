// The private temporary folder, temporary names, exclusive creation, and background deletion.
// The folder and the deletion worker are process-wide state that is deliberately never destroyed:
// an exit handler, registered when the state is first used, lets the worker make a last attempt
// at what it still holds (it never waits there), stops it, and removes the folder with whatever
// is left in it. Deletions requested after that handler has run happen at once on the caller's
// thread.
#include "util/tempfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"
#include "util/scope_guard.h"
#include "util/signal_cleanup.h"

namespace kestrane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kDeleteWaitMS = 5000;
constexpr std::uint32_t kRetryPauseMS = 100;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// One worker deletes every file handed over: a file that goes at the first attempt costs no
// wait at all; one that stays (held, or not ours to delete) is tried again every 100 ms until
// its 5 seconds are up.
class TempState {
 public:
  static TempState& Instance() {
    static TempState* state = [] {
      auto* s = new TempState;  // never destroyed: the exit handler does the cleaning up
      std::atexit(&TempState::AtExit);
      return s;
    }();
    return *state;
  }

  std::string Folder() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder_.empty()) {
      std::string pattern = GetTempDir() + "kestrane-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr)
        throw Exception("Cannot create a temporary folder in " + GetTempDir() + ". " +
                        std::strerror(errno));
      folder_ = pattern + "/";
      SetSignalCleanupFolder(pattern);
      CleanUpOnSignals();
    }
    return folder_;
  }

  bool Holds(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !folder_.empty() && path.size() > folder_.size() && path.compare(0, folder_.size(), folder_) == 0;
  }

  void Delete(const std::string& fileName) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutDown_) {
      lock.unlock();
      ::unlink(fileName.c_str());
      return;
    }
    fresh_.push_back({fileName, Clock::now() + std::chrono::milliseconds(kDeleteWaitMS)});
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    wake_.notify_one();
  }

  int Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(fresh_.size() + held_.size()) + busy_;
  }

  void WaitAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return fresh_.empty() && held_.empty() && busy_ == 0; });
  }

 private:
  struct Item {
    std::string file;
    Clock::time_point giveUp;
  };

  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: new files, or the end
  std::condition_variable idle_;  // WaitAll: nothing left
  std::string folder_;
  std::vector<Item> fresh_;       // not yet tried
  std::vector<Item> held_;        // tried, still there
  int busy_ = 0;                  // being tried right now
  Clock::time_point nextRetry_;
  std::thread worker_;
  bool stopping_ = false;
  bool shutDown_ = false;

  // Tries each item once; returns those still to be tried.
  static std::vector<Item> Attempt(std::vector<Item> items, bool last) {
    std::vector<Item> left;
    const Clock::time_point now = Clock::now();
    for (Item& item : items) {
      ::unlink(item.file.c_str());
      if (Exists(item.file) && !last && now < item.giveUp) left.push_back(std::move(item));
    }
    return left;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const bool retryDue = !held_.empty() && Clock::now() >= nextRetry_;
      if (fresh_.empty() && !retryDue && !stopping_) {
        if (held_.empty()) wake_.wait(lock);
        else wake_.wait_until(lock, nextRetry_);
        continue;
      }
      std::vector<Item> batch;
      batch.swap(fresh_);
      if (retryDue || stopping_) {
        for (Item& item : held_) batch.push_back(std::move(item));
        held_.clear();
      }
      const bool last = stopping_;
      busy_ = static_cast<int>(batch.size());
      lock.unlock();
      std::vector<Item> left = Attempt(std::move(batch), last);
      lock.lock();
      busy_ = 0;
      if (!left.empty()) {
        if (held_.empty()) nextRetry_ = Clock::now() + std::chrono::milliseconds(kRetryPauseMS);
        for (Item& item : left) held_.push_back(std::move(item));
      }
      if (fresh_.empty() && held_.empty()) idle_.notify_all();
      if (last) return;
    }
  }

  static void AtExit() {
    TempState& s = Instance();
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(s.mutex_);
      s.shutDown_ = true;
      s.stopping_ = true;
      worker.swap(s.worker_);
    }
    s.wake_.notify_one();
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> lock(s.mutex_);
    s.fresh_.clear();
    s.held_.clear();
    s.idle_.notify_all();
    if (!s.folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(s.folder_, ignored);
    }
  }
};

}  // namespace

std::string GetTempDir() {
  std::string dir;
  const char* env = std::getenv("TMPDIR");
  struct stat st;
  if (env != nullptr && env[0] == '/' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) dir = env;
  else dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string TempFolder() { return TempState::Instance().Folder(); }

bool IsInTempFolder(const std::string& path) { return TempState::Instance().Holds(path); }

std::string NewTempFolder(const std::string& prefix) {
  std::string pattern = TempFolder() + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw Exception("Cannot create a temporary folder in " + TempFolder() + ". " + std::strerror(errno));
  return pattern;
}

void RemoveTempFolder(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

namespace {

// Creates a new, empty file in TempFolder under a temporary document's name; its name.
std::string CreateTempDocFile(const std::string& extension, int& fd) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> number(0, 999);
  const std::string folder = TempFolder();
  // The calling thread's id ends the name, so that two threads asking in the same millisecond do
  // not even try the same one.
  const std::string thread = std::to_string(::gettid());
  std::string name;
  fd = CreateUniqueFile(
      [&] {
        return folder + "kestrane_" + std::to_string(GetTickCount()) + std::to_string(number(random)) +
               thread + extension;
      },
      0600, name);
  if (fd < 0) throw Exception("Cannot create a temporary file in " + folder + ". " + std::strerror(errno));
  return name;
}

}  // namespace

std::string NewTempDocName(const std::string& extension) {
  int fd = -1;
  const std::string name = CreateTempDocFile(extension, fd);
  ::close(fd);
  ::unlink(name.c_str());
  return name;
}

std::string CreateTempDoc(const std::string& extension, std::string_view bytes) {
  int fd = -1;
  const std::string name = CreateTempDocFile(extension, fd);
  ScopeGuard closeFile{[fd] { ::close(fd); }};
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::unlink(name.c_str());
      throw Exception("Cannot write " + name + ". " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  return name;
}

std::unique_ptr<TFileStream> CreateTempFileStream(const std::string& fileName) {
  return std::make_unique<TFileStream>(fileName, fmCreateExclusive);
}

void WriteTempFile(const std::string& fileName, const std::string& bytes) {
  CreateTempFileStream(fileName)->WriteString(bytes);
}

void DeleteFileThreaded(const std::string& fileName) { TempState::Instance().Delete(fileName); }

int PendingDeletions() { return TempState::Instance().Pending(); }

void WaitForPendingDeletions() { TempState::Instance().WaitAll(); }

TDelThread::TDelThread(const std::string& AFileToDelete, std::int32_t AMaxWaitMS, TickSource ticks)
    : fFileToDelete(AFileToDelete),
      fMaxWaitMS(AMaxWaitMS),
      ticks_(ticks ? std::move(ticks) : TickSource(&GetTickCount)) {
  SetFreeOnTerminate(true);
}

TDelThread::~TDelThread() { StopAndWait(); }

void TDelThread::Execute() {
  const std::uint32_t t0 = ticks_();
  // Unsigned subtraction gives the elapsed time across a wrap of the tick count.
  while (!Terminated() && static_cast<std::int64_t>(ticks_() - t0) < fMaxWaitMS) {
    ::unlink(fFileToDelete.c_str());
    ++attempts_;
    if (!Exists(fFileToDelete)) break;  // gone: no reason to wait any longer
    Sleep(kRetryPauseMS);
  }
}

}  // namespace kestrane
