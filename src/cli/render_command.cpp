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
// A PDF is tagged unless --no-tagged-pdf says otherwise, and PDF/A with --pdf-a.
#include <CLI/CLI.hpp>

#include <memory>

#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/report_options.h"
#include "kestrane/host/exception.h"
#include "kestrane/kestrane.h"

namespace kestrane::cli {
namespace {

struct RenderArgs {
  std::string templateFile, out;
  ReportOptions report;
  PdfArgs pdf;
  bool askWordToUpdate = false;
  bool force = false;
};

void Render(const RenderArgs& args) {
  const int saveFormat = ReportSaveFormat(args.report, args.out);
  RenderInputs inputs = ReportInputs(args.report);
  inputs.options.pdf.pdfA = args.pdf.PdfA();
  inputs.options.pdf.tagged = args.pdf.tagged;
  inputs.options.askWordToUpdate = args.askWordToUpdate;

  // Settled once, before any work.
  std::vector<std::string> files = ReportInputFiles(args.report);
  files.push_back(args.templateFile);
  CheckOutput(args.out, files, args.force);

  const std::unique_ptr<Engine> localeEngine = LocaleEngine(args.report);
  const Document report = (localeEngine ? *localeEngine : Engine::Process()).Render(args.templateFile, inputs);
  const auto format = static_cast<SaveFormat>(saveFormat);
  if (!IsStandardOutput(args.out)) {
    // Package formats are written as Word's document format, whatever number named them.
    report.Save(args.out, format == SaveFormat::XmlDocument || format == SaveFormat::DocumentDefault
                              ? SaveFormat::Document
                              : format);
    return;
  }
  WriteOutput(args.out, report.Bytes(format));
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("render", "fill a template and save the report");
  auto args = std::make_shared<RenderArgs>();
  cmd->add_option("template", args->templateFile, "the template (.docx, .dotx, .odt, .rtf, .txt…)")
      ->required();
  cmd->add_option("-o,--output", args->out, "the report to write (- for standard output)")->required();
  AddReportOptions(*cmd, args->report);
  AddPdfOptions(*cmd, args->pdf);
  cmd->add_flag("--ask-word-to-update", args->askWordToUpdate,
                "Word asks, opening the .docx, to update its fields (tables of contents, page numbers)");
  cmd->add_flag("--force", args->force, "overwrite an existing report");
  cmd->footer("Example: kestrane render letter.docx -o letter-report.pdf --params letter.params\n"
              "The template language (tags, tables, repeated blocks, conditions, ...): "
              "share/doc/kestrane/templates.md, docs/templates.md in the sources");
  cmd->callback([args]() {
    Render(*args);
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
