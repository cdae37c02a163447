// Threads: start, terminate, wait, self-freeing threads and exceptions escaping Execute.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "kestrane/host/exception.h"
#include "kestrane/host/threads.h"

namespace kestrane {
namespace {

class Counter : public TThread {
 public:
  explicit Counter(std::atomic<int>* ticks, bool fail = false, std::atomic<int>* ends = nullptr)
      : ticks_(ticks), ends_(ends), fail_(fail) {}
  ~Counter() override { StopAndWait(); }

 protected:
  void Execute() override {
    if (fail_) throw std::runtime_error("boom");
    while (!Terminated()) {
      ++*ticks_;
      Sleep(1);
    }
    SetReturnValue(7);
    if (ends_) ++*ends_;
  }

 private:
  std::atomic<int>* ticks_;
  std::atomic<int>* ends_;
  bool fail_;
};

TEST(Thread, RunsFromStartUntilTerminated) {
  std::atomic<int> ticks{0};
  Counter t(&ticks);
  TThread::Sleep(5);
  EXPECT_EQ(ticks, 0);  // created suspended
  t.Start();
  while (ticks == 0) TThread::Sleep(1);
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.Finished());
  EXPECT_THROW(t.Start(), Exception);
}

TEST(Thread, AnExceptionFromExecuteIsKept) {
  std::atomic<int> ticks{0};
  Counter t(&ticks, true);
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(t.FatalException(), "boom");
}

TEST(Thread, DestroyingARunningThreadStopsIt) {
  std::atomic<int> ticks{0}, ends{0};
  {
    Counter t(&ticks, false, &ends);
    t.Start();
    while (ticks == 0) TThread::Sleep(1);  // running
  }
  // The thread was told to stop and waited for: its Execute has returned, once, and counts no more.
  EXPECT_EQ(ends, 1);
  const int ticked = ticks;
  TThread::Sleep(5);
  EXPECT_EQ(ticks, ticked);
}

class Flag : public TThread {
 public:
  explicit Flag(std::atomic<int>* done) : done_(done) { SetFreeOnTerminate(true); }
  ~Flag() override { ++*done_; }

 protected:
  void Execute() override { ++*done_; }

 private:
  std::atomic<int>* done_;
};

TEST(Thread, AFreeOnTerminateThreadDeletesItself) {
  std::atomic<int> done{0};
  auto* t = new Flag(&done);
  t->Start();
  for (int i = 0; i < 2000 && done < 2; ++i) TThread::Sleep(1);
  EXPECT_EQ(done, 2);  // executed and destroyed; ASan reports a leak otherwise
}

}  // namespace
}  // namespace kestrane
