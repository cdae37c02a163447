// The report service: routes, requests handed as they came to the resident render workers with a
// time limit, and PDF through the engine's PDF save of the worker's .docx (which hands the
// document, without its external links, to the service's resident converters, in a private folder removed
// when the request is answered). The only names from the request that reach the file system are
// stored template names, checked by the worker to be plain file names under --templates. No macro
// runs, and the data pool's queries run only on the --pool-db database, read-only.
#include "server/report_service.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "kestrane/automation/services.h"
#include "kestrane/host/exception.h"
#include "server/access_token.h"
#include "server/http_service.h"
#include "server/openapi_json.h"
#include "server/render_request.h"
#include "server/render_worker.h"
#include "server/report_jobs.h"
#include "server/server_metrics.h"
#include "util/json_writer.h"
#include "workers/worker_pool.h"

namespace kestrane::server {
namespace {

namespace fs = std::filesystem;

// What a worker's fault is in HTTP: the request's, the template's or the data's fault is the
// client's (400); a render that needs more memory than a worker has may go through later (503).
int HttpStatus(WorkerAnswer::Fault fault) {
  switch (fault) {
    case WorkerAnswer::Fault::None: return 200;
    case WorkerAnswer::Fault::Request:
    case WorkerAnswer::Fault::Template:
    case WorkerAnswer::Fault::Data:
    case WorkerAnswer::Fault::Output: return 400;
    case WorkerAnswer::Fault::Memory: return 503;
    case WorkerAnswer::Fault::Internal: break;
  }
  return 500;
}

const char* ContentType(const std::string& format) {
  if (format == "pdf") return "application/pdf";
  if (format == "html") return "text/html; charset=utf-8";
  if (format == "txt") return "text/plain; charset=utf-8";
  return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
}

}  // namespace

struct ReportService::Impl {
  ReportServiceOptions options;
  int boundPort = 0;  // the port Bind listens on
  HttpService http;
  std::unique_ptr<workers::WorkerPool> pool;
  word::ConverterPool converters;
  std::thread warmUp;
  ServerMetrics metrics;
  const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
  std::atomic<int> waitingForJobs{0};  // requests waiting for a job to finish (?wait)
  // Last, so that its runners end before the pool and the HTTP layer go.
  std::unique_ptr<ReportJobs> jobs;

  explicit Impl(ReportServiceOptions o)
      : options(std::move(o)), http(Limits(options)), converters(Converters(options)) {
    JobOptions j;
    j.ttl = options.jobTtl;
    j.maxJobs = options.maxJobs;
    j.maxBytes = options.maxJobBytes;
    j.runners = Workers(options);
    j.callbackAllow = options.callbackAllow;
    j.callbackTimeout = options.callbackTimeout;
    j.callbackBackoff = options.callbackBackoff;
    j.callbackAttempts = options.callbackAttempts;
    jobs = std::make_unique<ReportJobs>(std::move(j));
  }

  // As given, else half the cores (at least one).
  static int Converters(const ReportServiceOptions& o) {
    if (o.converters > 0) return o.converters;
    return std::max(1u, std::thread::hardware_concurrency() / 2);
  }

  static HttpLimits Limits(const ReportServiceOptions& o) {
    HttpLimits l;
    l.maxRequestBytes = o.maxRequestBytes;
    l.readTimeout = o.idleTimeout;
    l.connections = 2 * Workers(o) + 4;  // room beside the renders for health checks and waiting requests
    l.maxConnections = o.maxConnections;
    l.maxClientConnections = o.maxClientConnections;
    return l;
  }

  // What one worker may take: as given, else three quarters of the machine's memory shared by the
  // workers (and at least 512 MB).
  static std::size_t WorkerMemory(const ReportServiceOptions& o) {
    if (o.maxWorkerMemory > 0) return o.maxWorkerMemory;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    const std::size_t machine = static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
    return std::max<std::size_t>(std::size_t{512} << 20, machine / 4 * 3 / static_cast<std::size_t>(Workers(o)));
  }

