// The report server's counters and their Prometheus text (see server_metrics.h).
#include "server/server_metrics.h"

#include <charconv>

namespace kestrane::server {
namespace {

// A label value as the text format quotes it.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    // A backslash, quote or newline in a value would end the label early or break the line, so
    // each is escaped: a"b comes out as "a\"b". A newline needs its own branch because it becomes
    // two other characters, not itself with a backslash before it.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The shortest text that reads back as the same double ("0.005", not "0.0050000000000000001").
std::string Number(double value) {
  // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so 32
  // are enough.
  char text[32];
  // to_chars ignores the locale, so the decimal point is never a comma, and it writes no
  // terminating null: the text ends at end.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "NaN";
}

// Starts a metric family, so it is called once per name, before that name's samples. The help text
// goes out unescaped and must hold no newline or backslash.
void Head(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Expects labels already joined and quoted by the caller; with none, the braces are left out too.
void Sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value) {
  out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

}  // namespace

void ServerMetrics::Histogram::Add(double seconds) {
  std::size_t bucket = 0;
  while (bucket < kBounds.size() && seconds > kBounds[bucket]) ++bucket;
  // A time above the last bound, 300 seconds, has no bucket of its own; it shows only in sum and
  // count.
  if (bucket < kBounds.size()) ++counts[bucket];
  sum += seconds;
  ++count;
}

// Turns the separate bucket counts into the running totals the format wants: counts of 2, 0, 1 are
// written as 2, 2, 3.
void ServerMetrics::Histogram::Write(std::string& out, const std::string& name, const std::string& labels) const {
  const std::string prefix = labels.empty() ? "" : labels + ",";
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kBounds.size(); ++i) {
    cumulative += counts[i];
    Sample(out, name + "_bucket", prefix + "le=" + Quoted(Number(kBounds[i])), std::to_string(cumulative));
  }
  // The +Inf bucket must equal the count, and taking it from there brings in the times above the
  // last bound.
  Sample(out, name + "_bucket", prefix + "le=\"+Inf\"", std::to_string(count));
  Sample(out, name + "_sum", labels, Number(sum));
  Sample(out, name + "_count", labels, std::to_string(count));
}

// A new combination of route, format and status adds a map entry that stays for the object's life,
// so route has to be the pattern, not the path as requested. Both maps change under one lock, so a
// scrape never sees a request in one but not the other.
void ServerMetrics::Answered(const std::string& route, const std::string& format, int status, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_[{route, format, status}];
  latency_[route].Add(seconds);
}

void ServerMetrics::Waited(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.Add(seconds);
}

// Holds the lock until the text is complete, so requests, latencies and waits belong to the same
// moment; threads recording meanwhile wait. The values in now were read by the caller beforehand,
// outside this lock.
std::string ServerMetrics::Text(const Now& now) const {
  std::string out;
  std::lock_guard<std::mutex> lock(mutex_);
  Head(out, "kestrane_http_requests_total", "counter", "Requests answered, by route, report format and status.");
  for (const auto& [key, count] : requests_) {
    const auto& [route, format, status] = key;
    Sample(out, "kestrane_http_requests_total",
           "route=" + Quoted(route) + ",format=" + Quoted(format) + ",status=" + Quoted(std::to_string(status)),
           std::to_string(count));
  }
  Head(out, "kestrane_http_request_duration_seconds", "histogram",
       "Seconds from a request's headers to its answer, by route.");
  for (const auto& [route, histogram] : latency_)
    histogram.Write(out, "kestrane_http_request_duration_seconds", "route=" + Quoted(route));
  Head(out, "kestrane_render_queue_wait_seconds", "histogram", "Seconds a render waited for a free worker.");
  // Written even before the first wait, with zeros, whereas the two maps above give no samples
  // until a request is answered.
  waits_.Write(out, "kestrane_render_queue_wait_seconds", "");
  Head(out, "kestrane_renders_in_flight", "gauge", "Renders a worker is making now.");
  Sample(out, "kestrane_renders_in_flight", "", std::to_string(now.rendersRunning));
  Head(out, "kestrane_renders_waiting", "gauge", "Renders waiting for a free worker now.");
  Sample(out, "kestrane_renders_waiting", "", std::to_string(now.rendersWaiting));
  Head(out, "kestrane_render_workers", "gauge", "Render worker processes (--workers).");
  Sample(out, "kestrane_render_workers", "", std::to_string(now.workers));
  Head(out, "kestrane_worker_restarts_total", "counter",
       "Render workers started again after a crash or a render past --timeout.");
  Sample(out, "kestrane_worker_restarts_total", "", std::to_string(now.workerRestarts));
  Head(out, "kestrane_converter_restarts_total", "counter", "Times the PDF converter was started again after it died.");
  Sample(out, "kestrane_converter_restarts_total", "", std::to_string(now.converterRestarts));
  const JobCounts& jobs = now.jobs;
  Head(out, "kestrane_jobs", "gauge", "Report jobs held now, by state.");
  // A fixed list, so that a state with no jobs still reports 0 instead of its series vanishing.
  const std::pair<const char*, std::size_t> held[] = {
      {"queued", jobs.queued}, {"running", jobs.running}, {"done", jobs.done}, {"failed", jobs.failed}};
  for (const auto& [state, count] : held) Sample(out, "kestrane_jobs", "state=" + Quoted(state), std::to_string(count));
  Head(out, "kestrane_job_bytes", "gauge", "Bytes the report jobs held take: requests waiting and reports kept.");
  Sample(out, "kestrane_job_bytes", "", std::to_string(jobs.bytes));
  Head(out, "kestrane_jobs_submitted_total", "counter", "Report jobs taken.");
  Sample(out, "kestrane_jobs_submitted_total", "", std::to_string(jobs.submitted));
  Head(out, "kestrane_jobs_ended_total", "counter", "Report jobs that ended: done, failed, or cancelled before they finished.");
  const std::pair<const char*, std::uint64_t> ended[] = {
      {"done", jobs.finishedDone}, {"failed", jobs.finishedFailed}, {"cancelled", jobs.cancelled}};
  for (const auto& [state, count] : ended)
    Sample(out, "kestrane_jobs_ended_total", "state=" + Quoted(state), std::to_string(count));
  Head(out, "kestrane_jobs_removed_total", "counter",
       "Finished report jobs removed by the server: past --job-ttl, or early to keep --max-jobs and --max-job-bytes.");
  Sample(out, "kestrane_jobs_removed_total", "why=\"expired\"", std::to_string(jobs.expired));
  Sample(out, "kestrane_jobs_removed_total", "why=\"evicted\"", std::to_string(jobs.evicted));
  return out;
}

}  // namespace kestrane::server
