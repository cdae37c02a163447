// The report service behind `kestrane serve`: POST /render, POST /check, the report jobs (POST
// /jobs, GET and DELETE /jobs/ID, GET /jobs/ID/report: server/report_jobs.h), GET /templates, GET
// /health, GET /metrics and GET /openapi.json (the description of them all,
// src/server/openapi.json) on the HTTP layer. Reports are rendered by resident worker processes (workers/worker_pool.h), each with
// an engine that keeps the templates it has opened, so that a render that fails, crashes or runs
// out of time costs that one worker and request. PDF is made in this process from the rendered
// .docx by the service's own pool of resident converters, N conversions at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::server {

struct ReportServiceOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string templatesDir;                                      // stored templates; none when empty
  std::vector<std::pair<std::string, std::string>> dataSources;  // name, source string
  std::string poolDatabase;  // where the data pool's queries run (read-only); none when empty
  int workers = 0;                                               // worker processes; 0: the cores
  int converters = 0;  // resident LibreOffice converters for PDF; 0: half the cores (at least 1)
  std::size_t maxWorkerMemory = 0;
  long long maxPicturePixels = 50'000'000;  // a field's picture with more is left out (0: any)  // a worker's address space in bytes; 0: a share of the machine
  std::size_t maxRequestBytes = 32u << 20;
  std::chrono::seconds renderTimeout{60};
  std::chrono::seconds idleTimeout{5};  // a connection silent this long is closed
  int maxConnections = 512, maxClientConnections = 256;  // held open: in all, per client address
  std::string renderProgram;  // the kestrane program, started as `kestrane worker`
  // When set, every request but GET /health needs `Authorization: Bearer TOKEN` (401 otherwise).
  std::string token;
  // Report jobs: how long a finished one is kept, the bounds on those held, and the URL prefixes
  // their callbacks may go to (none: no callbacks).
  std::chrono::seconds jobTtl{600};
  std::size_t maxJobs = 1000, maxJobBytes = std::size_t{256} << 20;
  std::vector<std::string> callbackAllow;
  std::chrono::milliseconds callbackTimeout{5000}, callbackBackoff{1000};
  int callbackAttempts = 3;
};

class ReportService {
 public:
  explicit ReportService(ReportServiceOptions options);
  ~ReportService();

  // Binds the address; returns the port (useful with port 0). Raises when it cannot.
  int Bind();
  // Serves until Stop.
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::server
