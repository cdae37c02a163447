// `kestrane text FILE [-o OUT]`: prints (or writes to OUT) every story of a document as the engine reads it: the main text,
// then each header, footer and text box under a heading line naming it. Paragraph marks are line
// ends; a cell or row mark is a line end followed by BEL, as Word's text shows them ("\r\a").
#include <CLI/CLI.hpp>

#include <sstream>

#include "cli/command.h"
#include "cli/output_file.h"
#include "kestrane/automation/inspect.h"
#include "kestrane/automation/word.h"
#include "util/scope_guard.h"

namespace kestrane::cli {
namespace {

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("text", "print the text of every story of a document");
  auto file = std::make_shared<std::string>();
  auto output = std::make_shared<OutputArgs>();
  cmd->add_option("file", *file, "the document (.docx, .docm, .dotx, .dotm, text, RTF, ...)")
      ->required();
  AddOutputOptions(*cmd, *output);
  cmd->footer("Example: kestrane text report.docx -o report.txt");
  cmd->callback([file, output]() {
    CheckOutput(output->out, {*file}, output->force);
    std::ostringstream text;
    word::Application w = word::CreateOleObject("Word.Application");
    ScopeGuard quit{[&w] {
      if (!w.IsDead()) w.Quit();
    }};
    word::Document doc = w.Documents().Add(*file);
    for (const word::StoryText& story : word::DocumentStories(doc)) {
      text << "=== " << story.name << " ===\n" << story.text;
      if (!story.text.empty() && story.text.back() != '\n') text << '\n';
    }
    WriteOutput(output->out, text.str());
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
