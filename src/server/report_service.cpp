// The report service: routes, the limit on renders at once, one render per request in a
// `kestrane render` process with a time limit, and PDF through the engine's PDF save (which hands
// the document, without its external links, to the resident converter). Each request works in a
// private folder of its own, removed when it is answered; the only names from the request that
// reach the file system are stored template names, checked to be plain file names under
// --templates. Renders never get --run-macro, so no macro runs, and the data pool's queries run
// only on the --pool-db database, read-only (never --db-write).
#include "server/report_service.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "automation/formats/external.h"
#include "automation/formats/process.h"
#include "automation/formats/resident_converter.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"
#include "kestrane/util/files.h"
#include "kestrane/util/tempfiles.h"
#include "server/http_service.h"
#include "server/render_request.h"
#include "util/scope_guard.h"

namespace kestrane::server {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Renders at once; a request waits for a free slot at most as long as a render may take.
class RenderSlots {
 public:
  explicit RenderSlots(int limit) : limit_(limit) {}

  bool Acquire(Clock::duration wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    bool got = freed_.wait_for(lock, wait, [&] { return running_ < limit_; });
    --waiting_;
    if (got) ++running_;
    return got;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
    }
    freed_.notify_one();
  }
  void Counts(int& running, int& waiting, int& limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    running = running_;
    waiting = waiting_;
    limit = limit_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int limit_, running_ = 0, waiting_ = 0;
};

// A private folder for one request's files, removed with them.
class WorkFolder {
 public:
  WorkFolder() : path_(NewTempFolder("request-")) {}
  ~WorkFolder() { RemoveTempFolder(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Drops the temporary files of the renderer from a message ("/tmp/kestrane-Ab12Cd/kestrane_93.doc: "),
// which say nothing to the client and something about the server.
void DropTempPaths(std::string& message) {
  const std::string base = GetTempDir() + "kestrane-";
  for (std::size_t at = message.find(base); at != std::string::npos; at = message.find(base, at)) {
    std::size_t end = message.find(": ", at);
    message.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
}

// A stored template is a document the engine reads, by its extension.
bool IsTemplateName(const std::string& name) {
  if (!IsPlainFileName(name)) return false;
  std::string ext = fs::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* kKnown[] = {".docx", ".docm", ".dotx", ".dotm", ".doc", ".odt", ".rtf", ".txt"};
  return std::find(std::begin(kKnown), std::end(kKnown), ext) != std::end(kKnown);
}

// The renderer's error: its last "kestrane: " line, else its last line.
std::string RenderError(const std::string& output) {
  std::string message;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("kestrane: ", 0) == 0) message = line.substr(10);
    else if (!line.empty() && message.empty()) message = line;
  }
  return message.empty() ? "the report could not be made" : message;
}

const char* ContentType(const std::string& format) {
  if (format == "pdf") return "application/pdf";
  if (format == "html") return "text/html; charset=utf-8";
  if (format == "txt") return "text/plain; charset=utf-8";
  return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
}

// The .docx as PDF, by the engine's own PDF save.
void SaveAsPdf(const std::string& docx, const std::string& pdf) {
  word::Application app = word::CreateOleObject("Word.Application");
  ScopeGuard quit{[&app] {
    try {
      app.Quit(word::wdDoNotSaveChanges);
    } catch (const std::exception&) {
    }
  }};
  word::Document doc = app.Documents().Add(docx);
  doc.SaveAs(pdf, word::wdFormatPDF);
}

}  // namespace

struct ReportService::Impl {
  ReportServiceOptions options;
  HttpService http;
  RenderSlots slots;
  std::thread warmUp;

  explicit Impl(ReportServiceOptions o)
      : options(std::move(o)),
        http(HttpLimits{options.maxRequestBytes, std::chrono::seconds(30), std::chrono::seconds(30),
                        // Room beside the renders for health checks and requests that wait.
                        2 * Workers(options) + 4}),
        slots(Workers(options)) {}

  static int Workers(const ReportServiceOptions& o) {
    if (o.workers > 0) return o.workers;
    return std::max(1u, std::thread::hardware_concurrency());
  }

  HttpResponse Health() {
    int running, waiting, limit;
    slots.Counts(running, waiting, limit);
    std::string pdf = "unavailable";
    const int pid = word::ResidentConverterPid();
    if (word::LibreOfficeAvailable()) pdf = pid > 0 ? "ready" : "stopped";
    HttpResponse r;
    r.contentType = "application/json";
    r.body = "{\"status\":\"ok\",\"renders\":{\"running\":" + std::to_string(running) +
             ",\"waiting\":" + std::to_string(waiting) + ",\"limit\":" + std::to_string(limit) +
             "},\"pdf\":" + JsonString(pdf) + ",\"converterPid\":" + std::to_string(pid) + "}\n";
    return r;
  }

