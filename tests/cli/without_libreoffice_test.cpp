// The formats that need LibreOffice, on a machine without it: the error names what the user named
// (the output file, or the format for standard output), never a temporary file, and no output
// file is left behind, not even an empty one.
#include <gtest/gtest.h>

#include <filesystem>

#include "automation/doc_builder.h"
#include "support/cli_run.h"

namespace {

using kestrane::word::testing::DocBuilder;
using namespace kestrane::testing;

TEST(WithoutLibreOffice, ErrorsNameTheUsersFileAndLeaveNothing) {
  TempDir dir;
  DocBuilder().Para("Hello <#N>").Save(dir.File("t.docx"));
  const std::string tmpl = Quote(dir.File("t.docx"));
  // No soffice on the PATH: LibreOffice is not there for the command.
  const std::string noLibreOffice = "PATH=" + Quote(dir.File("no-programs")) + " ";
  const struct {
    const char* row;
    std::string args;
    std::string message;
    const char* leftOver;
  } cases[] = {
      {"render to a file", "render " + tmpl + " -o " + Quote(dir.File("r.pdf")) + " -p N=x",
       "kestrane: Cannot save " + dir.File("r.pdf") + " as pdf: LibreOffice is not installed\n", "r.pdf"},
      {"render to standard output", "render " + tmpl + " -o - --format odt -p N=x",
       "kestrane: Cannot write the document as odt: LibreOffice is not installed\n", nullptr},
      {"convert", "convert " + tmpl + " -o " + Quote(dir.File("c.rtf")),
       "kestrane: Cannot save " + dir.File("c.rtf") + " as rtf: LibreOffice is not installed\n", "c.rtf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const CliRun run = RunKestrane(c.args, dir, noLibreOffice);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    if (c.leftOver) {
      EXPECT_FALSE(std::filesystem::exists(dir.File(c.leftOver)));
    }
  }

  // A batch says it per record, in its manifest too, with the report's own name.
  const CliRun batch = RunKestrane("batch " + tmpl + " --each " + Quote("D=json:" + dir.Write("d.json", R"([{"N":"a"}])")) +
                                       " -o " + Quote(dir.File("out/{N}.pdf")),
                                   dir, noLibreOffice);
  EXPECT_EQ(batch.status, 1);
  const std::string manifest = ReadFile(dir.File("out/batch-manifest.jsonl"));
  for (const std::string& text : {batch.err, manifest}) {
    EXPECT_NE(text.find("LibreOffice is not installed"), std::string::npos) << text;
    EXPECT_EQ(text.find("/kestrane_"), std::string::npos) << "a temporary file: " << text;
    EXPECT_NE(text.find("Cannot save the report as pdf"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/a.pdf")));
}

}  // namespace
