// The render worker's loop and one render (see render_worker.h). The request is read and checked
// here, in the worker, so the server process never holds a request's records or its report for
// longer than it takes to pass them on; a worker gives the memory of a large request back to the
// system when it is done with it.
#include "server/render_worker.h"

#include <malloc.h>
#include <new>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>

#include "kestrane/automation/services.h"
#include "kestrane/data/datasource.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "kestrane/component.h"
#include "util/tempfiles.h"
#include "server/check_request.h"
#include "server/render_request.h"

namespace kestrane::server {
namespace {

using workers::ReadMessage;
using workers::ReadResult;
using workers::WriteMessage;

namespace fs = std::filesystem;

// A request or answer up to this size leaves its memory with the allocator for the next one; a
// larger one's goes back to the system.
constexpr std::size_t kTrimAbove = 4u << 20;

// The worker's address space is bounded, so that one request cannot take the machine's memory: an
// allocation past the bound fails (bad_alloc) instead. Not under the sanitizers, whose shadow
// memory takes address space of its own.
// Whether an allocation failed since the worker's last request: the library turns bad_alloc into
// an error of its own, and this is how the worker knows the render ran out. Set by the handler
// operator new calls before it gives up, which then lets new throw as usual.
bool ranOut = false;

void NoteRunningOut() {
  ranOut = true;
  std::set_new_handler(nullptr);
}

// The answer to a request that ran out of memory (whatever error the library made of it).
std::string NeedsMoreMemory(const std::string& label, const WorkerConfig& config) {
  return label + ": the render needs more memory than this server gives one" +
         (config.maxMemory > 0 ? " (" + std::to_string(config.maxMemory >> 20) + " MB)" : std::string());
}

void BoundMemory(std::size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (bytes == 0) return;
  rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &limit);
#else
  (void)bytes;
#endif
}


HttpRequest RequestFrom(const WorkerMessage& message) {
  HttpRequest http;
  http.method = "POST";
  http.path = "/render";
  http.multipart = message.Get("multipart") == "1";
  if (!message.Get("format").empty()) http.query.emplace("format", message.Get("format"));
  for (const auto& [name, value] : message.fields) {
    if (name == "part") {
      http.parts.emplace_back();
      http.parts.back().name = value;
    } else if (http.parts.empty()) {
      continue;
    } else if (name == "part.file") {
      http.parts.back().fileName = value;
      http.parts.back().isFile = true;
    } else if (name == "part.type") {
      http.parts.back().contentType = value;
    } else if (name == "part.content") {
      http.parts.back().content = value;
    }
  }
  return http;
}

}  // namespace

std::string StoredTemplatePath(const WorkerConfig& config, const std::string& name) {
  if (config.templatesDir.empty())
    throw Exception("template: there are no stored templates (the server was started without --templates)");
  fs::path path = fs::path(config.templatesDir) / name;
  std::error_code ec;
  if (!IsStoredTemplateName(name) || !fs::is_regular_file(path, ec))
    throw Exception("template: no stored template named " + name);
  return path.string();
}

const std::string* DataSource(const WorkerConfig& config, const std::string& name) {
  for (const auto& [n, source] : config.dataSources)
    if (n == name) return &source;
  return nullptr;
}

WorkerAnswer::Fault FaultOf(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Template: return WorkerAnswer::Fault::Template;
    case Error::Kind::Data: return WorkerAnswer::Fault::Data;
    case Error::Kind::Output: return WorkerAnswer::Fault::Output;
    case Error::Kind::Internal: break;
  }
  return WorkerAnswer::Fault::Internal;
}

WorkerMessage ToMessage(const WorkerAnswer& a) {
  WorkerMessage m;
  m.Add("fault", std::to_string(static_cast<int>(a.fault)));
  if (!a.message.empty()) m.Add("message", a.message);
  if (!a.pdfFilterOptions.empty()) m.Add("pdf", a.pdfFilterOptions);
  m.Add("body", a.body);
  return m;
}

