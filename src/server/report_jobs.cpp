// Report jobs held in memory (see report_jobs.h).
#include "server/report_jobs.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "kestrane/host/exception.h"
#include "server/job_callback.h"
#include "util/json_writer.h"

namespace kestrane::server {
namespace {

using Steady = std::chrono::steady_clock;

// 128 bits from the kernel's generator, as 32 hex digits.
std::string NewJobId() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop goes on until all 16 are filled.
  // Only an interrupted call is repeated; another failure throws, so no id is made from a partly
  // filled buffer.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("no random bytes for a job id");
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // The high half comes first: the byte 0xA7 gives "a7", and 16 bytes give 32 digits.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace

std::string UtcTime(std::chrono::system_clock::time_point t) {
  // The broken-down time goes into a local tm through gmtime_r, so several threads can format
  // times at once.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

bool Finished(JobState s) { return s == JobState::Done || s == JobState::Failed; }

}  // namespace

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Failed: return "failed";
  }
  return "failed";
}

// The threads start in the body, when the members they use are constructed. A runner count of 0 or
// less still gives one runner, since otherwise queued jobs would never run.
ReportJobs::ReportJobs(JobOptions options) : options_(std::move(options)) {
  for (int i = 0; i < std::max(1, options_.runners); ++i) runners_.emplace_back([this] { RunJobs(); });
  callbackSender_ = std::thread([this] { SendCallbacks(); });
}

ReportJobs::~ReportJobs() {
  {
    // The flag is set under the lock so that no thread can test it, miss the notification and then
    // sleep. The joins below come after the lock is released, because the threads need it to wake
    // and leave.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) job.ended->notify_all();
  }
  queued_.notify_all();
  callbacksWaiting_.notify_all();
  for (std::thread& t : runners_) t.join();
  callbackSender_.join();
}

JobView ReportJobs::Submit(JobWork work, std::size_t requestBytes, const std::string& format,
                           const std::string& callback) {
  // Checked before the lock is taken, as this uses only the options, which don't change after
  // construction.
  if (!callback.empty()) {
    if (std::string refusal = CallbackRefusal(callback, options_.callbackAllow); !refusal.empty())
      throw JobRefused{400, refusal};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) throw JobRefused{503, "the service is stopping"};
  Purge();
  // With maxJobs 1000 and 1000 held, one finished job is enough: MakeRoom drops it, and 999 + 1
  // fits.
  if (jobs_.size() + 1 > options_.maxJobs && !MakeRoom(1, 0))
    throw JobRefused{503, "the server holds " + std::to_string(options_.maxJobs) +
                              " jobs already (--max-jobs), none of them finished: try again later"};
  // A request larger than the whole bound is refused first, since MakeRoom would drop every
  // finished job for it in vain. Otherwise, with a bound of 100, 70 held (30 of them finished
  // reports) and a request of 50, dropping the reports leaves 40 + 50 = 90, which fits.
  if (requestBytes > options_.maxBytes || (bytes_ + requestBytes > options_.maxBytes && !MakeRoom(0, requestBytes)))
    throw JobRefused{503, "the jobs held take " + std::to_string(bytes_) + " bytes, and this one's " +
                              std::to_string(requestBytes) + " would pass --max-job-bytes (" +
                              std::to_string(options_.maxBytes) + "): try again later"};
  std::string id = NewJobId();
  Job job;
  job.view.id = id;
  job.view.format = format;
  job.view.created = std::chrono::system_clock::now();
  job.view.callback = callback;
  if (!callback.empty()) job.view.callbackState = "pending";
  job.work = std::move(work);
  job.bytes = requestBytes;
  job.queuedAt = Steady::now();
  bytes_ += requestBytes;
  ++totals_.submitted;
  // Copied before the job is moved into the map. The id is likewise copied as the key first and
  // only then moved into the queue.
  JobView view = job.view;
  jobs_.emplace(id, std::move(job));
  queue_.push_back(std::move(id));
  queued_.notify_one();
  return view;
}

std::optional<JobView> ReportJobs::Find(const std::string& id, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  Purge();
  // The deadline is fixed once, so early wake-ups don't lengthen the wait. With a wait of zero it
  // has already come, and the first pass returns the state.
  const auto until = Steady::now() + wait;
  for (;;) {
    // Looked up anew on each pass: the job may have been removed while the lock was released in
    // the wait, and an old iterator would dangle.
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    if (Finished(it->second.view.state) || stopping_ || Steady::now() >= until) return it->second.view;
    // Its own, so that a job's end wakes only those waiting for that job.
    const std::shared_ptr<std::condition_variable> ended = it->second.ended;
    ended->wait_until(lock, until);
  }
}

