// The worker pool with the plainest workers there are, shell commands on descriptor 3: `cat`, which
// answers every message with the message itself (its configuration too, which thus counts as set
// up, or as refused when it carries an error), one that checks its environment first, a worker
// that never answers and one that ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "workers/worker_pool.h"

namespace {

using kestrane::workers::WorkerMessage;
using kestrane::workers::WorkerPool;
using kestrane::workers::WorkerPoolOptions;
using namespace std::chrono_literals;

WorkerPoolOptions Shell(const std::string& script, int count = 1, bool answersConfig = false) {
  WorkerPoolOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", script};
  o.count = count;
  o.answersConfig = answersConfig;
  return o;
}

TEST(WorkerPool, EveryRequestGetsItsOwnAnswerFromThreadsAtOnce) {
  WorkerPoolOptions o = Shell("exec cat <&3 >&3", 2, true);
  o.config.Add("setting", "x");
  WorkerPool pool(std::move(o));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &wrong, t] {
      for (int i = 0; i < 25; ++i) {
        WorkerMessage request, answer;
        request.Add("thread", std::to_string(t));
        request.Add("bytes", std::string(static_cast<std::size_t>(i) * 1000, static_cast<char>('a' + i)));
        const auto outcome = pool.Run(request, answer, WorkerPool::kNoLimit, 10s);
        if (outcome != WorkerPool::Outcome::Answered || answer.fields != request.fields) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(pool.Restarts(), 0);
}

// A worker killed while it waits costs no request: it is found dead and replaced first.
TEST(WorkerPool, AnIdleWorkerThatDiedIsReplacedBeforeItIsGivenARequest) {
  const std::string pids = ::testing::TempDir() + "pool-pids-" + std::to_string(::getpid());
  std::remove(pids.c_str());
  WorkerPool pool(Shell("echo $$ >> " + pids + "; exec cat <&3 >&3", 1, true));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WorkerMessage request, answer;
    request.Add("n", std::to_string(round));
    ASSERT_EQ(pool.Run(request, answer, 5s, 5s), WorkerPool::Outcome::Answered);
    EXPECT_EQ(answer.Get("n"), std::to_string(round));
    std::ifstream in(pids);
    pid_t pid = 0, last = 0;
    while (in >> pid) last = pid;
    ASSERT_GT(last, 0);
    ::kill(last, SIGKILL);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(pool.Restarts(), 2);
  std::remove(pids.c_str());
}

TEST(WorkerPool, AWorkerThatCannotSetUpSaysWhy) {
  WorkerPoolOptions o = Shell("exec cat <&3 >&3", 1, true);
  o.config.Add("error", "no template");
  WorkerPool pool(std::move(o));
  WorkerMessage request, answer;
  EXPECT_EQ(pool.Run(request, answer, 1s, 1s), WorkerPool::Outcome::SetupFailed);
  EXPECT_EQ(answer.Get("error"), "no template");
}

// The entries given go before the process's own environment and over those of the same name.
TEST(WorkerPool, WorkersGetTheEnvironmentGiven) {
  WorkerPoolOptions o =
      Shell(R"([ "$KESTRANE_POOL_TEST" = 1 ] && [ "$HOME" = /given ] && [ -n "$PATH" ] && exec cat <&3 >&3)", 1, true);
  o.environment = {"KESTRANE_POOL_TEST=1", "HOME=/given"};
  WorkerPool pool(std::move(o));
  WorkerMessage request, answer;
  request.Add("n", "1");
  EXPECT_EQ(pool.Run(request, answer, 1s, 10s), WorkerPool::Outcome::Answered);
  EXPECT_EQ(answer.fields, request.fields);
}

// A worker that is stopped, or stops, is started afresh for the next request; the caller learns
// how it ended.
TEST(WorkerPool, AWorkerThatTimesOutOrEndsIsReplaced) {
  const struct {
    const char* script;
    WorkerPool::Outcome outcome;
    const char* ended;
  } cases[] = {
      {"exec sleep 60", WorkerPool::Outcome::TimedOut, "signal Terminated"},
      {"head -c 1 <&3 >/dev/null; exit 3", WorkerPool::Outcome::Died, "exit status 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    WorkerPool pool(Shell(c.script));
    for (long run = 1; run <= 2; ++run) {
      WorkerMessage request, answer;
      request.Add("n", std::to_string(run));
      std::string ended;
      EXPECT_EQ(pool.Run(request, answer, 1s, 200ms, nullptr, &ended), c.outcome);
      EXPECT_EQ(ended, c.ended);
      EXPECT_EQ(pool.Restarts(), run);
    }
  }
}

// A worker that ignores SIGTERM takes a second to end once it timed out; the pool's other
// workers are handed requests meanwhile rather than waiting for it.
TEST(WorkerPool, EndingAWorkerHoldsUpNoOtherRequest) {
  WorkerPool pool(Shell("trap '' TERM; exec sleep 60", 2));
  std::string firstEnded;
  std::thread first([&] {
    WorkerMessage request, answer;
    pool.Run(request, answer, 1s, 100ms, nullptr, &firstEnded);
  });
  std::this_thread::sleep_for(300ms);  // the first request's worker is being ended now
  WorkerMessage request, answer;
  WorkerPool::Clock::duration waited{};
  std::string ended;
  EXPECT_EQ(pool.Run(request, answer, 10s, 100ms, &waited, &ended), WorkerPool::Outcome::TimedOut);
  first.join();
  EXPECT_LT(waited, 500ms) << "the free worker was handed out only once the other had ended";
  EXPECT_EQ(firstEnded, "signal Killed");
  EXPECT_EQ(ended, "signal Killed");
  EXPECT_EQ(pool.Restarts(), 2);
}

}  // namespace
