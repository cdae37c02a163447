// GET /metrics: the exposition text itself (cumulative buckets, escaped labels), and a server
// scraped after a few renders and faults, whose counters have moved by exactly what it served.
#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <sstream>

#include "automation/doc_builder.h"
#include "server/serve_process.h"
#include "server/server_metrics.h"

namespace kestrane::server {
namespace {

using kestrane::testing::ServeProcess;
using kestrane::word::testing::DocBuilder;

// Each sample line, "name{labels}" to its value; comment lines must be HELP or TYPE.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      EXPECT_TRUE(line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) << line;
      continue;
    }
    // Splits at the last blank, because a label value may contain blanks itself.
    const std::size_t space = line.rfind(' ');
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
    EXPECT_NE(space, std::string::npos) << line;
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

TEST(ServerMetrics, HistogramsAreCumulativeAndLabelsEscaped) {
  ServerMetrics metrics;
  // Each bucket counts the times up to its bound. 0.001 falls under 0.005; both 0.02 under 0.025,
  // which makes 3; 7.0 under 10, which makes 4; and 1000 goes past 300 into +Inf, which makes 5.
  // The sum is 0.001 + 0.04 + 7 + 1000 = 1007.041.
  for (double seconds : {0.001, 0.02, 0.02, 7.0, 1000.0}) metrics.Answered("/render", "pdf", 200, seconds);
  // The route holds a quote and a backslash, and each must get a backslash before it inside the
  // label.
  metrics.Answered("/a\"b\\", "", 404, 0.0);
  const std::map<std::string, double> s = Samples(metrics.Text({}));
  const std::string bucket = "kestrane_http_request_duration_seconds_bucket{route=\"/render\",le=";
  const struct {
    const char* le;
    double count;
  } buckets[] = {{"\"0.005\"}", 1}, {"\"0.025\"}", 3}, {"\"5\"}", 3}, {"\"10\"}", 4}, {"\"300\"}", 4}, {"\"+Inf\"}", 5}};
  for (const auto& b : buckets) EXPECT_EQ(s.at(bucket + b.le), b.count) << b.le;
  EXPECT_EQ(s.at("kestrane_http_request_duration_seconds_count{route=\"/render\"}"), 5);
  // The sum is built from binary fractions, so it is compared with a small tolerance.
  EXPECT_DOUBLE_EQ(s.at("kestrane_http_request_duration_seconds_sum{route=\"/render\"}"), 1007.041);
  EXPECT_EQ(s.at("kestrane_http_requests_total{route=\"/render\",format=\"pdf\",status=\"200\"}"), 5);
  EXPECT_EQ(s.at("kestrane_http_requests_total{route=\"/a\\\"b\\\\\",format=\"\",status=\"404\"}"), 1);
}

TEST(ServerMetrics, AScrapeAfterRendersFindsTheCountersMoved) {
  ServeProcess server({"--listen", "127.0.0.1:0", "--workers", "1"});
  ASSERT_GT(server.Port(), 0) << server.Stderr();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));

  auto before = client.Get("/metrics");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200);
  EXPECT_EQ(before->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // The sample is already there at 0 before the first render, so a scraper sees it start.
  EXPECT_EQ(Samples(before->body).at("kestrane_render_queue_wait_seconds_count"), 0);

  const std::string doc = DocBuilder().Para("Hello <#NAME>").Bytes();
  const httplib::MultipartFormDataItems items{{"template", doc, "t.docx", ""}, {"params", R"({"NAME":"Ada"})", "", ""}};
  // From here on six requests go to /render: four that succeed and two that are refused.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client.Post("/render", items)->status, 200);
  ASSERT_EQ(client.Post("/render?format=txt", items)->status, 200);
  // The format is counted as "other", which keeps names made up by clients from adding a new
  // series each.
  ASSERT_EQ(client.Post("/render?format=nonsense-" + std::to_string(1), items)->status, 400);
  // Broken params under the default format are counted as docx with status 400, apart from the
  // three good docx renders.
  ASSERT_EQ(client.Post("/render", httplib::MultipartFormDataItems{{"params", "{", "", ""}})->status, 400);
  ASSERT_EQ(client.Get("/nowhere")->status, 404);

  auto after = client.Get("/metrics");
  ASSERT_TRUE(after);
  const std::map<std::string, double> s = Samples(after->body);
  // /metrics was asked twice but stands at 1, because a scrape is not counted in its own text.
  // Both /render totals are 6, so refused requests count in the durations and the queue wait too.
  // An unknown path is filed under the route "other".
  const struct {
    const char* sample;
    double value;
  } expected[] = {
      {"kestrane_http_requests_total{route=\"/render\",format=\"docx\",status=\"200\"}", 3},
      {"kestrane_http_requests_total{route=\"/render\",format=\"txt\",status=\"200\"}", 1},
      {"kestrane_http_requests_total{route=\"/render\",format=\"other\",status=\"400\"}", 1},
      {"kestrane_http_requests_total{route=\"/render\",format=\"docx\",status=\"400\"}", 1},
      {"kestrane_http_requests_total{route=\"other\",format=\"\",status=\"404\"}", 1},
      {"kestrane_http_requests_total{route=\"/metrics\",format=\"\",status=\"200\"}", 1},
      {"kestrane_http_request_duration_seconds_count{route=\"/render\"}", 6},
      {"kestrane_render_queue_wait_seconds_count", 6},
      {"kestrane_renders_in_flight", 0},
      {"kestrane_renders_waiting", 0},
      {"kestrane_render_workers", 1},
      {"kestrane_worker_restarts_total", 0},
  };
  for (const auto& e : expected) {
    // Looked up first, because at() would throw on a missing sample without showing the text.
    ASSERT_TRUE(s.count(e.sample)) << e.sample << " missing from\n" << after->body;
    EXPECT_EQ(s.at(e.sample), e.value) << e.sample;
  }
  EXPECT_GT(s.at("kestrane_http_request_duration_seconds_sum{route=\"/render\"}"), 0);
  // Just the presence of this sample is required, not a value.
  EXPECT_TRUE(s.count("kestrane_converter_restarts_total"));
}

}  // namespace
}  // namespace kestrane::server
