// Report composition and the services around it: InsertReport's parameters and settings,
// BackupDoc keeping the saved flag, MakeAsNewDoc putting the user's clipboard text back, and
// ClearRecent removing only the component's own entries from the desktop's recent list.
#include <filesystem>
#include <fstream>
#include <string>

#include <pugixml.hpp>

#include "core/component_fixture.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "util/tempfiles.h"
#include "output/composition.h"
#include "output/desktop_services.h"

namespace kestrane {
namespace {

// Renders a small document through a TKestrane, changes it through the functions around report
// composition, and compares body text, saved flag, clipboard and files on disk. ReportRun::Of(k)
// gives the run behind the component: R.W is the word application, R.WDoc the current document.
// BackupDoc and MakeAsNewDoc put another document into R.WDoc, so the tests copy the old handle
// first to see that it has died. The recent-list test needs no document and works on a list file
// it writes itself.
class Composition : public ComponentTest {};

TEST_F(Composition, InsertReportParametersReplaceTheParents) {
  // Four tags in one line show where each value came from: the parent, the parameters, or nowhere,
  // in which case the tag stays as text.
  const std::string sub = Template(DocBuilder().Para("[<#A>|<#B>|<#C>|<#D>]"), "sub.docx");
  struct Case {
    const char* name;
    std::string params, expected;
  };
  // With "a=1,B=2" the parameter a replaces the parent's A, so names match whatever their case, B
  // is added, C is inherited, and D stays a tag. In "D=x y" the blank ends the item and D is just
  // x, unless quotes enclose the whole item.
  const std::vector<Case> cases = {
      {"replaces and adds", "a=1,B=2", "[1|2|parent c|<#D>]"},
      {"a blank splits an item", "D=x y", "[parent a|<#B>|parent c|x]"},
      {"quoted item keeps its blank", "\"D=x y\"", "[parent a|<#B>|parent c|x y]"},
      {"none", "", "[parent a|<#B>|parent c|<#D>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKestrane k;
    k.CustTagValues().Add("A=parent a");
    k.CustTagValues().Add("C=parent c");
    k.SetNeedHeaderFooterProc(true);
    Render(k, DocBuilder().Para("before|after"));
    // "before|" is seven characters long, so the empty range at 7 puts the insertion point between
    // it and "after".
    Doc(k).Range(7, 7).Select();
    InsertReport(k, sub, c.params);
    EXPECT_EQ(Body(k), "before|" + c.expected + "after");
  }
  TKestrane k;
  Render(k, DocBuilder().Para("same"));
  // A report file that does not exist raises nothing and leaves the body as it was.
  InsertReport(k, Path("missing.docx"), "");
  EXPECT_EQ(Body(k), "same");
}

TEST_F(Composition, BackupAndRestoreKeepTheSavedFlag) {
  TKestrane k;
  Render(k, DocBuilder().Para("text"));
  ReportRun& R = ReportRun::Of(k);
  const std::string file = Path("backup.docx");
  // Both values are tried, since a backup that forced the flag to one of them would still pass
  // with the other.
  for (bool saved : {true, false}) {
    SCOPED_TRACE(saved);
    R.WDoc.SetSaved(saved);
    // Taken before the call, because BackupDoc closes this document and R.WDoc then names its
    // successor; a handle kept across the call is dead.
    const word::Document before = R.WDoc;
    BackupDoc(R, file);
    EXPECT_EQ(R.WDoc.Saved(), saved);
    EXPECT_EQ(R.WDoc.Name().rfind("Document", 0), 0u) << "attached to no file";
    EXPECT_TRUE(IsDispatchDead(before)) << "a new document carries on";
    EXPECT_EQ(Body(k), "text");
  }
  R.WDoc.Content().SetText("changed");
  RestoreDoc(R, file);
  EXPECT_EQ(Body(k), "text");
  EXPECT_THROW(DetachDocFromFile(R), Exception);
}

TEST_F(Composition, MakeAsNewDocKeepsTheUsersClipboardText) {
  TKestrane k;
  Render(k, DocBuilder().Para({{"bold", "<w:b/>"}, {" text", ""}}));
  ReportRun& R = ReportRun::Of(k);
  R.W.SetClipboardText("the user's");
  const word::Document old = R.WDoc;
  MakeAsNewDoc(R);
  EXPECT_FALSE(R.WDoc == old);
  EXPECT_TRUE(IsDispatchDead(old));
  EXPECT_EQ(Body(k), "bold text\r");  // the old last paragraph mark comes along
  // Characters 0 to 4 are "bold": the formatting has to move along with the text.
  EXPECT_TRUE(R.WDoc.Range(0, 4).Font().Bold());
  EXPECT_EQ(R.W.ClipboardText(), "the user's");
  EXPECT_TRUE(R.WDoc.Saved());
  EXPECT_TRUE(R.W.OpenClipboard()) << "left closed";
  R.W.CloseClipboard();
}

TEST_F(Composition, ChangeFileOpenDirNeedsTwoCharacters) {
  TKestrane k;
  Render(k, DocBuilder().Para("x"));
  // Later calls give just the bare name, so whether the file is found depends on the folder set
  // through ChangeFileOpenDir.
  DocBuilder().Para("relative").Save(Path("rel.docx"));
  word::Application& W = ReportRun::Of(k).W;
  k.ChangeFileOpenDir(" /");  // one character once trimmed: ignored
  EXPECT_THROW(W.Documents().Add("rel.docx"), std::exception);
  k.ChangeFileOpenDir(dir_.string());
  EXPECT_EQ(WithoutLastMark(W.Documents().Add("rel.docx").Content().Text()), "relative");
}

TEST_F(Composition, ClearRecentRemovesOnlyOwnEntries) {
  // An own entry is known by folder and name together: the list below also holds a kestrane_ file
  // in another folder, which has to stay.
  const std::string own = "file://" + TempFolder() + "kestrane_123456.doc";
  const std::string xbel =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
      "  <bookmark href=\"file:///home/u/report.docx\" added=\"2024-01-01T00:00:00Z\">\n"
      "    <info><metadata owner=\"http://freedesktop.org\"/></info>\n"
      "  </bookmark>\n"
      "  <bookmark href=\"" + own + "\" added=\"2024-01-01T00:00:00Z\"/>\n"
      "  <bookmark href=\"file:///tmp/elsewhere/kestrane_1.doc\"/>\n"
      "</xbel>\n";
  const std::string file = Path("recently-used.xbel");
  std::ofstream(file) << xbel;
  EXPECT_EQ(ClearRecentIn(file), 1);
  const std::string after = ReadFileBytes(file);
  pugi::xml_document check;
  // Parsing the result again shows that the rewritten list is still well-formed.
  ASSERT_TRUE(check.load_string(after.c_str()));
  EXPECT_EQ(after.find(own), std::string::npos);
  EXPECT_NE(after.find("file:///home/u/report.docx"), std::string::npos);
  EXPECT_NE(after.find("file:///tmp/elsewhere/kestrane_1.doc"), std::string::npos);
  EXPECT_NE(after.find("<metadata owner=\"http://freedesktop.org\"/>"), std::string::npos);

  // Nothing of ours, a broken file, no file: left alone.
  EXPECT_EQ(ClearRecentIn(file), 0);
  // This list does contain an own entry, but its elements are not closed, so nothing is removed
  // and the bytes stay the same.
  std::ofstream(file) << "<xbel><bookmark href=\"" + own + "\">";
  EXPECT_EQ(ClearRecentIn(file), 0);
  EXPECT_EQ(ReadFileBytes(file), "<xbel><bookmark href=\"" + own + "\">");
  EXPECT_EQ(ClearRecentIn(Path("none.xbel")), 0);
}

}  // namespace
}  // namespace kestrane
