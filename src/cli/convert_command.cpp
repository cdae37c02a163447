// `kestrane convert IN -o OUT [--format NAME|NUMBER] [--force]` (or OUT as a second argument):
// opens IN as the engine opens any document and saves it as OUT ("-" for standard output), in the format given (a name or Word's
// save-format number) or the one OUT's extension names. The input file is only read; an existing
// OUT is replaced with --force (or when the user says so on a terminal), and never when it is IN.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <filesystem>

#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/save_format.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"
#include "util/files.h"
#include "util/tempfiles.h"
#include "util/scope_guard.h"

namespace kestrane::cli {
namespace {

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("convert", "open a document and save it in another format");
  struct Args {
    std::string in, out, format;
    bool force = false;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("in", args->in, "the document to read")->required();
  auto* positional = cmd->add_option("out", args->out, "the file to write, as -o does");
  cmd->add_option("-o,--output", args->out, "the file to write (- for standard output)")->excludes(positional);
  cmd->footer("Example: kestrane convert report.docx -o report.pdf");
  cmd->add_option("--format", args->format,
                  "docx, txt, unicode, html, pdf, odt, rtf or Word's save-format number");
  cmd->add_flag("--force", args->force, "overwrite an existing file");
  cmd->callback([args]() {
    if (args->out.empty()) throw CLI::RequiredError("-o FILE (or the output as a second argument)");
    std::string format = args->format;
    if (format.empty()) {
      format = std::filesystem::path(args->out).extension().string();
      if (format.empty())
        throw CLI::ValidationError("out", "no --format and no extension to take it from");
    }
    int number = SaveFormatFor(format);
    CheckOutput(args->out, {args->in}, args->force);
    word::Application w = word::CreateOleObject("Word.Application");
    ScopeGuard quit{[&w] {
      if (!w.IsDead()) w.Quit();
    }};
    word::Document doc = w.Documents().Add(args->in);
    if (!IsStandardOutput(args->out)) {
      doc.SaveAs(args->out, number);
      return;
    }
    // Standard output takes the bytes of a temporary file.
    const std::string temp = CreateTempDoc();
    ScopeGuard remove{[&temp] { ::unlink(temp.c_str()); }};
    doc.SaveAs(temp, number);
    WriteOutput(args->out, ReadWholeFile(temp));
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
