// External programs: argument vectors passed untouched, output captured, time limits, missing
// programs, and the print, viewer and LibreOffice wrappers driven through small stand-in scripts.
#include "automation/formats/external.h"
#include "automation/formats/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "automation/doc_builder.h"
#include "automation/package/package.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"

namespace kestrane::word {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope. The name is kept as a pointer, so it must
  // outlive the object; the callers pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // The optional tells a variable that was unset, which is removed again, from one that was set
  // but empty.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // within one process reuse the name, which works because TearDown removes the folder in
    // between.
    dir_ = fs::temp_directory_path() / ("kestrane-external-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in program: a shell script with the given body.
  std::string Script(const std::string& name, const std::string& body) {
    fs::path path = dir_ / name;
    // The temporary stream closes at the end of the statement, so the script is complete and no
    // longer open for writing when a test runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string; the viewer test polls on that.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(ExternalTest, RunsArgumentVectorsWithoutAShell) {
  // A shell would run the substitution, expand the star and strip the quotes. Here echo must print
  // both arguments as they stand, joined by its own single space.
  ProgramResult echo = RunProgram({"echo", "$(touch injected); *", "'a b'"}, milliseconds(5000));
  EXPECT_EQ(echo.exitCode, 0);
  EXPECT_EQ(echo.output, "$(touch injected); * 'a b'\n");
  // The relative name looks in the current folder, where an executed touch would have left the
  // file.
  EXPECT_FALSE(fs::exists("injected"));

  // Both streams must land in output. Only their presence is checked, not their order.
  ProgramResult failing = RunProgram({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, milliseconds(5000));
  EXPECT_EQ(failing.exitCode, 3);
  EXPECT_NE(failing.output.find("out"), std::string::npos);
  EXPECT_NE(failing.output.find("err"), std::string::npos);
}

TEST_F(ExternalTest, StopsAProgramAtItsTimeLimit) {
  auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the shell's output. A runner that stopped only the shell and
  // then read to the end of the output would sit there for 30 seconds, which the 10 second bound
  // below catches.
  ProgramResult slow = RunProgram({"/bin/sh", "-c", "sleep 30 & sleep 30"}, milliseconds(200));
  EXPECT_TRUE(slow.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ExternalTest, MissingProgramIsAClearError) {
  EXPECT_FALSE(ProgramAvailable("kestrane-no-such-program"));
  EXPECT_TRUE(ProgramAvailable("sh"));
  try {
    RunProgram({"kestrane-no-such-program", "x"}, milliseconds(1000));
    // Reached only when nothing was thrown; it records a failure without throwing, so the handler
    // below does not see it.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot run kestrane-no-such-program: the program is not installed");
  }
}

TEST_F(ExternalTest, PrintsThroughTheConfiguredCommand) {
  fs::path pdf = dir_ / "report.pdf";
  std::ofstream(pdf) << "%PDF-1.4";
  fs::path log = dir_ / "args.txt";
  // The script ends each argument with a bar, so the log shows where one argument stops and the
  // next starts: two copies arrive as "-n|2|", then the path. The log is read at once, so
  // PrintFile must have waited for the command.
  PrintFile(pdf.string(), 2, Script("fake-lp", "printf '%s|' \"$@\" > '" + log.string() + "'"));
  EXPECT_EQ(ReadFile(log), "-n|2|" + pdf.string() + "|");

  // The second row wants the command's own error text carried into the exception. The third wants
  // the missing file reported whether or not lp is installed on the machine.
  struct Case {
    const char* label;
    std::string file, command;
    const char* message;
  } cases[] = {
      {"no spooler", pdf.string(), "kestrane-no-lp", "the print command 'kestrane-no-lp' is not installed"},
      {"no printer", pdf.string(), Script("failing-lp", "echo 'lp: Error - no default destination' >&2; exit 1"),
       "lp: Error - no default destination"},
      {"no file", (dir_ / "missing.pdf").string(), "lp", "the file does not exist"},
  };
  for (const Case& c : cases) {
    try {
      PrintFile(c.file, 1, c.command);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.label << ": " << e.what();
    }
  }
}

TEST_F(ExternalTest, OpensInAViewerWithoutWaiting) {
  fs::path shown = dir_ / "shown.txt";
  // The viewer sleeps a full second before it writes, so a call that waited for it could not
  // return within the 900 ms allowed below.
  std::string viewer = Script("viewer", "sleep 1; echo \"$1\" > '" + shown.string() + "'");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(OpenInViewer("doc.docx", viewer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // Polls for up to 5 seconds (100 times 50 ms) until the detached viewer has written, which also
  // keeps TearDown from removing the folder under it.
  for (int i = 0; i < 100 && ReadFile(shown).empty(); ++i) std::this_thread::sleep_for(milliseconds(50));
  // The relative name must reach the viewer as an absolute path.
  EXPECT_EQ(ReadFile(shown), (fs::current_path() / "doc.docx").string() + "\n");

  EXPECT_FALSE(OpenInViewer("doc.docx", "kestrane-no-such-viewer"));
  // With neither display variable set and no viewer named, the call must report false.
  ScopedEnv noX("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(OpenInViewer("doc.docx"));
}

TEST_F(ExternalTest, UserDocumentsFolderIsPrivate) {
  ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").c_str());
  fs::create_directories(dir_ / "data" / "kestrane");
  // The folder exists beforehand and is open to everyone, so the call must tighten an existing
  // folder as well as create its own subfolder with mode 0700.
  fs::permissions(dir_ / "data" / "kestrane", fs::perms::all);
  std::string folder = UserDocumentsFolder();
  EXPECT_EQ(folder, (dir_ / "data" / "kestrane" / "documents").string());
  for (const fs::path& p : {fs::path(folder), fs::path(folder).parent_path()}) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
}

TEST_F(ExternalTest, ConvertsWithLibreOffice) {
  // The name starts with a dash and holds a space, so it would go wrong if it were taken for an
  // option or split into words.
  fs::path rtf = dir_ / "-tricky name.rtf";
  std::ofstream(rtf) << "{\\rtf1 Hello {\\b world}\\par}";
  {
    // The search path holds only the test folder, which has no soffice yet. The inner block
    // restores PATH before the real installation is looked for.
    ScopedEnv noPath("PATH", dir_.c_str());
    EXPECT_FALSE(LibreOfficeAvailable());
    try {
      ConvertWithLibreOffice(rtf.string(), "docx");
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("LibreOffice is not installed: cannot convert"), std::string::npos);
    }
  }
  // These two calls must throw with or without LibreOffice, so they come before the skip.
  EXPECT_THROW(ConvertWithLibreOffice((dir_ / "missing.rtf").string(), "docx"), Exception);
  EXPECT_THROW(ConvertWithLibreOffice(rtf.string(), "pdf:writer_pdf_Export"), Exception);
  if (!LibreOfficeAvailable()) GTEST_SKIP() << "LibreOffice is not installed";

  std::string docx = ConvertWithLibreOffice(rtf.string(), "docx");
  EXPECT_EQ(fs::path(docx).filename(), "-tricky name.docx");
  Package package = Package::Open(docx);
  EXPECT_NE(package.Read(package.MainDocumentPart()).find("world"), std::string::npos);
  RemoveConvertedFile(docx);
  // Removing the file must also remove the folder around it, so a conversion has to write into a
  // folder of its own.
  EXPECT_FALSE(fs::exists(fs::path(docx).parent_path()));
}

TEST_F(ExternalTest, LibreOfficeGetsNoExternalReferencesToFollow) {
  // A picture linked to a URL and one linked to a local file, beside a hyperlink.
  Package package = Package::FromBytes(testing::DocBuilder().Para("x").Bytes(), "linked");
  const std::string image = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
  const std::string link = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  package.AddRelationship("word/document.xml", image, "http://127.0.0.1:9/x.png", true);
  package.AddRelationship("word/document.xml", image, "file:///etc/hostname", true);
  package.AddRelationship("word/document.xml", link, "https://example.org/", true);
  package.SaveAs((dir_ / "linked.docx").string());
  // The stand-in keeps a copy of what it was given.
  Script("soffice",
         "prev=; for a; do case \"$prev\" in --outdir) outdir=$a;; esac; prev=$a; input=$a; done\n"
         "cp \"$input\" '" + (dir_ / "given.docx").string() + "'\n"
         "base=$(basename \"$input\"); printf '%%PDF-' > \"$outdir/${base%.*}.pdf\"");
  ScopedEnv path("PATH", (dir_.string() + ":/usr/bin:/bin").c_str());
  Application w = CreateOleObject("Word.Application");
  Document doc = w.Documents().Add((dir_ / "linked.docx").string());
  doc.SaveAs((dir_ / "out.pdf").string(), wdFormatPDF);
  w.Quit();
  Package given = Package::Open((dir_ / "given.docx").string());
  std::vector<std::string> targets;
  for (const Relationship& r : given.Relationships("word/document.xml"))
    if (r.external) targets.push_back(r.target);
  // Three external relationships went in. Both picture links must be gone from the copy handed to
  // the converter, while the hyperlink stays.
  EXPECT_EQ(targets, std::vector<std::string>{"https://example.org/"});
}

}  // namespace
}  // namespace kestrane::word