  static int Workers(const ReportServiceOptions& o) {
    if (o.workers > 0) return o.workers;
    return std::max(1u, std::thread::hardware_concurrency());
  }

  void StartWorkers() {
    if (pool) return;
    workers::WorkerPoolOptions o;
    o.program = options.renderProgram;
    o.arguments = {"worker"};
    o.config = ConfigMessage(
        WorkerConfig{options.templatesDir, options.dataSources, options.poolDatabase, WorkerMemory(options),
                     options.maxPicturePixels});
    o.count = Workers(options);
    pool = std::make_unique<workers::WorkerPool>(std::move(o));
  }

  HttpResponse Health() {
    int running = 0, waiting = 0, limit = Workers(options);
    if (pool) pool->Counts(running, waiting, limit);
    std::string pdf = "unavailable";
    const std::vector<int> pids = converters.Pids();
    const int pid = pids.front();
    if (word::LibreOfficeAvailable())
      pdf = std::any_of(pids.begin(), pids.end(), [](int p) { return p > 0; }) ? "ready" : "stopped";
    HttpResponse r;
    r.contentType = "application/json";
    const JobCounts held = jobs->Count();
    JsonWriter json(r.body);
    json.BeginObject().Key("status").String("ok");
    json.Key("renders").BeginObject();
    json.Key("running").Int(running).Key("waiting").Int(waiting).Key("limit").Int(limit);
    json.EndObject();
    json.Key("workerRestarts").Int(pool ? pool->Restarts() : 0);
    json.Key("pdf").String(pdf).Key("converterPid").Int(pid);
    json.Key("converterPids").BeginArray();
    for (int p : pids) json.Int(p);
    json.EndArray();
    json.Key("started").String(UtcTime(started));
    json.Key("jobs").BeginObject();
    json.Key("queued").Int(held.queued).Key("running").Int(held.running).Key("done").Int(held.done);
    json.Key("failed").Int(held.failed).Key("lostOnRestart").Bool(true);
    json.EndObject().EndObject();
    r.body += '\n';
    return r;
  }

  HttpResponse Metrics() {
    ServerMetrics::Now now;
    if (pool) {
      pool->Counts(now.rendersRunning, now.rendersWaiting, now.workers);
      now.workerRestarts = pool->Restarts();
    } else {
      now.workers = Workers(options);
    }
    now.converterRestarts = converters.Restarts();
    now.jobs = jobs->Count();
    HttpResponse r;
    r.contentType = ServerMetrics::kContentType;
    r.body = metrics.Text(now);
    return r;
  }

  // Counted by route, format and status. A format label takes only the formats served, so that
  // clients cannot make the server keep a series per string they send.
  void Count(const HttpAnswered& a) {
    std::string format;
    if (a.route == "/render" || a.route == "/jobs") {
      format = a.request.HasQuery("format") ? a.request.Query("format") : "docx";
      if (format != "docx" && format != "pdf" && format != "html" && format != "txt") format = "other";
    }
    std::string route = a.route.empty() ? "other" : a.route;
    if (route == kJobRoute) route = "/jobs/{id}";
    if (route == kJobReportRoute) route = "/jobs/{id}/report";
    metrics.Answered(route, format, a.status, a.seconds);
  }

