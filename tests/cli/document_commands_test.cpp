// The document commands from outside: `kestrane text` lists every story, `kestrane convert` writes
// the format asked for, and bad input of every kind ends with status 1 and one line on stderr,
// leaving the input file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "../automation/doc_builder.h"

namespace kestrane::word::testing {
namespace {

namespace fs = std::filesystem;

class DocumentCommandsTest : public ::testing::Test {
 protected:
  DocumentCommandsTest() {
    dir_ = fs::temp_directory_path() / ("kestrane-cli-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~DocumentCommandsTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the command; returns its exit status and fills out and err.
  int Run(const std::string& args, std::string& out, std::string& err) {
    std::string cmd = std::string(KESTRANE_CLI) + " " + args + " >'" + Path("stdout") + "' 2>'" +
                      Path("stderr") + "'";
    int status = std::system(cmd.c_str());
    out = Read(Path("stdout"));
    err = Read(Path("stderr"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir_;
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
  EXPECT_EQ(Read(Path("out.txt")), "caf\xC3\xA9\r\n");
  ASSERT_EQ(Run("convert '" + Path("in.docx") + "' '" + Path("out.bin") + "' --format 7", out, err), 0);
  EXPECT_EQ(Read(Path("out.bin")).substr(0, 2), "\xFF\xFE");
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
  for (const char* name : {"binary.doc", "broken.docx", "malformed.docx", "missing.docx", "bomb.docx"}) {
    SCOPED_TRACE(name);
    std::string before = Read(Path(name));
    std::string out, err;
    EXPECT_EQ(Run("convert '" + Path(name) + "' '" + Path("out.docx") + "'", out, err), 1);
    EXPECT_EQ(err.rfind("kestrane: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(Read(Path(name)), before);
    EXPECT_FALSE(fs::exists(Path("out.docx")));
    EXPECT_EQ(Run("text '" + Path(name) + "'", out, err), 1);
  }
}

}  // namespace
}  // namespace kestrane::word::testing
