// The finished document: saving (asking before an existing file is overwritten), writing into a
// stream and getting an equal document back, printing.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/component_fixture.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

class Output : public ComponentTest {};

TEST_F(Output, SaveDocAsksBeforeOverwriting) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("report")));
  k.Parse();
  const std::string out = Path("out.txt");  // any extension: Word's format all the same
  k.SaveDoc(out);
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadFileBytes(out).substr(0, 2), "PK");

  std::ofstream(out) << "old";
  std::string asked;
  for (bool answer : {false, true}) {
    SetConfirmDialog([&](const std::string& text) {
      asked = text;
      return answer;
    });
    k.SaveDoc(out);
    EXPECT_EQ(asked, "File " + out + " already exists. Overwrite?");
    EXPECT_EQ(ReadFileBytes(out).substr(0, 2), answer ? "PK" : "ol");
  }
  SetConfirmDialog(nullptr);
  std::ofstream(out) << "old";
  k.SaveDoc(out);  // nobody to ask: No
  EXPECT_EQ(ReadFileBytes(out), "old");
}

TEST_F(Output, AnEnginesConfirmDialogServesItsComponentsBeforeTheApplications) {
  Engine own;
  SetConfirmDialog([](const std::string&) { return false; });
  SetConfirmDialog(own, [](const std::string&) { return true; });
  const std::string file = Template(DocBuilder().Para("report"));
  const std::string out = Path("out.docx");
  struct Case {
    Engine* engine;
    const char* left;  // what the file starts with after the save
  };
  for (const Case& c : {Case{&own, "PK"}, Case{&Engine::Process(), "ol"}}) {
    TKestrane k;
    k.SetEngine(*c.engine);
    k.SetFilename(file);
    k.Parse();
    std::ofstream(out) << "old";
    k.SaveDoc(out);
    EXPECT_EQ(ReadFileBytes(out).substr(0, 2), c.left);
  }
  // Without a hook of its own, an engine's components are asked the application's question.
  SetConfirmDialog(own, nullptr);
  SetConfirmDialog([](const std::string&) { return true; });
  TKestrane k;
  k.SetEngine(own);
  k.SetFilename(file);
  k.Parse();
  std::ofstream(out) << "old";
  k.SaveDoc(out);
  EXPECT_EQ(ReadFileBytes(out).substr(0, 2), "PK");
  SetConfirmDialog(nullptr);
}

TEST_F(Output, SaveDocToStreamAppendsAndKeepsADocument) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("report")));
  k.Parse();
  TMemoryStream stream;
  k.SaveDocToStream(stream, word::wdFormatText);
  EXPECT_EQ(stream.Bytes(), "report\r\n");
  k.SaveDocToStream(stream, word::wdFormatText);
  EXPECT_EQ(stream.Bytes(), "report\r\nreport\r\n");
  EXPECT_EQ(Body(k), "report");
  k.SaveDoc(Path("after.docx"));
  EXPECT_TRUE(std::filesystem::exists(Path("after.docx")));
  // A shown document is shown again after the round trip through the files.
  k.ShowWord();
  k.SaveDocToStream(stream, word::wdFormatText);
  EXPECT_TRUE(k.Word_Visible());
  EXPECT_TRUE(ReportRun::Of(k).W.Visible());
  stream.SetSize(16);
  ReportRun::Of(k).W.Quit();
  // Nothing open: nothing written.
  TKestrane empty;
  empty.SaveDocToStream(stream, 0);
  EXPECT_EQ(stream.Size(), 16);
}

TEST_F(Output, PrintRestoresBackgroundPrintingWhenItFails) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("report")));
  k.Parse();
  word::Application& w = ReportRun::Of(k).W;
  w.SetPrintCommand("kestrane-no-such-printer");
  w.Options().SetPrintBackground(true);
  EXPECT_THROW(k.xPrint(3), Exception);
  EXPECT_TRUE(w.Options().PrintBackground());
}

}  // namespace
}  // namespace kestrane
