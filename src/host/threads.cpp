// TThread on std::thread. Threads that free themselves hand their std::thread handle, as their
// last act, to a process-wide park; parked handles are joined by the next Start and, at process
// exit, after the threads still running have been asked to terminate and have ended. Joining is what guarantees that a thread has
// left the library's code, which matters when the library is unloaded.
#include "kestrane/host/threads.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <set>
#include <vector>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

class ThreadPark {
 public:
  static ThreadPark& Instance() {
    static ThreadPark park;
    return park;
  }

  std::mutex& Mutex() { return mutex_; }

  // Called with Mutex() held, from Start, for a thread that will park itself.
  void AddRunning(TThread* thread) { running_.insert(thread); }

  // Called with Mutex() held, by the ending thread.
  void Park(TThread* thread, std::thread handle) {
    parked_.push_back(std::move(handle));
    running_.erase(thread);
    changed_.notify_all();
  }

  // Joins the parked threads that have ended (all of them have, or are about to return).
  void Reap() {
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done.swap(parked_);
    }
    for (auto& t : done) t.join();
  }

  // At exit the threads still running are asked to terminate, then waited for.
  ~ThreadPark() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (TThread* t : running_) t->Terminate();
      changed_.wait(lock, [this] { return running_.empty(); });
    }
    Reap();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> parked_;
  std::set<TThread*> running_;
};

}  // namespace

TThread::~TThread() {
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TThread::Start() {
  if (started_.exchange(true)) throw Exception("Thread already started");
  if (!freeOnTerminate_) {
    thread_ = std::thread([this] { Run(false); });
    return;
  }
  ThreadPark& park = ThreadPark::Instance();
  park.Reap();
  // The new thread parks its handle under this lock, so it cannot do so before thread_ is set.
  std::lock_guard<std::mutex> lock(park.Mutex());
  park.AddRunning(this);
  thread_ = std::thread([this] { Run(true); });
}

void TThread::Run(bool freeSelf) {
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    fatal_ = e.what();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    fatal_ = "unknown exception";
  }
  finished_ = true;
  if (!freeSelf) return;
  ThreadPark& park = ThreadPark::Instance();
  {
    std::lock_guard<std::mutex> lock(park.Mutex());
    park.Park(this, std::move(thread_));
  }
  delete this;
}

int TThread::WaitFor() {
  if (freeOnTerminate_) throw Exception("Cannot wait for a thread that frees itself");
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      throw Exception("A thread cannot wait for itself");
    thread_.join();
  }
  return returnValue_;
}

void TThread::StopAndWait() {
  Terminate();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatal_;
}

void TThread::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kestrane
