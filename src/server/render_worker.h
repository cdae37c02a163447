// A render worker of the report server: a process of its own (`kestrane worker`, started by the
// server with one end of a socket pair as descriptor 3) that keeps one engine, and with it the
// templates it has opened, from request to request. It reads the server's configuration first,
// then requests (the parts of POST /render as the client sent them), and answers each with the
// report's bytes or a structured error. A worker that hangs or dies costs its one request.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrane/kestrane.h"
#include "workers/worker_protocol.h"

namespace kestrane::server {

using workers::WorkerMessage;

struct WorkerConfig {
  std::string templatesDir;                                      // stored templates; none when empty
  std::vector<std::pair<std::string, std::string>> dataSources;  // name, source string
  std::string poolDatabase;                                      // where pool queries run; none when ""
  // The address space a worker may take, in bytes (0: no bound): a render that needs more is
  // refused, and the worker ends after answering, so that a fresh one takes its place.
  std::size_t maxMemory = 0;
  long long maxPicturePixels = 50'000'000;  // a field's picture with more is left out (0: any)
};

// The path of a stored template a request names; raises naming the part when there is none.
std::string StoredTemplatePath(const WorkerConfig& config, const std::string& name);
// The source string of one of the server's data sources; nullptr for none of that name.
const std::string* DataSource(const WorkerConfig& config, const std::string& name);

WorkerMessage ConfigMessage(const WorkerConfig& config);
WorkerConfig ConfigFrom(const WorkerMessage& message);

// Serves requests on fd until the server closes it; returns the process's exit status.
int RunRenderWorker(int fd);

// A worker's engines, one for each locale ("" for the server's own), each with the templates it
// has opened. A client naming many locales costs an engine each, up to a few; past them the
// engines of named locales start afresh.
class WorkerEngines {
 public:
  Engine& For(const std::string& locale);

 private:
  std::map<std::string, std::unique_ptr<Engine>> engines_;
};

// What a worker answers a request: the report (or a check's findings), or the kind of fault and
// its message. The server alone decides what a fault is in HTTP.
struct WorkerAnswer {
  // Request: the request itself is wrong. Template, Data, Output and Internal as Error's kinds.
  // Memory: the render needs more memory than a worker has (the worker ends after it).
  enum class Fault { None, Request, Template, Data, Output, Internal, Memory };
  Fault fault = Fault::None;
  std::string message;  // the fault's, as the client may read it
  std::string body;     // the report (for PDF, the .docx the server converts), or the findings' JSON
  // For PDF: LibreOffice's export options the request asked for (word::PdfFilterOptions).
  std::string pdfFilterOptions;

  static WorkerAnswer Failed(Fault fault, std::string message) {
    WorkerAnswer a;
    a.fault = fault;
    a.message = std::move(message);
    return a;
  }
};
WorkerAnswer::Fault FaultOf(Error::Kind kind);
WorkerMessage ToMessage(const WorkerAnswer& answer);
// Takes the answer's bytes out of message; a message that is no answer is an Internal fault.
WorkerAnswer AnswerFrom(WorkerMessage&& message);

WorkerAnswer RenderInWorker(const WorkerMessage& request, const WorkerConfig& config, WorkerEngines& engines);
struct RenderRequest;
// A request's parameters, joins and options as the server lets them be: no macros, the pool's
// queries only on the server's pool database and read-only, the server's bound on pictures.
void TakeRequestInputs(RenderInputs& in, const RenderRequest& request, const WorkerConfig& config);
// A request of kind "check": the findings' JSON as the body, or the fault.
WorkerAnswer CheckInWorker(const WorkerMessage& request, const WorkerConfig& config, WorkerEngines& engines);

}  // namespace kestrane::server
