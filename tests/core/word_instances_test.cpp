// The Word side of a report: a new hidden Word per template, the service instance and its reuse,
// what survives CloseWord and the destructor, showing the document, and the error line.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/component_fixture.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"
#include "template/tables_fixture.h"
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
  EXPECT_TRUE(IsDispatchDead(ReportRun::Of(k).W));
}

TEST_F(WordInstances, ABrokenTemplateLeavesNoWordRunning) {
  std::ofstream(Path("broken.docx"), std::ios::binary) << "PK\x03\x04 not really a zip";
  TKestrane k;
  k.SetFilename(Path("broken.docx"));
  EXPECT_THROW(k.Parse(), Exception);
  EXPECT_TRUE(IsDispatchDead(ReportRun::Of(k).W));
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
  word::Application first = ReportRun::Of(k).W;
  word::Application service;
  GetServiceWord(&k, service);
  k.Parse();
  EXPECT_TRUE(first.IsDead());  // quit by the second open
  EXPECT_FALSE(ReportRun::Of(k).W.IsDead());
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

// A template opened again is kept in memory and each report starts from a copy of it: nothing
// of one report may reach the next, and a report made so is the one a first open makes.
TEST_F(WordInstances, ATemplateKeptInMemoryMakesEachReportAsIfReadAfresh) {
  const std::string path = Template(DocBuilder()
                                        .Para("To <#N>")
                                        .Table({{"<#TABLE:DS>"}, {"NAME"}})
                                        .Header("head")
                                        .TextBox({"box <#N>"}));
  TMemDataSet ds;
  ds.AddFieldDef("NAME", ftString, 20);
  ds.Open();
  auto report = [&](TKestrane& k, const std::string& n, const std::vector<std::string>& rows,
                    const std::string& file) {
    ds.EmptyDataSet();
    for (const std::string& row : rows) ds.AppendRecord({row});
    ds.First();
    k.CustTagValues().Clear();
    k.CustTagValues().Add("N=" + n);
    k.Parse();
    k.SaveDoc(Path(file));
  };
  ReleaseServiceWord(nullptr);  // nothing kept from earlier tests
  TKestrane k;
  k.SetFilename(path);
  k.DataSetList().Add(&ds, "DS");
  const struct {
    std::string n;
    std::vector<std::string> rows;
  } runs[] = {{"Ann", {"a1", "a2", "a3"}}, {"Bo", {"b1"}}, {"Cy", {}}, {"Di", {"d1", "d2"}}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.n);
    report(k, run.n, run.rows, run.n + ".docx");
    std::string table;
    for (const std::string& row : run.rows) table += (table.empty() ? "" : "\n") + row;
    EXPECT_EQ(Body(k).substr(0, Body(k).find('\r')), "To " + run.n);
    EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), table);
    EXPECT_EQ(ShapeText(k, 1), "box " + run.n);
  }
  ReleaseServiceWord(nullptr);
  TKestrane fresh;
  fresh.SetFilename(path);
  fresh.DataSetList().Add(&ds, "DS");
  report(fresh, "Di", {"d1", "d2"}, "fresh.docx");
  word::Package made = word::Package::Open(Path("Di.docx")), first = word::Package::Open(Path("fresh.docx"));
  EXPECT_EQ(made.PartNames(), first.PartNames());
  for (const std::string& part : first.PartNames()) EXPECT_EQ(made.Read(part), first.Read(part)) << part;
}

TEST_F(WordInstances, DestroyingTheComponentQuitsAHiddenWordButNotAShownOne) {
  word::Application hidden, shown;
  {
    TKestrane k;
    k.SetFilename(Template(DocBuilder().Para("x")));
    k.Parse();
    hidden = ReportRun::Of(k).W;
  }
  EXPECT_TRUE(hidden.IsDead());
  {
    TKestrane k;
    k.SetFilename(Template(DocBuilder().Para("x")));
    k.Parse();
    k.ShowWord();
    k.CloseWord();
    EXPECT_TRUE(k.Word_Visible());
    shown = ReportRun::Of(k).W;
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
  word::Application w = ReportRun::Of(k).W;
  EXPECT_EQ(w.WindowState(), word::wdWindowStateMaximize);
  k.Preview();  // parses again into a new Word; the shown one stays
  EXPECT_FALSE(w.IsDead());
  EXPECT_FALSE(k.Word_Visible());
  w.Quit();
  ReportRun::Of(k).W.Quit();
}

TEST_F(WordInstances, VersionAndErrorLine) {
  TKestrane k;
  k.SetFilename(Template(DocBuilder().Para("text")));
  k.Parse();
  EXPECT_EQ(k.GetWordMainVer(), 16);
  ReportRun::Of(k).HandleError("");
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

}  // namespace
}  // namespace kestrane
