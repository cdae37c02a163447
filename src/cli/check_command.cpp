// `kestrane check TEMPLATE [options]`: reads a template once, renders nothing and changes nothing,
// and prints every construct and every problem it finds with its place: one line each, or with
// --json one JSON array. It takes the options of `render` (-d, --master, --params, -p, --tag,
// --db, --header-footer, --marks…): datasets are checked for the fields the template names, the
// data pool's queries are prepared on --db without running, and custom tags with no value among
// the parameters are warned about. Exit 0 without errors (warnings allowed), 1 with errors.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/command.h"
#include "cli/report_options.h"
#include "kestrane/host/exception.h"
#include "kestrane/kestrane.h"

namespace kestrane::cli {
namespace {

struct CheckArgs {
  std::string templateFile;
  ReportOptions report;
  bool json = false;
};

void Check(const CheckArgs& args) {
  RenderInputs inputs = ReportInputs(args.report);
  const std::vector<Finding> findings = Engine::Process().Check(args.templateFile, inputs);
  if (args.json) {
    std::cout << FindingsJson(findings) << '\n';
  } else {
    for (const Finding& f : findings) std::cout << FindingLine(f) << '\n';
  }
  std::cout.flush();
  const auto errors = std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Finding::Severity::Error;
  });
  if (errors > 0)
    throw Exception(args.templateFile + ": " + std::to_string(errors) + (errors == 1 ? " error" : " errors"));
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("check", "list a template's constructs and problems with their places");
  auto args = std::make_shared<CheckArgs>();
  cmd->add_option("template", args->templateFile, "the template (.docx, .dotx…)")->required();
  AddReportOptions(*cmd, args->report);
  cmd->add_flag("--json", args->json, "one JSON array instead of a line each");
  cmd->callback([args]() { Check(*args); });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
