// POST /check (see check_request.h).
#include "server/check_request.h"

#include "kestrane/kestrane.h"
#include "server/render_request.h"

namespace kestrane::server {

// Works in two stages with separate error handling: first the request is turned into inputs, where
// an Exception counts as the client's fault, then the engine checks the template, where the kind
// of the Error decides the fault.
WorkerAnswer CheckTemplate(const HttpRequest& http, const WorkerConfig& config, Engine& engine) {
  RenderInputs in;
  RenderRequest request;
  std::string templatePath;
  try {
    request = ParseRenderRequest(http);
    if (!request.templateUploaded) templatePath = StoredTemplatePath(config, request.templateName);
    for (const RenderRequest::Data& d : request.data) {
      // An entry without a source brings its own records; any other must name a source the config
      // knows.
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
    return WorkerAnswer::Failed(WorkerAnswer::Fault::Request, e.Message());
  }
  TakeRequestInputs(in, request, config);
  // Named in messages as the client knows it, as a render names it.
  const std::string templateName =
      request.templateUploaded ? "template." + request.templateExtension : templatePath;
  try {
    // The uploaded bytes are moved out here, so nothing later may read them.
    std::vector<Finding> findings = request.templateUploaded
                                        ? engine.CheckBytes(std::move(request.templateBytes), templateName, in)
                                        : engine.Check(templatePath, in);
    if (findings.size() > kMostFindings) {
      // Counted before the resize: 1003 findings give left = 3, and 1001 entries go out, the
      // warning last.
      const std::size_t left = findings.size() - kMostFindings;
      findings.resize(kMostFindings);
      Finding more;
      more.kind = Finding::Kind::Problem;
      more.severity = Finding::Severity::Warning;
      more.message = std::to_string(left) + " more findings are not shown";
      findings.push_back(std::move(more));
    }
    WorkerAnswer answer;
    // Findings, even problems, make a successful answer; only a thrown Error makes a failed one.
    answer.body = FindingsJson(findings) + "\n";
    return answer;
  } catch (const Error& e) {
    std::string message = e.Message();
    // For a stored template this swaps the server's path for the request's label.
    ReplaceAll(message, templateName, request.templateLabel);
    DropTempPaths(message);
    return WorkerAnswer::Failed(FaultOf(e.kind()), message);
  }
}

}  // namespace kestrane::server
