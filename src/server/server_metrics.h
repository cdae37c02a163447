// What the report server tells Prometheus (GET /metrics, text format 0.0.4): the requests it
// answered by route, format and status; how long they took and how long renders waited for a
// free worker (histograms, a job's wait for its turn included); and, read when scraped, the renders
// running and waiting, the restarts of workers and of the PDF converter, and the report jobs by
// state. One object per server, safe on every thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "server/report_jobs.h"

namespace kestrane::server {

class ServerMetrics {
 public:
  // A request answered: route is its path pattern ("" for none), format the report format of a
  // render ("" elsewhere).
  void Answered(const std::string& route, const std::string& format, int status, double seconds);
  // A render's wait for a free worker.
  void Waited(double seconds);

  // What only the moment of the scrape knows.
  struct Now {
    int rendersRunning = 0, rendersWaiting = 0, workers = 0;
    long workerRestarts = 0, converterRestarts = 0;
    JobCounts jobs;
  };
  // The exposition text.
  std::string Text(const Now& now) const;

  static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

 private:
  // Upper bounds in seconds, from a quick text report to a render stopped by a long --timeout.
  static constexpr std::array<double, 14> kBounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                  1,     2.5,  5,     10,    30,  60,   300};
  struct Histogram {
    std::array<std::uint64_t, kBounds.size()> counts{};  // per bucket, not yet cumulative
    double sum = 0;
    std::uint64_t count = 0;
    void Add(double seconds);
    void Write(std::string& out, const std::string& name, const std::string& labels) const;
  };

  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_;  // route, format, status
  std::map<std::string, Histogram> latency_;                                      // by route
  Histogram waits_;
};

}  // namespace kestrane::server
