// The document commands from outside: `kestrane text` lists every story, `kestrane convert` writes
// the format asked for, and bad input of every kind ends with status 1 and one line on stderr,
// leaving the input file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "automation/doc_builder.h"
#include "support/cli_run.h"

namespace kestrane::word::testing {
namespace {

using namespace kestrane::testing;
namespace fs = std::filesystem;

class DocumentCommandsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return dir_.File(name); }
  // Runs the command; returns its exit status and fills out and err.
  int Run(const std::string& args, std::string& out, std::string& err) {
    const CliRun run = RunKestrane(args, dir_);
    out = run.out;
    err = run.err;
    return run.status;
  }
  TempDir dir_;
};

TEST_F(DocumentCommandsTest, TextListsEveryStory) {
  DocBuilder().Para("body").Table({{"a", "b"}}).Header("head").Footer("foot").TextBox({"box"})
      .Save(Path("in.docx"));
  std::string out, err;
  ASSERT_EQ(Run("text '" + Path("in.docx") + "'", out, err), 0) << err;
  EXPECT_EQ(out,
            "=== Main text ===\nbody\na\n\ab\n\a\n\a\n"
            "=== Header word/header1.xml ===\nhead\n"
            "=== Footer word/footer2.xml ===\nfoot\n"
            "=== Text box 1 ===\nbox\n");
}

TEST_F(DocumentCommandsTest, ConvertWritesTheFormatAsked) {
  DocBuilder().Para("caf\xC3\xA9").Save(Path("in.docx"));
  std::string out, err;
  ASSERT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("out.txt") + "'", out, err), 0) << err;
  EXPECT_EQ(ReadFile(Path("out.txt")), "caf\xC3\xA9\r\n");
  ASSERT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("out.bin") + "' --format 7", out, err), 0);
  EXPECT_EQ(ReadFile(Path("out.bin")).substr(0, 2), "\xFF\xFE");
  ASSERT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("copy.docx") + "'", out, err), 0);
  EXPECT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("out.xyz") + "'", out, err), 2);
}

TEST_F(DocumentCommandsTest, BadInputFailsCleanly) {
  std::string good = DocBuilder().Para("x").Header("h").Bytes();
  std::ofstream(Path("binary.doc"), std::ios::binary) << std::string("\x01\x02\0\0junk", 8);
  std::ofstream(Path("broken.docx"), std::ios::binary) << good.substr(0, good.size() / 2);
  Package malformed = Package::FromBytes(good, "m");
  malformed.Write("word/document.xml", "<w:document><w:body><w:p>");
  malformed.SaveAs(Path("malformed.docx"));
  Package missing = Package::FromBytes(good, "m");
  missing.Remove("word/header1.xml");
  missing.SaveAs(Path("missing.docx"));
  Package bomb = Package::FromBytes(good, "m");
  bomb.Write("word/document.xml", "<w:document><w:body><w:p><w:r><w:t>" +
                                      std::string(300u << 20, 'a') + "</w:t></w:r></w:p></w:body></w:document>");
  bomb.SaveAs(Path("bomb.docx"));
  // Names that promise a Word package hold it to that: text under such a name is not a document.
  std::ofstream(Path("hello.docx")) << "hello world";
  std::ofstream(Path("empty.dotm")) << "";
  for (const char* name : {"binary.doc", "broken.docx", "malformed.docx", "missing.docx", "bomb.docx",
                           "hello.docx", "empty.dotm"}) {
    SCOPED_TRACE(name);
    std::string before = ReadFile(Path(name));
    std::string out, err;
    EXPECT_EQ(Run("convert '" + Path(name) + "' '" + Path("out.docx") + "'", out, err), 1);
    EXPECT_EQ(err.rfind("kestrane: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFile(Path(name)), before);
    EXPECT_FALSE(fs::exists(Path("out.docx")));
    EXPECT_EQ(Run("text '" + Path(name) + "'", out, err), 1);
  }
}

TEST_F(DocumentCommandsTest, TextAndRtfAreStillKnownByContentUnderTheirOwnNames) {
  std::ofstream(Path("note.txt")) << "hello world";
  std::ofstream(Path("note.rtf")) << "{\\rtf1 rich}";
  std::ofstream(Path("note.dat")) << "{\\rtf1 rich}";
  for (const char* name : {"note.txt", "note.rtf", "note.dat"}) {
    SCOPED_TRACE(name);
    std::string out, err;
    EXPECT_EQ(Run("text '" + Path(name) + "'", out, err), 0) << err;
  }
}

TEST_F(DocumentCommandsTest, ConvertReplacesAnExistingFileOnlyWithForceAndNeverItsInput) {
  DocBuilder().Para("new").Save(Path("in.docx"));
  std::ofstream(Path("out.txt")) << "mine";
  ASSERT_EQ(::symlink(Path("in.docx").c_str(), Path("link.docx").c_str()), 0);
  std::string out, err;
  EXPECT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("out.txt") + "' </dev/null", out, err), 1);
  EXPECT_NE(err.find("--force"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(Path("out.txt")), "mine");
  EXPECT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("out.txt") + "' --force", out, err), 0) << err;
  EXPECT_EQ(ReadFile(Path("out.txt")), "new\r\n");
  const std::string before = ReadFile(Path("in.docx"));
  for (const char* target : {"in.docx", "link.docx"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path(target) + "' --force", out, err), 1);
    EXPECT_NE(err.find("input"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(Path("in.docx")), before);
  }
  // Standard output takes any format.
  EXPECT_EQ(Run("convert '" + Path("in.docx") + "' - --format txt", out, err), 0) << err;
  EXPECT_EQ(out, "new\r\n");
}