  std::vector<std::string> StoredTemplates() {
    std::vector<std::string> names;
    if (options.templatesDir.empty()) return names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(options.templatesDir, ec)) {
      std::string name = entry.path().filename().string();
      std::error_code fileError;
      if (IsStoredTemplateName(name) && fs::is_regular_file(entry.path(), fileError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  HttpResponse Templates() {
    HttpResponse r;
    r.contentType = "application/json";
    JsonWriter json(r.body);
    json.BeginObject().Key("templates").BeginArray();
    for (const std::string& name : StoredTemplates()) json.String(name);
    json.EndArray().EndObject();
    r.body += '\n';
    return r;
  }

  // The worker reads and checks the request; here it is only passed on, as the client sent it.
  // `label` is how answers name the template.
  static WorkerMessage WorkerRequest(const HttpRequest& http, const char* kind, std::string& label) {
    label = "the template";
    WorkerMessage request;
    request.Add("kind", kind);
    request.Add("multipart", http.multipart ? "1" : "0");
    if (http.HasQuery("format")) request.Add("format", http.Query("format"));
    for (const HttpPart& part : http.parts) {
      request.Add("part", part.name);
      if (part.isFile) request.Add("part.file", part.fileName);
      request.Add("part.type", part.contentType);
      request.Add("part.content", part.content);
      if (part.name == "template" && label == "the template")
        label = part.isFile ? (part.fileName.empty() ? "template" : part.fileName) : part.content.substr(0, 255);
    }
    return request;
  }

  // POST /check: in a worker like a render, under the same time limit, so that no template makes
  // the server itself work without end.
  HttpResponse Check(const HttpRequest& http) {
    std::string label;
    const WorkerMessage request = WorkerRequest(http, "check", label);
    const auto timeout = options.renderTimeout;
    WorkerMessage answer;
    workers::WorkerPool::Clock::duration waited{};
    switch (pool->Run(request, answer, timeout, timeout, &waited)) {
      case workers::WorkerPool::Outcome::Busy:
        return JsonError(503, "the server is busy: no render slot came free in time");
      case workers::WorkerPool::Outcome::TimedOut:
        return JsonError(500, label + ": the check took longer than " + std::to_string(timeout.count()) +
                                  " s and was stopped");
      case workers::WorkerPool::Outcome::Died:
      case workers::WorkerPool::Outcome::SetupFailed:
        return JsonError(500, label + ": the check stopped unexpectedly");
      case workers::WorkerPool::Outcome::Answered:
        break;
    }
    WorkerAnswer checked = AnswerFrom(std::move(answer));
    if (checked.fault != WorkerAnswer::Fault::None) return JsonError(HttpStatus(checked.fault), checked.message);
    HttpResponse r;
    r.contentType = "application/json";
    r.body = std::move(checked.body);
    return r;
  }

  // A render, as POST /render and a job answer it; a job has waited for its runner already.
  HttpResponse Render(const HttpRequest& http, workers::WorkerPool::Clock::duration waitedBefore = {}) {
    const std::string format = http.HasQuery("format") ? http.Query("format") : "docx";
    std::string label;
    const WorkerMessage request = WorkerRequest(http, "render", label);
    if (format == "pdf" && !word::LibreOfficeAvailable())
      return JsonError(500, "PDF needs LibreOffice, which is not installed on this server");

    const auto timeout = options.renderTimeout;
    // --timeout holds for the whole request: the conversion to PDF gets what the render left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto tooLong = [&] {
      return JsonError(500, label + ": the render took longer than " + std::to_string(timeout.count()) +
                                " s and was stopped");
    };
    WorkerMessage answer;
    workers::WorkerPool::Clock::duration waited{};
    const workers::WorkerPool::Outcome outcome = pool->Run(request, answer, timeout, timeout, &waited);
    metrics.Waited(std::chrono::duration<double>(waitedBefore + waited).count());
    switch (outcome) {
      case workers::WorkerPool::Outcome::Busy:
        return JsonError(503, "the server is busy: no render slot came free in time");
      case workers::WorkerPool::Outcome::TimedOut:
        return tooLong();
      case workers::WorkerPool::Outcome::Died:
      case workers::WorkerPool::Outcome::SetupFailed:  // its workers answer no configuration
        return JsonError(500, label + ": the render stopped unexpectedly");
      case workers::WorkerPool::Outcome::Answered:
        break;
    }
    WorkerAnswer rendered = AnswerFrom(std::move(answer));
    if (rendered.fault != WorkerAnswer::Fault::None) return JsonError(HttpStatus(rendered.fault), rendered.message);

    HttpResponse r;
    r.contentType = ContentType(format);
    r.body = std::move(rendered.body);
    if (format == "pdf") {
      // The worker made the .docx: only its conversion is left, in the time the render left.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return tooLong();
      try {
        r.body = word::ConvertDocx(std::move(r.body), "pdf", left, converters, rendered.pdfFilterOptions);
      } catch (const Exception& e) {
        if (std::chrono::steady_clock::now() >= deadline) return tooLong();
        std::string message = e.Message();
        DropTempPaths(message);
        return JsonError(500, label + ": " + message);
      }
    }
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"report." + format + "\"");
    return r;
  }

  // POST /jobs: the request is kept as it came (less its callback) until a runner renders it.
  HttpResponse SubmitJob(const HttpRequest& http) {
    auto request = std::make_shared<HttpRequest>();
    request->method = http.method;
    request->path = http.path;
    request->query = http.query;
    request->multipart = http.multipart;
    std::string callback;
    std::size_t bytes = http.body.size();
    for (const HttpPart& part : http.parts) {
      if (part.name == "callback" && !part.isFile) {
        callback = part.content;
        continue;
      }
      bytes += part.content.size() + part.name.size() + part.fileName.size();
      request->parts.push_back(part);
    }
    const std::string format = http.HasQuery("format") ? http.Query("format") : "docx";
    JobView job;
    try {
      job = jobs->Submit([this, request](workers::WorkerPool::Clock::duration waited) { return Render(*request, waited); },
                         bytes, format, callback);
    } catch (const JobRefused& refused) {
      HttpResponse r = JsonError(refused.status, refused.message);
      if (refused.status == 503) r.headers.emplace_back("Retry-After", "1");
      return r;
    }
    HttpResponse r;
    r.status = 202;
    r.contentType = "application/json";
    r.body = ReportJobs::Json(job);
    r.headers.emplace_back("Location", "/jobs/" + job.id);
    return r;
  }

  // The job a path names, after waiting up to ?wait=SECONDS (at most 30) for it to finish.
  std::optional<JobView> FindJob(const HttpRequest& http, HttpResponse& refusal) {
    const std::string rest = http.path.substr(std::strlen("/jobs/"));
    const std::string id = rest.substr(0, rest.find('/'));
    double wait = 0;
    if (http.HasQuery("wait")) {
      char* end = nullptr;
      const std::string text = http.Query("wait");
      wait = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(wait >= 0 && wait <= 30)) {
        refusal = JsonError(400, "wait: a number of seconds from 0 to 30, got: " + text.substr(0, 40));
        return std::nullopt;
      }
    }
    // A waiting request holds one of the HTTP layer's handlers: past a few at once the rest are
    // answered at once, so that renders and health checks keep handlers to run on.
    const bool mayWait = wait > 0 && waitingForJobs.fetch_add(1) < Workers(options) + 2;
    std::optional<JobView> job =
        jobs->Find(id, std::chrono::milliseconds(mayWait ? static_cast<long long>(wait * 1000) : 0));
    if (wait > 0) waitingForJobs.fetch_sub(1);
    if (!job)
      refusal = JsonError(404, "no such job: " + id.substr(0, 64) + " (a finished job is kept for " +
                                   std::to_string(options.jobTtl.count()) +
                                   " s, and jobs live in the server's memory: none from before it started at " +
                                   UtcTime(started) + " is left)");
    return job;
  }