WorkerAnswer AnswerFrom(WorkerMessage&& m) {
  WorkerAnswer a;
  const std::string& fault = m.Get("fault");
  const int kind = fault.size() == 1 ? fault[0] - '0' : -1;
  if (kind < 0 || kind > static_cast<int>(WorkerAnswer::Fault::Memory))
    return WorkerAnswer::Failed(WorkerAnswer::Fault::Internal, "the worker's answer could not be read");
  a.fault = static_cast<WorkerAnswer::Fault>(kind);
  a.message = m.Get("message");
  a.pdfFilterOptions = m.Get("pdf");
  for (auto& [name, value] : m.fields)
    if (name == "body") a.body = std::move(value);
  return a;
}

WorkerMessage ConfigMessage(const WorkerConfig& config) {
  WorkerMessage m;
  m.Add("templates", config.templatesDir);
  m.Add("pooldb", config.poolDatabase);
  m.Add("memory", std::to_string(config.maxMemory));
  m.Add("pixels", std::to_string(config.maxPicturePixels));
  for (const auto& [name, source] : config.dataSources) {
    m.Add("source.name", name);
    m.Add("source.value", source);
  }
  return m;
}

WorkerConfig ConfigFrom(const WorkerMessage& message) {
  WorkerConfig c;
  c.templatesDir = message.Get("templates");
  c.poolDatabase = message.Get("pooldb");
  c.maxMemory = static_cast<std::size_t>(std::strtoull(message.Get("memory").c_str(), nullptr, 10));
  if (!message.Get("pixels").empty()) c.maxPicturePixels = std::strtoll(message.Get("pixels").c_str(), nullptr, 10);
  std::string name;
  for (const auto& [n, v] : message.fields) {
    if (n == "source.name") name = v;
    if (n == "source.value") c.dataSources.emplace_back(name, v);
  }
  return c;
}

Engine& WorkerEngines::For(const std::string& locale) {
  constexpr std::size_t kMostEngines = 8;
  auto found = engines_.find(locale);
  if (found != engines_.end()) return *found->second;
  if (engines_.size() >= kMostEngines) std::erase_if(engines_, [](const auto& e) { return !e.first.empty(); });
  auto engine = locale.empty() ? std::make_unique<Engine>() : std::make_unique<Engine>(Locale::Named(locale));
  return *engines_.emplace(locale, std::move(engine)).first->second;
}

void TakeRequestInputs(RenderInputs& in, const RenderRequest& request, const WorkerConfig& config) {
  in.params = request.params;
  in.masters = request.masters;
  in.options = request.options;
  // Templates come from clients: no macro runs, and their queries run only where the server was
  // told, read-only.
  in.options.runMacro = false;
  in.options.db = config.poolDatabase;
  in.options.dbWrite = false;
  in.options.maxPicturePixels = config.maxPicturePixels;
}

WorkerAnswer CheckInWorker(const WorkerMessage& incoming, const WorkerConfig& config, WorkerEngines& engines) {
  WorkerAnswer checked;
  try {
    checked = CheckTemplate(RequestFrom(incoming), config, engines.For(""));
  } catch (const std::bad_alloc&) {
    checked = WorkerAnswer::Failed(WorkerAnswer::Fault::Internal, "the template: out of memory");
  } catch (const std::exception& e) {
    checked = WorkerAnswer::Failed(WorkerAnswer::Fault::Internal, e.what());
  }
  if (checked.fault == WorkerAnswer::Fault::None) return checked;
  if (ranOut) return WorkerAnswer::Failed(WorkerAnswer::Fault::Memory, NeedsMoreMemory("the template", config));
  DropTempPaths(checked.message);
  return checked;
}

