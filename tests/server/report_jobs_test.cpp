// Report jobs without a server: the states a job goes through, cancelling waiting and running
// jobs, expiry, the bounds on the jobs and bytes held, the ids, and which callback URLs are taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "server/job_callback.h"
#include "server/report_jobs.h"

namespace kestrane::server {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Work that holds its runner until Open.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  JobWork Work(HttpResponse answer, std::atomic<int>* ran = nullptr) {
    return [this, answer, ran](std::chrono::steady_clock::duration) {
      if (ran) ++*ran;
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return open_; });
      return answer;
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

HttpResponse Report(const std::string& body) {
  HttpResponse r;
  r.contentType = "text/plain; charset=utf-8";
  r.body = body;
  return r;
}

JobWork Quick(const std::string& body) {
  return [body](std::chrono::steady_clock::duration) { return Report(body); };
}

// Waits for the job to reach a state; its view then.
JobView Await(ReportJobs& jobs, const std::string& id, JobState state) {
  for (int i = 0; i < 500; ++i) {
    const std::optional<JobView> job = jobs.Find(id, 10ms);
    if (job && job->state == state) return *job;
  }
  ADD_FAILURE() << id << " never became " << JobStateName(state);
  return {};
}

JobOptions OneRunner() {
  JobOptions o;
  o.runners = 1;
  return o;
}

TEST(ReportJobs, QueuedRunningThenDoneOrFailedWithTheRendersError) {
  ReportJobs jobs(OneRunner());
  Gate gate;
  const JobView first = jobs.Submit(gate.Work(Report("the report")), 100, "txt", "");
  const JobView second = jobs.Submit(gate.Work(JsonError(400, "params: expected a JSON object")), 100, "docx", "");
  EXPECT_EQ(first.state, JobState::Queued);
  Await(jobs, first.id, JobState::Running);
  EXPECT_EQ(jobs.Find(second.id)->state, JobState::Queued) << "one runner makes one job at a time";
  EXPECT_EQ(jobs.Count().queued, 1u);

  gate.Open();
  const JobView done = Await(jobs, first.id, JobState::Done);
  EXPECT_EQ(*done.report, "the report");
  const json doneJson = json::parse(ReportJobs::Json(done));
  EXPECT_EQ(doneJson["state"], "done");
  EXPECT_EQ(doneJson["report"], "/jobs/" + first.id + "/report");
  EXPECT_EQ(doneJson["bytes"], 10);
  EXPECT_EQ(doneJson["format"], "txt");

  const json failed = json::parse(ReportJobs::Json(Await(jobs, second.id, JobState::Failed)));
  EXPECT_EQ(failed["status"], 400);
  EXPECT_EQ(failed["error"], "params: expected a JSON object");
  EXPECT_FALSE(failed.contains("report"));
  const JobCounts c = jobs.Count();
  EXPECT_EQ(c.done, 1u);
  EXPECT_EQ(c.failed, 1u);
  EXPECT_EQ(c.bytes, 10u) << "the requests' bytes go when they are made; the report's stay";
}

TEST(ReportJobs, CancelledJobsNeverRunOrKeepTheirReport) {
  ReportJobs jobs(OneRunner());
  Gate gate;
  std::atomic<int> ran{0};
  const JobView running = jobs.Submit(gate.Work(Report("dropped"), &ran), 100, "docx", "");
  const JobView waiting = jobs.Submit(gate.Work(Report("never made"), &ran), 100, "docx", "");
  Await(jobs, running.id, JobState::Running);
  EXPECT_EQ(jobs.Remove(waiting.id), JobState::Queued);
  EXPECT_EQ(jobs.Remove(running.id), JobState::Running);
  EXPECT_FALSE(jobs.Remove(running.id).has_value());
  EXPECT_FALSE(jobs.Remove("0123456789abcdef0123456789abcdef").has_value());
  gate.Open();
  const JobView after = jobs.Submit(Quick("next"), 10, "docx", "");
  Await(jobs, after.id, JobState::Done);
  EXPECT_EQ(ran.load(), 1) << "the cancelled job that waited never ran";
  EXPECT_FALSE(jobs.Find(running.id).has_value());
  const JobCounts c = jobs.Count();
  EXPECT_EQ(c.cancelled, 2u);
  EXPECT_EQ(c.bytes, 4u) << "nothing of the cancelled jobs is held";
  EXPECT_EQ(jobs.Remove(after.id), JobState::Done) << "a finished job can be removed";
  EXPECT_EQ(jobs.Count().cancelled, 2u);
}

TEST(ReportJobs, FinishedJobsExpire) {
  JobOptions o = OneRunner();
  o.ttl = 1s;
  ReportJobs jobs(o);
  const JobView job = jobs.Submit(Quick("r"), 10, "docx", "");
  Await(jobs, job.id, JobState::Done);
  std::this_thread::sleep_for(1200ms);
  EXPECT_FALSE(jobs.Find(job.id).has_value());
  EXPECT_EQ(jobs.Count().expired, 1u);
}

TEST(ReportJobs, BoundsMakeRoomFromTheOldestFinishedElseRefuse) {
  {
    JobOptions o = OneRunner();
    o.maxJobs = 2;
    ReportJobs jobs(o);
    const JobView a = jobs.Submit(Quick("a"), 10, "docx", ""), b = jobs.Submit(Quick("b"), 10, "docx", "");
    Await(jobs, a.id, JobState::Done);
    Await(jobs, b.id, JobState::Done);
    Gate gate;
    const JobView c = jobs.Submit(gate.Work(Report("c")), 10, "docx", "");
    EXPECT_FALSE(jobs.Find(a.id).has_value()) << "the oldest finished job made room";
    EXPECT_TRUE(jobs.Find(b.id).has_value());
    const JobView d = jobs.Submit(gate.Work(Report("d")), 10, "docx", "");
    EXPECT_FALSE(jobs.Find(b.id).has_value());
    try {
      jobs.Submit(Quick("e"), 10, "docx", "");
      ADD_FAILURE() << "a third unfinished job was taken";
    } catch (const JobRefused& refused) {
      EXPECT_EQ(refused.status, 503);
      EXPECT_NE(refused.message.find("--max-jobs"), std::string::npos) << refused.message;
    }
    gate.Open();
    Await(jobs, c.id, JobState::Done);
    Await(jobs, d.id, JobState::Done);
    EXPECT_EQ(jobs.Count().evicted, 2u);
  }
  JobOptions o = OneRunner();
  o.maxBytes = 1000;
  ReportJobs jobs(o);
  const JobView kept = jobs.Submit(Quick(std::string(600, 'k')), 10, "docx", "");
  Await(jobs, kept.id, JobState::Done);
  const JobView large = jobs.Submit(Quick(std::string(1001, 'x')), 10, "docx", "");
  const JobView failed = Await(jobs, large.id, JobState::Failed);
  EXPECT_EQ(failed.status, 503);
  EXPECT_NE(failed.error.find("--max-job-bytes"), std::string::npos) << failed.error;
  EXPECT_TRUE(jobs.Find(kept.id).has_value()) << "a report that could never fit takes no room from others";
  const JobView next = jobs.Submit(Quick(std::string(500, 'n')), 10, "docx", "");
  Await(jobs, next.id, JobState::Done);
  EXPECT_FALSE(jobs.Find(kept.id).has_value()) << "the oldest finished made room for a report that fits";
  EXPECT_EQ(jobs.Count().bytes, 500u);
  EXPECT_THROW(jobs.Submit(Quick("r"), 1001, "docx", ""), JobRefused) << "a request past the bound";
}

TEST(ReportJobs, IdsAre128RandomBits) {
  ReportJobs jobs(OneRunner());
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    const std::string id = jobs.Submit(Quick(""), 0, "docx", "").id;
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

TEST(JobCallback, OnlyHttpUrlsUnderAnAllowedPrefix) {
  const std::vector<std::string> allowed{"http://hooks.example.com/kestrane/", "http://10.0.0.5:8080"};
  const struct {
    std::string url;
    bool taken;
  } cases[] = {
      {"http://hooks.example.com/kestrane/done?job=1", true},
      {"http://10.0.0.5:8080", true},
      {"http://10.0.0.5:8080/hook", true},
      {"http://10.0.0.5:80800/hook", false},            // the prefix ends inside the port
      {"http://10.0.0.5:8080.evil.example/", false},    // ... or inside the host
      {"http://hooks.example.com/kestrane", false},      // above the prefix's path
      {"http://hooks.example.com/other/", false},
      {"https://hooks.example.com/kestrane/", false},    // no TLS client
      {"http://10.0.0.5:8080@evil.example/", false},     // user information
      {"http://hooks.example.com/kestrane/a b", false},  // not a request line's target
      {"http://hooks.example.com/kestrane/\r\nX: y", false},
      {"ftp://hooks.example.com/kestrane/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CallbackRefusal(c.url, allowed).empty(), c.taken) << CallbackRefusal(c.url, allowed);
  }
  EXPECT_NE(CallbackRefusal("http://hooks.example.com/kestrane/", {}).find("--callback-allow"), std::string::npos)
      << "none by default";
  // A prefix that does not name the host admits no loopback or link-local address, however it
  // is written; nothing is connected to.
  for (const char* host : {"127.0.0.1", "127.1", "[::1]", "169.254.169.254", "0.0.0.0", "[::ffff:127.0.0.1]",
                           "[fe80::1]", "localhost"}) {
    SCOPED_TRACE(host);
    const CallbackResult r = PostCallback(std::string("http://") + host + ":9/hook", {"http://"}, "{}", 1000ms);
    EXPECT_FALSE(r.sent);
    EXPECT_TRUE(r.permanent);
    EXPECT_NE(r.error.find("loopback or link-local"), std::string::npos) << r.error;
  }
  JobOptions o = OneRunner();
  o.callbackAllow = allowed;
  ReportJobs jobs(o);
  EXPECT_THROW(jobs.Submit(Quick(""), 0, "docx", "http://elsewhere.example/"), JobRefused);
}

}  // namespace
}  // namespace kestrane::server
