// The private temporary folder, temporary names, exclusive creation, and background deletion.
// The folder and the registry of deletion threads are process-wide state that is deliberately
// never destroyed: an exit handler, registered when the state is first used, waits for the
// deletion threads (each bounded by its own time limit) and removes the folder when it is empty.
// Deletions requested after that handler has run happen at once on the caller's thread.
#include "kestrane/util/tempfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

constexpr std::int32_t kDeleteWaitMS = 5000;
constexpr std::uint32_t kRetryPauseMS = 100;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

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
    }
    return folder_;
  }

  void Delete(const std::string& fileName) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutDown_) {
      lock.unlock();
      ::unlink(fileName.c_str());
      return;
    }
    ReapFinished();
    auto thread = std::make_unique<TDelThread>(fileName, kDeleteWaitMS);
    thread->SetFreeOnTerminate(false);  // the registry waits for it
    thread->Start();
    threads_.push_back(std::move(thread));
  }

  int Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReapFinished();
    return static_cast<int>(threads_.size());
  }

  void WaitAll() {
    std::vector<std::unique_ptr<TDelThread>> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t->WaitFor();
  }

 private:
  std::mutex mutex_;
  std::string folder_;
  std::vector<std::unique_ptr<TDelThread>> threads_;
  bool shutDown_ = false;

  // With mutex_ held: drops the threads that have ended.
  void ReapFinished() {
    std::erase_if(threads_, [](const std::unique_ptr<TDelThread>& t) { return t->Finished(); });
  }

  static void AtExit() {
    TempState& s = Instance();
    {
      std::lock_guard<std::mutex> lock(s.mutex_);
      s.shutDown_ = true;
    }
    s.WaitAll();
    std::lock_guard<std::mutex> lock(s.mutex_);
    if (!s.folder_.empty()) ::rmdir(s.folder_.c_str());  // fails, harmlessly, unless empty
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

std::string NewTempDocName() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> number(0, 999);
  const std::string folder = TempFolder();
  // Only this process writes here, so checking for a free name is not a race with anyone else.
  for (;;) {
    std::string name = folder + "kestrane_" + std::to_string(GetTickCount()) +
                       std::to_string(number(random)) + ".doc";
    if (!Exists(name)) return name;
  }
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
    if (!Exists(fFileToDelete)) Terminate();
    Sleep(kRetryPauseMS);
  }
}

}  // namespace kestrane