std::optional<JobState> ReportJobs::Remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Purge();
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  const JobState was = it->second.view.state;
  // Waiters are told before Drop destroys the job. They get the lock after this method ends, look
  // the id up again and find nothing.
  if (!Finished(was)) ++totals_.cancelled;
  it->second.ended->notify_all();
  Drop(it);
  return was;
}

JobCounts ReportJobs::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  Purge();
  // The totals hold only what happened since the start; the numbers by state are counted from the
  // map each time.
  JobCounts c = totals_;
  c.bytes = bytes_;
  for (const auto& [id, job] : jobs_) {
    switch (job.view.state) {
      case JobState::Queued: ++c.queued; break;
      case JobState::Running: ++c.running; break;
      case JobState::Done: ++c.done; break;
      case JobState::Failed: ++c.failed; break;
    }
  }
  return c;
}

void ReportJobs::RunJobs() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Tested before the queue, so jobs still queued at shutdown are not run.
    if (stopping_) return;
    const std::string id = std::move(queue_.front());
    queue_.pop_front();
    auto it = jobs_.find(id);
    if (it == jobs_.end()) continue;  // cancelled while it waited
    Job& job = it->second;
    job.view.state = JobState::Running;
    // The work is moved out because it runs without the lock, while Remove may erase the job. The
    // reference `job` must not be used after the unlock.
    JobWork work = std::move(job.work);
    job.work = nullptr;
    const Steady::duration waited = Steady::now() - job.queuedAt;
    lock.unlock();
    HttpResponse answer;
    // An exception leaving a thread's function would end the process, so here it becomes the job's
    // failure.
    try {
      answer = work(waited);
    } catch (const std::exception& e) {
      answer = JsonError(500, e.what());
    }
    work = nullptr;  // the request's copy goes before the lock is taken again
    lock.lock();
    it = jobs_.find(id);
    if (it == jobs_.end()) continue;
    Finish(it->second, std::move(answer));
    it->second.ended->notify_all();
  }
}

void ReportJobs::Finish(Job& job, HttpResponse answer) {
  // The request's bytes are given back before the report is measured. With a bound of 100, 90 held
  // and 20 of them this request's, a report of 25 fits: 70 + 25 = 95.
  bytes_ -= job.bytes;
  job.bytes = 0;
  JobView& v = job.view;
  v.finished = std::chrono::system_clock::now();
  job.expires = Steady::now() + options_.ttl;
  if (answer.status == 200) {
    const std::size_t size = answer.body.size();
    // This job is not yet in finishedOrder_, so MakeRoom cannot drop it and leave `job` dangling.
    // When there is no room, the 503 put in place of the answer leads to the failed branch below.
    if (size > options_.maxBytes || (bytes_ + size > options_.maxBytes && !MakeRoom(0, size))) {
      answer = JsonError(503, "the report is " + std::to_string(size) + " bytes, and the jobs held have no room for it "
                              "under --max-job-bytes (" + std::to_string(options_.maxBytes) + ")");
    }
  }
  if (answer.status == 200) {
    ++totals_.finishedDone;
    v.state = JobState::Done;
    v.contentType = answer.contentType;
    job.bytes = answer.body.size();
    bytes_ += job.bytes;
    // Views handed out share this one string, so a client's copy outlives the job's removal.
    v.report = std::make_shared<const std::string>(std::move(answer.body));
  } else {
    ++totals_.finishedFailed;
    v.state = JobState::Failed;
    v.status = answer.status;
    v.error = answer.body;  // {"error": ...}
  }
  finishedOrder_.push_back(v.id);
  if (!v.callback.empty()) {
    // The state as GET /jobs/ID tells it, less the callback's own, which the call is about.
    JobView told = v;
    told.callback.clear();
    // The body is written now, since the job may be gone when the callback is sent.
    callbacks_.push_back({v.id, v.callback, Json(told)});
    callbacksWaiting_.notify_one();
  }
}

