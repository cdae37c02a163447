// Report jobs as a client of `kestrane serve` sees them: a job's report is the one POST /render
// makes, behind the same token; a failed job carries the render's JSON error, one past --timeout
// too; cancelled and unknown jobs are gone; waiting for a job holds a bounded share of the
// server; /health and /metrics tell of them; callbacks reach a listener the server
// allows, again after it fails once, and never one it does not allow or a loopback address it
// reaches by a name.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "automation/doc_builder.h"
#include "server/serve_process.h"
#include "support/temp_dir.h"

namespace kestrane::server {
namespace {

using json = nlohmann::json;
using kestrane::testing::ServeProcess;
using kestrane::word::testing::DocBuilder;

const httplib::MultipartFormDataItems& Letter() {
  static const httplib::MultipartFormDataItems form{
      {"template", DocBuilder().Para("Dear <#NAME>").Bytes(), "t.docx", ""}, {"params", R"({"NAME":"Ada"})", "", ""}};
  return form;
}

httplib::MultipartFormDataItems With(httplib::MultipartFormDataItems form, const std::string& name,
                                     const std::string& value) {
  form.push_back({name, value, "", ""});
  return form;
}

TEST(Jobs, AJobsReportIsTheRendersBehindTheSameToken) {
  kestrane::testing::TempDir dir;
  ::chmod(dir.Write("token", "jobs-token\n").c_str(), 0600);
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "2", "--token-file", dir.File("token")});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));
  const httplib::Headers auth{{"Authorization", "Bearer jobs-token"}};

  EXPECT_EQ(client.Post("/jobs", Letter())->status, 401);
  auto posted = client.Post("/jobs?format=txt", auth, Letter());
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 202) << posted->body;
  const json job = json::parse(posted->body);
  const std::string url = job["url"];
  EXPECT_EQ(posted->get_header_value("Location"), url);
  EXPECT_EQ(client.Get(url + "?wait=30")->status, 401) << "the state needs the token too";
  auto state = client.Get(url + "?wait=30", auth);
  ASSERT_EQ(state->status, 200);
  EXPECT_EQ(json::parse(state->body)["state"], "done") << state->body;
  auto report = client.Get(url + "/report", auth);
  ASSERT_EQ(report->status, 200);
  EXPECT_EQ(report->body, client.Post("/render?format=txt", auth, Letter())->body);
  EXPECT_EQ(report->get_header_value("Content-Type"), "text/plain; charset=utf-8");

  // A failed job: its state holds the render's error; it has no report.
  auto bad = client.Post("/jobs", auth, {{"template", "x", "t.docx", ""}, {"params", "[", "", ""}});
  const std::string badUrl = json::parse(bad->body)["url"];
  const json failed = json::parse(client.Get(badUrl + "?wait=30", auth)->body);
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["status"], 400);
  EXPECT_NE(failed["error"].get<std::string>().find("params"), std::string::npos) << failed;
  EXPECT_EQ(client.Get(badUrl + "/report", auth)->status, 409);

  auto removed = client.Delete(url, auth);
  ASSERT_EQ(removed->status, 200);
  EXPECT_EQ(json::parse(removed->body)["cancelled"], false) << "it had finished";
  auto gone = client.Get(url, auth);
  EXPECT_EQ(gone->status, 404);
  EXPECT_NE(gone->body.find("started at"), std::string::npos) << gone->body;
  EXPECT_EQ(client.Get(url + "?wait=31", auth)->status, 400);

  const json health = json::parse(client.Get("/health")->body);
  EXPECT_EQ(health["jobs"]["lostOnRestart"], true);
  EXPECT_EQ(health["jobs"]["failed"], 1);
  EXPECT_TRUE(health.contains("started"));
  const std::string metrics = client.Get("/metrics", auth)->body;
  for (const char* line : {"kestrane_jobs{state=\"failed\"} 1\n", "kestrane_jobs_ended_total{state=\"done\"} 1\n",
                           "kestrane_jobs_submitted_total 2\n"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
}

// A job past --timeout fails with the render's error. While it runs, the requests that wait for it
// hold no more than their share of the server's handlers (the rest are answered at once), health
// checks are answered, and a job queued behind it is cancelled before it runs.
TEST(Jobs, ALongJobFailsInTimeAndWaitersLeaveHandlersFree) {
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "1", "--timeout", "3"});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(60));
  std::string records = "[";
  for (int i = 0; i < 300000; ++i) records += std::string(i ? "," : "") + "{\"N\":" + std::to_string(i) + "}";
  const httplib::MultipartFormDataItems slow{
      {"template", DocBuilder().Para("<#REPEAT:R>Line <#R.N>").Para("<#/REPEAT:R>end").Bytes(), "slow.docx", ""},
      {"data", "{\"R\":" + records + "]}", "", ""}};
  const std::string url = json::parse(client.Post("/jobs", slow)->body)["url"];
  for (int i = 0; i < 100 && json::parse(client.Get(url)->body)["state"] != "running"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string queued = json::parse(client.Post("/jobs", Letter())->body)["url"];

  std::vector<std::pair<std::string, double>> seen(4);  // state, seconds
  std::vector<std::thread> waiters;
  for (auto& s : seen) {
    waiters.emplace_back([&s, &url, port = server.Port()] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(std::chrono::seconds(60));
      const auto start = std::chrono::steady_clock::now();
      auto r = c.Get(url + "?wait=20");
      s = {r ? json::parse(r->body)["state"].get<std::string>() : "no answer",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Get("/health")->status, 200);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  auto cancelled = client.Delete(queued);
  ASSERT_EQ(cancelled->status, 200);
  EXPECT_EQ(json::parse(cancelled->body)["cancelled"], true);
  for (std::thread& t : waiters) t.join();

  int answeredAtOnce = 0, toldTheEnd = 0;
  for (const auto& [state, seconds] : seen) {
    answeredAtOnce += state == "running" && seconds < 1.0;
    toldTheEnd += state == "failed";
  }
  EXPECT_EQ(answeredAtOnce, 1) << "three wait (the workers and two), the fourth is answered at once";
  EXPECT_EQ(toldTheEnd, 3);
  const json failed = json::parse(client.Get(url)->body);
  EXPECT_EQ(failed["status"], 500);
  EXPECT_NE(failed["error"].get<std::string>().find("took longer than 3 s"), std::string::npos) << failed;
  EXPECT_EQ(client.Get(queued)->status, 404);
  EXPECT_NE(client.Get("/metrics")->body.find("kestrane_jobs_ended_total{state=\"cancelled\"} 1\n"), std::string::npos);
}

// A listener on loopback that records what is POSTed to it; /flaky fails its first call.
class Listener {
 public:
  Listener() {
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.emplace_back(request.path, request.body);
      response.status = request.path == "/flaky" && ++flaky_ == 1 ? 500 : 204;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Listener() {
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  std::vector<std::pair<std::string, std::string>> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0, flaky_ = 0;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> calls_;
};

TEST(Jobs, CallbacksGoOnlyWhereTheServerAllows) {
  Listener listener;
  ASSERT_GT(listener.Port(), 0);
  const std::string port = std::to_string(listener.Port());
  // 127.1 is a name to the prefix check, resolving to loopback: refused when the job ends.
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "1", "--callback-allow", "http://127.0.0.1:" + port + "/",
                       "--callback-allow", "http://127.1:" + port + "/"});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));

  EXPECT_EQ(client.Post("/jobs", With(Letter(), "callback", "http://127.0.0.2:" + port + "/hook"))->status, 400);
  EXPECT_EQ(client.Post("/jobs", With(Letter(), "callback", "http://127.0.0.1:" + port + "0/hook"))->status, 400);

  const struct {
    std::string callback, state;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/hook", "sent"},
      {"http://127.0.0.1:" + port + "/flaky", "sent"},
      {"http://127.1:" + port + "/by-name", "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callback);
    auto posted = client.Post("/jobs?format=txt", With(Letter(), "callback", c.callback));
    ASSERT_EQ(posted->status, 202) << posted->body;
    const std::string url = json::parse(posted->body)["url"];
    json job;
    for (int i = 0; i < 100; ++i) {
      job = json::parse(client.Get(url + "?wait=5")->body);
      if (job["callback"]["state"] != "pending") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(job["callback"]["state"], c.state) << job;
  }
  const auto calls = listener.Calls();
  ASSERT_EQ(calls.size(), 3u) << "hook once, flaky twice, by-name never";
  EXPECT_EQ(calls[0].first, "/hook");
  const json told = json::parse(calls[0].second);
  EXPECT_EQ(told["state"], "done");
  EXPECT_EQ(told["report"], told["url"].get<std::string>() + "/report");
  EXPECT_FALSE(told.contains("callback")) << "its own state is the one being told";
  EXPECT_EQ(calls[1].first, "/flaky");
  EXPECT_EQ(calls[2].first, "/flaky");
}

}  // namespace
}  // namespace kestrane::server