// A stand-in for LibreOffice: it notes the permissions of the folders its input lies in (the
// input's own folder, then the one above) and of its profile, then writes a small result, or, when
// $FAKE_SOFFICE_WAIT names a file, writes its process id there and waits to be stopped.
class FakeLibreOffice : public DocumentCommandsTest {
 protected:
  FakeLibreOffice() {
    fs::create_directories(dir_.Path() / "bin");
    fs::create_directories(dir_.Path() / "tmp");
    std::ofstream script(Path("bin/soffice"));
    script << "#!/bin/sh\n"
              "prev=; for a; do\n"
              "  case \"$prev\" in --convert-to) ext=$a;; --outdir) outdir=$a;; esac\n"
              "  case \"$a\" in -env:UserInstallation=file://*) profile=${a#-env:UserInstallation=file://};; esac\n"
              "  prev=$a; input=$a\n"
              "done\n"
              "folder=$(dirname \"$input\")\n"
              "echo \"$(stat -c %a \"$folder\") $(stat -c %a \"$(dirname \"$folder\")\") $(stat -c %a \"$profile\" 2>/dev/null || echo none)\" >>'"
           << Path("soffice.log") << "'\n"
              "if [ -n \"$FAKE_SOFFICE_WAIT\" ]; then echo $$ > \"$FAKE_SOFFICE_WAIT\"; sleep 30; fi\n"
              "base=$(basename \"$input\"); printf '%%PDF-1.4 fake' > \"$outdir/${base%.*}.$ext\"\n";
    script.close();
    fs::permissions(Path("bin/soffice"), fs::perms::owner_all);
  }
  std::string Environment() {
    return "PATH='" + Path("bin") + "':\"$PATH\" TMPDIR='" + Path("tmp") + "' ";
  }
  bool TmpIsEmpty() const { return fs::is_empty(dir_.Path() / "tmp"); }
};

TEST_F(FakeLibreOffice, ConversionWorksInPrivateFoldersAndLeavesNothingBehind) {
  DocBuilder().Para("x").Save(Path("in.docx"));
  const CliRun run = RunKestrane("convert '" + Path("in.docx") + "' '" + Path("out.pdf") + "'", dir_, Environment());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("out.pdf")), "%PDF-1.4 fake");
  // The report's copy and the profile sit in folders only this user can enter.
  EXPECT_EQ(ReadFile(Path("soffice.log")), "700 700 700\n");
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(FakeLibreOffice, ASignalEndsTheConversionAndCleansUp) {
  DocBuilder().Para("x").Save(Path("in.docx"));
  const std::string pidFile = Path("soffice.pid");
  const pid_t kestrane = fork();
  ASSERT_GE(kestrane, 0);
  if (kestrane == 0) {
    const std::string command = "FAKE_SOFFICE_WAIT='" + pidFile + "' " + Environment() + "exec " +
                                KESTRANE_CLI + " convert '" + Path("in.docx") + "' '" + Path("out.pdf") + "'";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait (up to a minute) for the conversion to be under way.
  for (int i = 0; i < 600 && ReadFile(pidFile).empty(); ++i) ::usleep(100 * 1000);
  const pid_t soffice = std::atoi(ReadFile(pidFile).c_str());
  ASSERT_GT(soffice, 0);
  ::kill(kestrane, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(kestrane, &status, 0), kestrane);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(::kill(soffice, 0), 0);  // the stand-in is gone
  EXPECT_TRUE(TmpIsEmpty());
  EXPECT_FALSE(fs::exists(Path("out.pdf")));
}

}  // namespace
}  // namespace kestrane::word::testing
