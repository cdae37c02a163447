// POST /check (see check_request.h).
#include "server/check_request.h"

#include "kestrane/kestrane.h"
#include "server/render_request.h"

namespace kestrane::server {

// Turns the parsed request into engine inputs first, then runs the check on them. Each stage has
// its own catch: an Exception while parsing or resolving names gives 400, while an Error from the
// engine gets its status from its kind.
HttpResponse CheckRequest(const HttpRequest& http, const WorkerConfig& config) {
  RenderInputs in;
  RenderRequest request;
  std::string templatePath;
  try {
    request = ParseRenderRequest(http);
    if (!request.templateUploaded) templatePath = StoredTemplatePath(config, request.templateName);
    for (const RenderRequest::Data& d : request.data) {
      // An empty source means the records came with the request; otherwise the name must match one
      // of the server's data sources.
      if (d.source.empty()) {
        in.records.emplace_back(d.name, d.records);
        continue;
      }
      const std::string* source = DataSource(config, d.source);
      if (source == nullptr)
        throw Exception("data." + d.name + ": no data source named " + d.source + " on this server");
      in.datasets.emplace_back(d.name, *source);
    }
  } catch (const Exception& e) {
    return JsonError(400, e.Message());
  }
  in.params = request.params;
  in.options = request.options;
  // Set after the request's options are copied in, so these values win over whatever the request
  // asked for.
  in.options.runMacro = false;
  in.options.db = config.poolDatabase;
  in.options.dbWrite = false;
  try {
    const std::vector<Finding> findings =
        request.templateUploaded
            ? Engine::Process().CheckBytes(std::move(request.templateBytes),
                                           "template." + request.templateExtension, in)
            : Engine::Process().Check(templatePath, in);
    // Findings are a normal result, so the status keeps its default however many there are.
    HttpResponse r;
    r.contentType = "application/json";
    r.body = FindingsJson(findings) + "\n";
    return r;
  } catch (const Error& e) {
    return JsonError(e.kind() == Error::Kind::Internal ? 500 : 400, e.Message());
  }
}

}  // namespace kestrane::server