  std::vector<std::string> StoredTemplates() {
    std::vector<std::string> names;
    if (options.templatesDir.empty()) return names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(options.templatesDir, ec)) {
      std::string name = entry.path().filename().string();
      std::error_code fileError;
      if (IsTemplateName(name) && fs::is_regular_file(entry.path(), fileError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  HttpResponse Templates() {
    std::string body = "{\"templates\":[";
    bool first = true;
    for (const std::string& name : StoredTemplates()) {
      body += (first ? "" : ",") + JsonString(name);
      first = false;
    }
    HttpResponse r;
    r.contentType = "application/json";
    r.body = body + "]}\n";
    return r;
  }

  std::string StoredTemplatePath(const std::string& name) {
    if (options.templatesDir.empty())
      throw Exception("template: there are no stored templates (the server was started without --templates)");
    fs::path path = fs::path(options.templatesDir) / name;
    std::error_code ec;
    if (!IsTemplateName(name) || !fs::is_regular_file(path, ec))
      throw Exception("template: no stored template named " + name);
    return path.string();
  }

  const std::string* DataSource(const std::string& name) {
    for (const auto& [n, source] : options.dataSources) {
      if (n == name) return &source;
    }
    return nullptr;
  }

  HttpResponse Render(const HttpRequest& http) {
    RenderRequest request;
    std::string templatePath;
    try {
      request = ParseRenderRequest(http);
      if (!request.templateUploaded) templatePath = StoredTemplatePath(request.templateName);
      for (const RenderRequest::Data& d : request.data) {
        if (!d.source.empty() && !DataSource(d.source))
          throw Exception("data." + d.name + ": no data source named " + d.source + " on this server");
      }
    } catch (const Exception& e) {
      return JsonError(400, e.Message());
    }
    if (request.format == "pdf" && !word::LibreOfficeAvailable())
      return JsonError(500, "PDF needs LibreOffice, which is not installed on this server");

    const auto timeout = options.renderTimeout;
    if (!slots.Acquire(timeout)) return JsonError(503, "the server is busy: no render slot came free in time");
    ScopeGuard slot{[this] { slots.Release(); }};

    WorkFolder work;
    // Names the client gave are kept out of every path: the files are named by their role.
    if (request.templateUploaded) {
      templatePath = work.File("template." + request.templateExtension);
      WriteTempFile(templatePath, request.templateBytes);
    }
    const std::string renderFormat = request.format == "pdf" ? "docx" : request.format;
    const std::string report = work.File("report." + renderFormat);
    std::vector<std::string> argv{options.renderProgram, "render", templatePath, "-o", report,
                                  "--format", renderFormat, "--force"};
    for (const auto& [name, value] : request.params) argv.insert(argv.end(), {"-p", name + "=" + value});
    std::vector<std::pair<std::string, std::string>> names;  // work file, how messages name it
    names.emplace_back(templatePath, request.templateLabel);
    for (std::size_t i = 0; i < request.data.size(); ++i) {
      const RenderRequest::Data& d = request.data[i];
      std::string source;
      if (d.source.empty()) {
        const std::string file = work.File("data-" + std::to_string(i + 1) + ".json");
        WriteTempFile(file, d.records);
        source = "json:" + file;
        names.emplace_back(source, "data." + d.name);
      } else {
        source = *DataSource(d.source);
      }
      argv.insert(argv.end(), {"-d", d.name + "=" + source});
    }
    argv.insert(argv.end(), request.switches.begin(), request.switches.end());
    // Templates come from clients: their queries run only where the server was told, read-only.
    if (!options.poolDatabase.empty()) argv.insert(argv.end(), {"--db", options.poolDatabase});

    word::ProgramResult run = word::RunProgram(argv, timeout);
    if (run.timedOut)
      return JsonError(500, request.templateLabel + ": the render took longer than " +
                                std::to_string(timeout.count()) + " s and was stopped");
    if (run.exitCode != 0) {
      std::string message = RenderError(run.output);
      for (const auto& [path, label] : names) ReplaceAll(message, path, label);
      ReplaceAll(message, work.Path() + "/", "");
      DropTempPaths(message);
      // The renderer reports what was wrong with the request (status 1 and 2); a crash is ours.
      const bool requestFault = run.exitCode == 1 || run.exitCode == 2;
      return JsonError(requestFault ? 400 : 500,
                       requestFault ? message : request.templateLabel + ": the render stopped unexpectedly");
    }

    std::string output = report;
    if (request.format == "pdf") {
      output = work.File("report.pdf");
      try {
        SaveAsPdf(report, output);
      } catch (const Exception& e) {
        std::string message = e.Message();
        ReplaceAll(message, work.Path() + "/", "");
        DropTempPaths(message);
        return JsonError(500, request.templateLabel + ": " + message);
      }
    }
    HttpResponse r;
    r.contentType = ContentType(request.format);
    r.body = ReadWholeFile(output);
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"report." + request.format + "\"");
    return r;
  }
};

ReportService::ReportService(ReportServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& i = *impl_;
  i.http.Get("/health", [&i](const HttpRequest&) { return i.Health(); });
  i.http.Get("/templates", [&i](const HttpRequest&) { return i.Templates(); });
  i.http.Post("/render", [&i](const HttpRequest& r) { return i.Render(r); });
}

ReportService::~ReportService() {
  if (impl_->warmUp.joinable()) impl_->warmUp.join();
}

int ReportService::Bind() { return impl_->http.Bind(impl_->options.host, impl_->options.port); }

void ReportService::Run() {
  // The first PDF should not wait for LibreOffice to start.
  if (word::LibreOfficeAvailable() && !impl_->warmUp.joinable())
    impl_->warmUp = std::thread([] { word::StartResidentConverter(); });
  impl_->http.Run();
}

void ReportService::Stop() { impl_->http.Stop(); }

}  // namespace kestrane::server
