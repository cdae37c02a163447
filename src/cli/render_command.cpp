// `kestrane render TEMPLATE -o OUT [options]`: fills a template with the report component and
// saves the report. Parameters (-p, --params) become custom tag values; the command's own OnTag
// handler answers --tag values, NOWDATE and NOWTIME, and removes every other tag it is asked
// about, naming it on stderr. Datasets (-d NAME=SOURCE) are opened from data-source strings and
// listed in command-line order; --master DETAIL=MASTER makes a detail query take its :FIELD
// parameters from its master's current record. With --db SOURCE (an SQLite file or a PostgreSQL
// connection) the queries of the template's data pool run on that database, read-only; entries
// whose SQL is a statement (anything but a query) change it only with --db-write. A failing entry
// is named on stderr with the database's message and skipped. An existing OUT is overwritten with
// --force, or when the user says so on a terminal; without one the command refuses.
// OUT is never the template or the parameters file, and "-" writes the report to standard output.
#include <CLI/CLI.hpp>

#include <clocale>
#include <memory>

#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/report_options.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"

namespace kestrane::cli {
namespace {

struct RenderArgs {
  std::string templateFile, out;
  ReportOptions report;
  bool force = false;
};

void Render(const RenderArgs& args) {
  const int saveFormat = ReportSaveFormat(args.report, args.out);

  // Opened before the component: a source that fails ends the command before any report.
  const ReportDatasets datasets(args.report);
  const ReportSetup setup(args.report, args.templateFile);
  TKestrane k;
  datasets.List(k);
  setup.Apply(k);

  // Settled once, before any work: the component's own question then has its answer.
  std::vector<std::string> inputs = ReportInputFiles(args.report);
  inputs.push_back(args.templateFile);
  CheckOutput(args.out, inputs, args.force);
  SetConfirmDialog([](const std::string&) { return true; });

  try {
    k.Parse();
  } catch (const Exception& e) {
    // The component names the template when it is missing; other errors get its name here.
    if (e.Message().rfind("Template ", 0) == 0) throw;
    throw Exception(args.templateFile + ": " + OneLine(e.Message()));
  }
  if ((saveFormat == 0 || saveFormat == 12 || saveFormat == 16) && !IsStandardOutput(args.out)) {
    k.SaveDoc(args.out);
    return;
  }
  TMemoryStream bytes;
  k.SaveDocToStream(bytes, saveFormat);
  WriteOutput(args.out, bytes.Bytes());
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("render", "fill a template and save the report");
  auto args = std::make_shared<RenderArgs>();
  cmd->add_option("template", args->templateFile, "the template (.docx, .dotx, .odt, .rtf, .txt…)")
      ->required();
  cmd->add_option("-o,--output", args->out, "the report to write (- for standard output)")->required();
  AddReportOptions(*cmd, args->report);
  cmd->add_flag("--force", args->force, "overwrite an existing report");
  cmd->callback([args]() {
    std::setlocale(LC_TIME, "");  // NOWDATE and NOWTIME in the user's locale
    Render(*args);
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