void ReportJobs::Drop(std::map<std::string, Job>::iterator it) {
  bytes_ -= it->second.bytes;
  if (Finished(it->second.view.state)) finishedOrder_.remove(it->first);
  // A queued job's id stays in the queue; the runner passes over it.
  jobs_.erase(it);
}

// No timer runs this: expired jobs go when Submit, Find, Remove or Count is next called.
void ReportJobs::Purge() {
  const auto now = Steady::now();
  while (!finishedOrder_.empty()) {
    const auto it = jobs_.find(finishedOrder_.front());
    if (it == jobs_.end()) {
      finishedOrder_.pop_front();
      continue;
    }
    // Every finished job lives as long: the oldest expires first.
    if (it->second.expires > now) break;
    ++totals_.expired;
    Drop(it);
  }
}

// Drops the oldest finished jobs until the additions fit, and returns whether they do. Queued and
// running jobs are not touched, and what was dropped stays dropped even when the result is false.
bool ReportJobs::MakeRoom(std::size_t jobs, std::size_t bytes) {
  while ((jobs_.size() + jobs > options_.maxJobs || bytes_ + bytes > options_.maxBytes) && !finishedOrder_.empty()) {
    const auto it = jobs_.find(finishedOrder_.front());
    if (it == jobs_.end()) {
      finishedOrder_.pop_front();
      continue;
    }
    ++totals_.evicted;
    Drop(it);
  }
  return jobs_.size() + jobs <= options_.maxJobs && bytes_ + bytes <= options_.maxBytes;
}

void ReportJobs::SendCallbacks() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    callbacksWaiting_.wait(lock, [this] { return stopping_ || !callbacks_.empty(); });
    if (stopping_) return;
    Callback c = std::move(callbacks_.front());
    callbacks_.pop_front();
    CallbackResult result;
    auto backoff = options_.callbackBackoff;
    for (int attempt = 1; attempt <= std::max(1, options_.callbackAttempts) && !stopping_; ++attempt) {
      // Released during the network call, so that a slow receiver doesn't hold up the jobs. One
      // thread sends the callbacks, one after another.
      lock.unlock();
      result = PostCallback(c.url, options_.callbackAllow, c.body, options_.callbackTimeout);
      lock.lock();
      if (result.sent || result.permanent || attempt == options_.callbackAttempts) break;
      // Only stopping cuts the pause short; a newly queued callback wakes the thread but fails the
      // test. With the default options the pauses are 1 s and 2 s between three attempts.
      callbacksWaiting_.wait_for(lock, backoff, [this] { return stopping_; });
      backoff *= 2;
    }
    const auto it = jobs_.find(c.id);
    if (it == jobs_.end()) continue;
    it->second.view.callbackState = result.sent ? "sent" : "failed";
    it->second.view.callbackError = result.error;
  }
}

std::string ReportJobs::Json(const JobView& job) {
  const std::string url = "/jobs/" + job.id;
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("id").String(job.id).Key("state").String(JobStateName(job.state));
  json.Key("url").String(url).Key("format").String(job.format).Key("created").String(UtcTime(job.created));
  if (Finished(job.state)) json.Key("finished").String(UtcTime(job.finished));
  if (job.state == JobState::Done) {
    // A done job must have its report set, as it is dereferenced here.
    json.Key("report").String(url + "/report").Key("bytes").Int(static_cast<std::int64_t>(job.report->size()));
    json.Key("contentType").String(job.contentType);
  }
  if (job.state == JobState::Failed) {
    json.Key("status").Int(job.status).Key("error");
    // The render's own {"error": ...}, its message taken out.
    const std::string_view message = job.error;
    const std::string_view head = "{\"error\":";
    // For {"error":"no data"} and a newline, 20 characters, the 9 of the head and the last 2 are
    // cut, leaving "no data" with its quotes. It is written raw because it is JSON already; text
    // of another shape is escaped as a string.
    if (message.size() > head.size() + 2 && message.substr(0, head.size()) == head &&
        message.substr(message.size() - 2) == "}\n")
      json.RawValue(message.substr(head.size(), message.size() - head.size() - 2));
    else
      json.String(message);
  }
  if (!job.callback.empty()) {
    json.Key("callback").BeginObject().Key("url").String(job.callback).Key("state").String(job.callbackState);
    if (!job.callbackError.empty()) json.Key("error").String(job.callbackError);
    json.EndObject();
  }
  json.EndObject();
  return out + "\n";
}

}  // namespace kestrane::server
