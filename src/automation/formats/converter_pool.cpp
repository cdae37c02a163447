// The pools of resident converters (see ConverterPool in kestrane/automation/services.h): finding
// LibreOffice and the kestrane-converter program, the converters as resident children
// (util/child_process.h) speaking converter_protocol.h, the queue of callers and the time limits.
// Each converter's LibreOffice profile is made when it first starts and reused by every process
// started in its place, since a new profile costs seconds; it is removed with the pool.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#include "automation/formats/converter_protocol.h"
#include "automation/formats/process.h"
#include "kestrane/automation/services.h"
#include "kestrane/host/exception.h"
#include "util/child_process.h"
#include "util/tempfiles.h"

namespace kestrane::word {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::minutes(2);

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The folder of LibreOffice's libraries, found through the soffice in PATH (a link into it).
// Only the first soffice counts, as it is the one a conversion would otherwise run: when that one
// is not LibreOffice's own (a wrapper, a stand-in), conversions go through it instead.
std::string LibreOfficeProgramDir() {
  const std::string soffice = FindProgram("soffice");
  if (soffice.empty()) return "";
  std::error_code ec;
  fs::path dir = fs::canonical(soffice, ec).parent_path();
  if (!ec && (IsFile(dir / "libmergedlo.so") || IsFile(dir / "libsofficeapp.so"))) return dir.string();
  return "";
}

std::string ConverterProgram() {
  std::vector<fs::path> places;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(self.parent_path() / "kestrane-converter");
    places.push_back(self.parent_path().parent_path() / "libexec" / "kestrane" / "kestrane-converter");
  }
#ifdef KESTRANE_CONVERTER_INSTALLED
  places.push_back(KESTRANE_CONVERTER_INSTALLED);
#endif
  for (const fs::path& p : places) {
    if (IsFile(p) && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

enum class Reply { Answer, Closed, TimedOut };

}  // namespace

// One converter: the process that runs in it (none, starting, ready) and its profile. It belongs
// to the caller that took it from the pool.
struct PooledConverter {
  ResidentChild child;
  std::atomic<bool> ready{false};  // the running converter has said it is ready (read by Take)
  Clock::time_point startBy;   // when a converter not ready yet is given up
  std::string profile;
  std::atomic<int> pid{0};     // child's, for any thread to read
  bool everStarted = false;

  void Stop() {
    child.End(std::chrono::milliseconds(0));
    ready = false;
    pid = 0;
  }

  // Starts a converter process, without waiting for it to be ready.
  void Spawn(long& starts, std::atomic<long>& restarts) {
    const std::string programDir = LibreOfficeProgramDir();
    if (programDir.empty()) throw Exception("LibreOffice is not installed");
    const std::string program = ConverterProgram();
    if (program.empty()) throw Exception("The kestrane-converter program is not installed");
    if (profile.empty()) profile = NewTempFolder("converter-profile-");
    ChildOptions o;
    o.program = program;
    o.arguments = {programDir, profile};
    o.input = o.output = o.error = -1;
    child = ResidentChild(o, program);
    pid = child.Pid();
    ++starts;
    if (everStarted) ++restarts;
    everStarted = true;
    ready = false;
    startBy = Clock::now() + kStartTimeout;
  }

  Reply Read(ConverterAnswer& answer, Clock::time_point deadline) {
    Frame frame;
    switch (child.Receive(frame, deadline)) {
      case FrameRead::Ok: return FromFrame(frame, answer) ? Reply::Answer : Reply::Closed;
      case FrameRead::TimedOut: return Reply::TimedOut;
      case FrameRead::Closed: return Reply::Closed;
    }
    return Reply::Closed;
  }

  // Makes sure a converter runs and has said it is ready, waiting for that until `deadline`: false
  // when the deadline came first (the converter goes on starting). Throws when it cannot start.
  bool Start(Clock::time_point deadline, long& starts, std::atomic<long>& restarts) {
    if (!child.Started() || child.Exited()) {
      Stop();
      Spawn(starts, restarts);
    }
    if (ready) return true;
    ConverterAnswer answer;
    const Reply got = Read(answer, std::min(deadline, startBy));
    if (got == Reply::Answer && answer.kind == ConverterAnswer::Kind::Ready) {
      ready = true;
      return true;
    }
    if (got == Reply::TimedOut && Clock::now() < startBy) return false;
    Stop();
    if (got == Reply::TimedOut) throw Exception("LibreOffice did not start in time");
    throw Exception(answer.message.empty() ? "LibreOffice could not start" : answer.message);
  }
};

struct ConverterPool::Impl {
  std::mutex mutex;  // guards the queue, the free converters and `stopped`
  std::condition_variable changed;
  std::vector<std::unique_ptr<PooledConverter>> converters;
  std::vector<bool> busy;
  std::deque<unsigned long> queue;  // the callers waiting, first come first
  unsigned long nextTicket = 0;
  std::atomic<long> starts{0}, restarts{0};
  bool stopped = false;

  // A free converter for the caller at the head of the queue, or null when the deadline came first.
  // A warm one goes before one that must start.
  PooledConverter* Take(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    const unsigned long ticket = nextTicket++;
    queue.push_back(ticket);
    std::size_t found = converters.size();
    const auto mine = [&] {
      if (stopped) return true;
      if (queue.front() != ticket) return false;
      found = converters.size();
      for (std::size_t i = 0; i < converters.size(); ++i) {
        if (busy[i]) continue;
        if (found == converters.size() || converters[i]->ready) found = i;
        if (converters[i]->ready) break;
      }
      return found < converters.size();
    };
    const bool got = changed.wait_until(lock, deadline, mine);
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    changed.notify_all();  // the next caller may be at the head now
    if (!got || stopped) return nullptr;
    busy[found] = true;
    return converters[found].get();
  }

  void Give(PooledConverter* c) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < converters.size(); ++i)
        if (converters[i].get() == c) busy[i] = false;
    }
    changed.notify_all();
  }

  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopped;
  }

  void Convert(PooledConverter& c, const ConvertRequest& request, const std::string& what, Clock::time_point deadline) {
    long counted = 0;
    struct Count {
      std::atomic<long>& total;
      long& n;
      ~Count() { total += n; }
    } count{starts, counted};
    // A converter that died since the last caller, or while converting, gets one fresh start.
    for (int attempt = 0;; ++attempt) {
      if (Stopped()) throw Exception("Cannot convert " + what + ": the converters are stopped");
      // A converter still starting when the time is up goes on starting, for the next caller.
      if (!c.Start(deadline, counted, restarts))
        throw Exception("LibreOffice did not finish converting " + what + " in time");
      if (!c.child.Send(ToFrame(request))) {
        c.Stop();
        if (attempt == 0) continue;
        throw Exception("Cannot convert " + what + ": the converter does not take requests");
      }
      ConverterAnswer answer;
      // The time spent waiting for the converter to be ready counts: the limit is for the whole call.
      const Reply got = c.Read(answer, deadline);
      if (got == Reply::Answer) {
        if (answer.kind == ConverterAnswer::Kind::Done) return;
        throw Exception("LibreOffice could not convert " + what +
                        (answer.message.empty() ? "" : ": " + answer.message));
      }
      c.Stop();
      if (got == Reply::TimedOut) {
        // Started afresh at once (without waiting for it), so that the next caller finds it warm.
        try {
          if (!Stopped()) c.Spawn(counted, restarts);
        } catch (const std::exception&) {
        }
        throw Exception("LibreOffice did not finish converting " + what + " in time");
      }
      if (attempt > 0 || Stopped()) throw Exception("The converter stopped while converting " + what);
    }
  }
};