WorkerAnswer RenderInWorker(const WorkerMessage& incoming, const WorkerConfig& config, WorkerEngines& engines) {
  RenderRequest request;
  std::string templatePath;
  try {
    request = ParseRenderRequest(RequestFrom(incoming));
    if (!request.templateUploaded) templatePath = StoredTemplatePath(config, request.templateName);
    for (const RenderRequest::Data& d : request.data) {
      if (!d.source.empty() && !DataSource(config, d.source))
        throw Exception("data." + d.name + ": no data source named " + d.source + " on this server");
    }
  } catch (const Exception& e) {
    return WorkerAnswer::Failed(WorkerAnswer::Fault::Request, e.Message());
  }

  // The datasets in the order the request gave them, each the request's own.
  std::vector<std::unique_ptr<TDataSet>> datasets;
  ComponentInputs in;
  TakeRequestInputs(in, request, config);
  // Named in messages as the client knows it: the upload's name, the stored template's name.
  const std::string templateName =
      request.templateUploaded ? "template." + request.templateExtension : templatePath;
  std::string message;
  WorkerAnswer::Fault fault = WorkerAnswer::Fault::Internal;
  try {
    for (const RenderRequest::Data& d : request.data) {
      if (d.source.empty()) {
        auto json = std::make_unique<TJsonDataSet>();
        json->SetText(d.records, "data." + d.name);
        datasets.push_back(std::move(json));
      } else {
        try {
          datasets.push_back(CreateDataSource(*DataSource(config, d.source)));
        } catch (const Exception& e) {
          throw Error(Error::Kind::Data, "data." + d.name, e.Message());
        }
      }
      try {
        datasets.back()->Open();
      } catch (const Exception& e) {
        throw Error(Error::Kind::Data, "data." + d.name, e.Message());
      }
      in.open.emplace_back(d.name, datasets.back().get());
    }
    Engine& engine = engines.For(request.locale);
    Document report = request.templateUploaded
                          ? engine.RenderBytes(std::move(request.templateBytes), templateName, in)
                          : engine.Render(templatePath, in);
    const Format format = request.format == "pdf" ? Format::Docx : FormatFromName(request.format);
    WorkerAnswer answer;
    answer.body = report.Bytes(format);
    if (request.format == "pdf")
      answer.pdfFilterOptions = word::PdfFilterOptions(request.options.pdf.pdfA, request.options.pdf.tagged);
    return answer;
  } catch (const Error& e) {
    message = e.Message();
    fault = FaultOf(e.kind());
  } catch (const std::bad_alloc&) {
    message = request.templateLabel + ": out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  }
  ReplaceAll(message, templateName, request.templateLabel);
  DropTempPaths(message);
  if (ranOut) return WorkerAnswer::Failed(WorkerAnswer::Fault::Memory, NeedsMoreMemory(request.templateLabel, config));
  return WorkerAnswer::Failed(fault, message);
}

int RunRenderWorker(int fd) {
  WorkerMessage message;
  if (ReadMessage(fd, message) != ReadResult::Ok) return 1;
  const WorkerConfig config = ConfigFrom(message);
  BoundMemory(config.maxMemory);
  WorkerEngines engines;
  for (;;) {
    if (ReadMessage(fd, message) != ReadResult::Ok) return 0;  // the server has closed: done
    std::size_t size = 0;
    for (const auto& [n, v] : message.fields) size += v.size();
    ranOut = false;
    std::set_new_handler(NoteRunningOut);
    WorkerMessage answer = ToMessage(message.Get("kind") == "check" ? CheckInWorker(message, config, engines)
                                                                    : RenderInWorker(message, config, engines));
    std::set_new_handler(nullptr);
    message = WorkerMessage();
    for (const auto& [n, v] : answer.fields) size = std::max(size, v.size());
    // After running out, the heap is left in pieces: a fresh worker takes this one's place.
    const bool ending = ranOut;
    if (ending) answer.Add(workers::kEndsField, "1");
    if (!WriteMessage(fd, answer) || ending) return 0;
    // A large request or answer (a pool query can make a large report from a small request).
    if (size > kTrimAbove) {
      answer = WorkerMessage();
      ::malloc_trim(0);
    }
  }
}

}  // namespace kestrane::server