  HttpResponse JobState(const HttpRequest& http) {
    HttpResponse r;
    const std::optional<JobView> job = FindJob(http, r);
    if (!job) return r;
    r.contentType = "application/json";
    r.body = ReportJobs::Json(*job);
    return r;
  }

  HttpResponse JobReport(const HttpRequest& http) {
    HttpResponse r;
    const std::optional<JobView> job = FindJob(http, r);
    if (!job) return r;
    if (job->state == server::JobState::Failed)
      return JsonError(409, "the job failed, so it has no report (its error is at /jobs/" + job->id + ")");
    if (job->state != server::JobState::Done)
      return JsonError(409, std::string("the job is ") + JobStateName(job->state) + ": its report is not made yet");
    r.contentType = job->contentType;
    r.body = *job->report;
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"report." + job->format + "\"");
    return r;
  }

  HttpResponse CancelJob(const HttpRequest& http) {
    const std::string id = http.path.substr(std::strlen("/jobs/"));
    const std::optional<server::JobState> was = jobs->Remove(id);
    if (!was) return JsonError(404, "no such job: " + id.substr(0, 64));
    const bool finished = *was == server::JobState::Done || *was == server::JobState::Failed;
    HttpResponse r;
    r.contentType = "application/json";
    JsonWriter(r.body).BeginObject().Key("id").String(id).Key("cancelled").Bool(!finished).EndObject();
    r.body += '\n';
    return r;
  }

