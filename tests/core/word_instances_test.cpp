// The Word side of a report: a new hidden Word per template, the service instance and its reuse,
// what survives CloseWord and the destructor, showing the document, and the error line.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/component_fixture.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"

namespace kestrane {
namespace {

class WordInstances : public ComponentTest {};

TEST_F(WordInstances, AMissingTemplateStartsNoWord) {
  TKestrane k;
  k.SetFilename(Path("nothing.docx"));
  try {
    k.Parse();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Template " + Path("nothing.docx") + " not found!");
  }
  EXPECT_TRUE(IsDispatchDead(TKestraneTestAccess::W(k)));
}

TEST_F(WordInstances, ABrokenTemplateLeavesNoWordRunning) {
  std::ofstream(Path("broken.docx"), std::ios::binary) << "PK\x03\x04 not really a zip";
  TKestrane k;
  k.SetFilename(Path("broken.docx"));
  EXPECT_THROW(k.Parse(), Exception);
  EXPECT_TRUE(IsDispatchDead(TKestraneTestAccess::W(k)));
  EXPECT_FALSE(k.Word_Visible());
  // The service instance holds no document it could never be quit with.
  word::Application service;
  GetServiceWord(&k, service);
  EXPECT_EQ(service.Documents().Count(), 0);
}

TEST_F(WordInstances, EachParseHasAWordOfItsOwnAndTheServiceInstanceIsShared) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("x")));
  k.Parse();
  word::Application first = TKestraneTestAccess::W(k);
  word::Application service;
  GetServiceWord(&k, service);
  k.Parse();
  EXPECT_TRUE(first.IsDead());  // quit by the second open
  EXPECT_FALSE(TKestraneTestAccess::W(k).IsDead());
  word::Application again;
  GetServiceWord(&k, again);
  EXPECT_TRUE(again == service);
  EXPECT_EQ(service.Documents().Count(), 0);
  // Not kept: the service instance goes at once, and again after each open.
  k.SetKeepServiceWordInstanceInMemory(false);
  EXPECT_TRUE(service.IsDead());
  k.Parse();
  EXPECT_EQ(Body(k), "x");
}

TEST_F(WordInstances, AServiceInstanceTheUserMadeVisibleIsLeftRunning) {
  TKestrane k;
  word::Application service;
  GetServiceWord(&k, service);
  service.SetVisible(true);
  word::Application replacement;
  GetServiceWord(&k, replacement);
  EXPECT_FALSE(replacement == service);
  EXPECT_FALSE(service.IsDead());
  service.Quit();
}

TEST_F(WordInstances, AnUnchangedTemplateIsOpenedInTheServiceInstanceOnce) {
  ReleaseServiceWord(nullptr);  // a fresh instance, whose documents are counted from 1
  std::ofstream(Path("letter.txt")) << "Dear <#N>\n";
  TKestrane k;
  k.SetFilename(Path("letter.txt"));
  k.CustTagValues().Add("N=Ann");
  for (int i = 0; i < 2; ++i) {
    k.Parse();
    EXPECT_EQ(Body(k), "Dear Ann");
  }
  std::ofstream(Path("letter.txt")) << "Hello <#N>\n";  // changed: opened there again
  k.Parse();
  EXPECT_EQ(Body(k), "Hello Ann");
  word::Application service;
  GetServiceWord(&k, service);
  word::Document next = service.Documents().Add();
  EXPECT_EQ(next.Name(), "Document3");  // two opens for three reports
  next.Close();
}

TEST_F(WordInstances, DestroyingTheComponentQuitsAHiddenWordButNotAShownOne) {
  word::Application hidden, shown;
  {
    TKestrane k;
    k.SetFilename(Template(DocBuilder().Para("x")));
    k.Parse();
    hidden = TKestraneTestAccess::W(k);
  }
  EXPECT_TRUE(hidden.IsDead());
  {
    TKestrane k;
    k.SetFilename(Template(DocBuilder().Para("x")));
    k.Parse();
    k.ShowWord();
    k.CloseWord();
    EXPECT_TRUE(k.Word_Visible());
    shown = TKestraneTestAccess::W(k);
  }
  EXPECT_FALSE(shown.IsDead());
  EXPECT_TRUE(shown.Visible());
  shown.Quit();
}

TEST_F(WordInstances, ShowWordAndReset) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("x")));
  k.Parse();
  k.ShowWord();
  EXPECT_TRUE(k.Word_Visible());
  word::Application w = TKestraneTestAccess::W(k);
  EXPECT_EQ(w.WindowState(), word::wdWindowStateMaximize);
  k.Preview();  // parses again into a new Word; the shown one stays
  EXPECT_FALSE(w.IsDead());
  EXPECT_FALSE(k.Word_Visible());
  w.Quit();
  TKestraneTestAccess::W(k).Quit();
}

TEST_F(WordInstances, VersionAndErrorLine) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("text")));
  k.Parse();
  EXPECT_EQ(k.GetWordMainVer(), 16);
  TKestraneTestAccess::HandleError(k, "");
  EXPECT_EQ(Body(k), "ERROR: \rtext");
  word::Range line = Doc(k).Range(0, 7);
  EXPECT_EQ(line.Font().Size(), 8);
  EXPECT_EQ(line.Font().Color(), 255);
  EXPECT_NE(Doc(k).Range(8, 12).Font().Color(), 255);
}

TEST_F(WordInstances, SwallowedErrorsGoToTheExceptionDisplay) {
  ::testing::internal::CaptureStderr();
  ShowException("Word has gone");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kestrane: Word has gone\n");
  std::string shown;
  SetExceptionDisplay([&](const std::string& message) { shown = message; });
  ShowException("Word has gone");
  SetExceptionDisplay(nullptr);
  EXPECT_EQ(shown, "Word has gone");

  // A report whose document was closed under the component: nothing to quit, nothing shown.
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("x")));
  k.Parse();
  Doc(k).Close();
  ::testing::internal::CaptureStderr();
  k.CloseWord();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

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
  EXPECT_TRUE(TKestraneTestAccess::W(k).Visible());
  stream.SetSize(16);
  TKestraneTestAccess::W(k).Quit();
  // Nothing open: nothing written.
  TKestrane empty;
  empty.SaveDocToStream(stream, 0);
  EXPECT_EQ(stream.Size(), 16);
}

TEST_F(Output, PrintRestoresBackgroundPrintingWhenItFails) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("report")));
  k.Parse();
  word::Application& w = TKestraneTestAccess::W(k);
  w.SetPrintCommand("kestrane-no-such-printer");
  w.Options().SetPrintBackground(true);
  EXPECT_THROW(k.xPrint(3), Exception);
  EXPECT_TRUE(w.Options().PrintBackground());
}

TEST_F(Output, StepsLeftOutLeaveTheirConstructsButThePoolGoes) {
  TKestrane k;
  k.SetSteps({});
  k.CustTagValues().Add("A=1");
  k.SetSavePrompt(true);
  Render(k, DocBuilder().Para("<#A> %IF 1%THENx%ELSEy%ENDIF").Para("<DataPool>q</DataPool>").Para(
                "%N1"));
  EXPECT_EQ(Body(k), "<#A> %IF 1%THENx%ELSEy%ENDIF\r%N1");
  EXPECT_EQ(TKestraneTestAccess::Temp_pool(k), "q");
  EXPECT_FALSE(Doc(k).Saved());
  EXPECT_FALSE(Doc(k).Undo(1));  // the history was cleared
}

}  // namespace
}  // namespace kestrane