ConverterPool::ConverterPool(int count) : impl_(std::make_unique<Impl>()) {
  for (int i = 0; i < std::max(count, 1); ++i) impl_->converters.push_back(std::make_unique<PooledConverter>());
  impl_->busy.assign(impl_->converters.size(), false);
}

ConverterPool::~ConverterPool() {
  Stop();
  for (auto& c : impl_->converters) {
    c->Stop();
    if (!c->profile.empty()) RemoveTempFolder(c->profile);
  }
}

bool ConverterPool::Available() { return !LibreOfficeProgramDir().empty() && !ConverterProgram().empty(); }

void ConverterPool::Convert(const std::string& in, const std::string& out, const std::string& format,
                            const std::string& filterOptions, std::chrono::milliseconds timeout, bool updateFields) {
  const std::string what = in + " to " + format;
  const Clock::time_point deadline = Clock::now() + timeout;
  PooledConverter* c = impl_->Take(deadline);
  if (c == nullptr) {
    if (impl_->Stopped()) throw Exception("Cannot convert " + what + ": the converters are stopped");
    throw Exception("LibreOffice did not finish converting " + what + " in time");
  }
  struct Given {
    Impl& pool;
    PooledConverter* c;
    ~Given() { pool.Give(c); }
  } given{*impl_, c};
  // A PDF shows every field and index as the pages came out: the table of contents' page numbers
  // are the pages its headings stand on.
  impl_->Convert(*c, ConvertRequest{in, out, format, filterOptions, updateFields && format == "pdf"}, what, deadline);
}

bool ConverterPool::Start(int count) {
  if (!Available()) return false;
  bool started = true;
  const std::size_t n = count < 0 ? impl_->converters.size() : std::min<std::size_t>(count, impl_->converters.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Taken as a conversion takes it, so that no caller finds it half started.
    PooledConverter* c = nullptr;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (impl_->stopped) return false;
      if (impl_->busy[i]) continue;
      impl_->busy[i] = true;
      c = impl_->converters[i].get();
    }
    try {
      long counted = 0;
      if (!c->child.Started() || c->child.Exited()) c->Spawn(counted, impl_->restarts);
      impl_->starts += counted;
    } catch (const std::exception&) {
      started = false;
    }
    impl_->Give(c);
  }
  return started;
}

void ConverterPool::Stop() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stopped = true;
  for (auto& c : impl_->converters) ResidentChild::Signal(c->pid.load(), true, SIGKILL);
  impl_->changed.notify_all();
}

int ConverterPool::Count() const { return static_cast<int>(impl_->converters.size()); }

std::vector<int> ConverterPool::Pids() const {
  std::vector<int> pids;
  for (const auto& c : impl_->converters) pids.push_back(c->pid.load());
  return pids;
}

long ConverterPool::Starts() const { return impl_->starts.load(); }

long ConverterPool::Restarts() const { return impl_->restarts.load(); }

ConverterPool& ConverterPool::Process() {
  static ConverterPool pool(1);
  return pool;
}

}  // namespace kestrane::word
