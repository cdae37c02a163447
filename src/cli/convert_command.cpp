// `kestrane convert IN OUT [--format NAME|NUMBER]`: opens IN as the engine opens any document and
// saves it as OUT, in the format given (a name or Word's save-format number) or the one OUT's
// extension names. The input file is only read.
#include <CLI/CLI.hpp>

#include <filesystem>

#include "cli/command.h"
#include "cli/save_format.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"
#include "util/scope_guard.h"

namespace kestrane::cli {
namespace {

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("convert", "open a document and save it in another format");
  struct Args {
    std::string in, out, format;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("in", args->in, "the document to read")->required();
  cmd->add_option("out", args->out, "the file to write")->required();
  cmd->add_option("--format", args->format,
                  "docx, txt, unicode, html, pdf, odt, rtf or Word's save-format number");
  cmd->callback([args]() {
    std::string format = args->format;
    if (format.empty()) {
      format = std::filesystem::path(args->out).extension().string();
      if (format.empty())
        throw CLI::ValidationError("out", "no --format and no extension to take it from");
    }
    int number = SaveFormatFor(format);
    if (std::filesystem::exists(args->in) && std::filesystem::exists(args->out) &&
        std::filesystem::equivalent(args->in, args->out))
      throw Exception("Refusing to overwrite the input file " + args->in);
    word::Application w = word::CreateOleObject("Word.Application");
    ScopeGuard quit{[&w] {
      if (!w.IsDead()) w.Quit();
    }};
    word::Document doc = w.Documents().Add(args->in);
    doc.SaveAs(args->out, number);
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