  static constexpr const char* kJobRoute = "/jobs/[0-9a-zA-Z]+";
  static constexpr const char* kJobReportRoute = "/jobs/[0-9a-zA-Z]+/report";
};

ReportService::ReportService(ReportServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& i = *impl_;
  i.http.Get("/health", [&i](const HttpRequest&) { return i.Health(); });
  i.http.Get("/templates", [&i](const HttpRequest&) { return i.Templates(); });
  i.http.Post("/render", [&i](const HttpRequest& r) { return i.Render(r); });
  i.http.Post("/check", [&i](const HttpRequest& r) { return i.Check(r); });
  i.http.Post("/jobs", [&i](const HttpRequest& r) { return i.SubmitJob(r); });
  i.http.Get(Impl::kJobRoute, [&i](const HttpRequest& r) { return i.JobState(r); });
  i.http.Delete(Impl::kJobRoute, [&i](const HttpRequest& r) { return i.CancelJob(r); });
  i.http.Get(Impl::kJobReportRoute, [&i](const HttpRequest& r) { return i.JobReport(r); });
  i.http.Get("/metrics", [&i](const HttpRequest&) { return i.Metrics(); });
  i.http.Get("/openapi.json", [](const HttpRequest&) {
    HttpResponse r;
    r.contentType = "application/json";
    r.body = kOpenApiJson;
    return r;
  });
  i.http.SetObserver([&i](const HttpAnswered& a) { i.Count(a); });
  if (i.options.token.empty() && IsLoopbackAddress(i.options.host)) {
    i.http.SetGate([&i](const HttpRequest& r) -> std::optional<HttpResponse> {
      const std::string foreign = ForeignRequest(r.Header("host"), r.Header("origin"), i.boundPort);
      if (foreign.empty()) return std::nullopt;
      return JsonError(403, foreign);
    });
  }
  if (!i.options.token.empty()) {
    // Health checks come from the cluster's probes, which carry no token.
    i.http.SetGate([token = BearerToken(i.options.token)](const HttpRequest& r) -> std::optional<HttpResponse> {
      if (r.path == "/health" || token.Admits(r.Header("authorization"))) return std::nullopt;
      const bool given = !r.Header("authorization").empty();
      HttpResponse refusal = JsonError(401, given ? "the access token is not valid" : "this server needs an access token");
      refusal.headers.emplace_back("WWW-Authenticate", given ? R"(Bearer realm="kestrane", error="invalid_token")"
                                                             : R"(Bearer realm="kestrane")");
      return refusal;
    });
  }
}

ReportService::~ReportService() {
  if (impl_->warmUp.joinable()) impl_->warmUp.join();
}

int ReportService::Bind() {
  impl_->boundPort = impl_->http.Bind(impl_->options.host, impl_->options.port);
  return impl_->boundPort;
}

void ReportService::Run() {
  impl_->StartWorkers();
  // The first PDF should not wait for LibreOffice to start; the other converters start when PDFs
  // queue for them.
  if (word::LibreOfficeAvailable() && !impl_->warmUp.joinable())
    impl_->warmUp = std::thread([&converters = impl_->converters] { converters.Start(1); });
  impl_->http.Run();
}

void ReportService::Stop() {
  // The renders and a conversion that run are ended, so that the HTTP layer's handlers answer at
  // once and the process ends promptly.
  impl_->http.Stop();
  if (impl_->pool) impl_->pool->Shutdown();
  impl_->converters.Stop();
}

}  // namespace kestrane::server
