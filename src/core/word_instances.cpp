// The Word side of a report: the report's own Word application, started afresh for every template
// and quit when the component lets go of a hidden document, and the hidden service instance of
// the component's engine, which opens every file once before the report's Word does. The service instance keeps
// what it learned about each file it opened, keyed by the file's bytes: a file the engine reads
// itself is not opened there a second time, and a file that had to be converted (through
// LibreOffice) is handed to the report's Word in the converted form, so an unchanged template
// costs one open per report. A file opened a second time is kept in memory as the report's Word
// opened it (in an application of the engine's own, never shown): a template opened again
// with the same bytes is then a copy of that, with no temporary copy to write, read and parse.
// Showing the document to the user and the error line a failed macro leaves in the report are here
// too: both work on the report's Word.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#include "kestrane/automation/file_format.h"
#include "core/engine_state.h"
#include "core/report_run.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"
#include "util/tempfiles.h"
#include "util/scope_guard.h"

namespace kestrane {
namespace {

// Reads the file's bytes; False when it cannot be read (the open then reports the problem).
bool ReadAll(const std::string& path, std::string& bytes) {
  try {
    bytes = ReadWholeFile(path);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// What the engine reads without conversion; only other files are worth keeping in converted form.
bool NeedsConversion(const std::string& bytes) {
  return !word::ReadByEngine(word::DetectFileFormat(bytes));
}

}  // namespace

// ---- the service instance ----

void GetServiceWordOf(EngineState& E, TKestrane* AOwner, word::Application& S) {
  std::lock_guard<std::recursive_mutex> hold(E.lock);
  ServiceUnit& unit = E.unit;
  if (unit.ServiceWordActive && IsDispatchDead(unit.ServiceWord)) unit.Release(nullptr);
  // One the user has made visible is theirs now: forget it without quitting it.
  if (unit.ServiceWordActive && unit.ServiceWord.Visible()) unit.Release(nullptr);
  if (!unit.ServiceWordActive || IsDispatchDead(unit.ServiceWord)) {
    unit.ForgetOpened();
    unit.ServiceWord = word::CreateOleObject("Word.Application");
    unit.ServiceWord.SetGlobalMacros(E.macros);
    unit.ServiceWord.SetVisible(false);
    unit.ServiceWordOwner = AOwner;
    unit.ServiceWordActive = true;
  }
  S = unit.ServiceWord;
}

void GetServiceWord(TKestrane* AOwner, word::Application& S) {
  Engine& engine = AOwner != nullptr ? AOwner->GetEngine() : Engine::Process();
  GetServiceWordOf(EngineAccess::State(engine), AOwner, S);
}

void ReleaseServiceWord(TKestrane* AOwner) {
  EngineState& E = EngineAccess::State(AOwner != nullptr ? AOwner->GetEngine() : Engine::Process());
  std::lock_guard<std::recursive_mutex> hold(E.lock);
  E.unit.Release(AOwner);
}

word::Application ReportRun::ServiceWord() {
  word::Application S;
  GetServiceWord(&Component, S);
  return S;
}

void ReportRun::ReleaseServiceWordUnlessKept() {
  if (!Component.KeepServiceWordInstanceInMemory()) ReleaseServiceWord(&Component);
}

void ReportRun::ServicePreOpen(const std::string& AFileName) {
  EngineState& E = EngineAccess::State(Component.GetEngine());
  std::lock_guard<std::recursive_mutex> hold(E.lock);
  word::Application S;
  GetServiceWord(&Component, S);
  ServiceUnit& unit = E.unit;
  std::string bytes;
  bool readable = ReadAll(AFileName, bytes);
  OpenedFile* known = readable ? unit.Find(bytes) : nullptr;
  if (known != nullptr) {
    WDoc = W.Documents().Add(known->openAs.empty() ? AFileName : known->openAs);
    // Opened again: worth keeping, unless the unit is let go after every open anyway. It is not
    // when another component holds it: a report whose repeated block runs this one for each
    // record keeps it until the block is done, and every record after this one is then a copy.
    const bool unitStays = Component.KeepServiceWordInstanceInMemory() ||
                           (unit.ServiceWordOwner != nullptr && unit.ServiceWordOwner != &Component);
    if (IsDispatchDead(known->image) && unitStays) unit.KeepImage(*known, WDoc);
  } else {
    word::Document D = S.Documents().Add(AFileName);
    // The service instance must end up empty whatever happens, or it could never be quit.
    ScopeGuard closeGuard{[&D] {
      try {
        if (!IsDispatchDead(D)) D.Close();
      } catch (const std::exception&) {
      }
    }};
    std::string openAs;
    if (readable && NeedsConversion(bytes)) {
      openAs = CreateTempDoc();
      D.SaveAs(openAs, word::wdFormatDocumentDefault, false, "", false);
    }
    WDoc = W.Documents().Add(openAs.empty() ? AFileName : openAs);
    D.Close();
    if (readable) unit.Remember(std::move(bytes), std::move(openAs));
  }
  if (!Component.KeepServiceWordInstanceInMemory()) ReleaseServiceWord(&Component);
  WDocWin = WDoc.Windows().Item(1);
}

// ---- the report's Word ----

namespace {

// A new Word for the report, with the document that open puts in it; a Word that did not get as far
// as a document is quit, not left running unseen.
void StartWordWith(ReportRun& R, const std::function<void()>& open) {
  R.W = word::CreateOleObject("Word.Application");
  R.W.SetConverters(EngineAccess::State(R.Component.GetEngine()).converters);
  if (!R.Component.PdfExportOptions().empty()) R.W.SetPdfExportOptions(R.Component.PdfExportOptions());
  R.W.SetGlobalMacros(EngineAccess::State(R.Component.GetEngine()).macros);
  try {
    open();
    R.W.SetVisible(false);
  } catch (...) {
    try {
      if (!IsDispatchDead(R.W)) R.W.Quit(word::wdDoNotSaveChanges, 0, 0);
    } catch (const std::exception&) {
    }
    R.W = word::Application();
    R.WDoc = word::Document();
    R.WDocWin = word::Window();
    throw;
  }
  R.Doc_created = true;
}

}  // namespace

void ReportRun::StartWord(const std::string& AFileName) {
  StartWordWith(*this, [&] { ServicePreOpen(AFileName); });
}

bool ReportRun::StartWordFromImage(const std::string& bytes) {
  EngineState& E = EngineAccess::State(Component.GetEngine());
  std::lock_guard<std::recursive_mutex> hold(E.lock);
  word::Application S;
  GetServiceWord(&Component, S);  // as an open would: a service instance gone or shown is let go
  const OpenedFile* known = E.unit.Find(bytes);
  if (known == nullptr || IsDispatchDead(known->image)) return false;
  StartWordWith(*this, [&] {
    WDoc = W.Documents().AddCopy(known->image);
    if (!Component.KeepServiceWordInstanceInMemory()) ReleaseServiceWord(&Component);
    WDocWin = WDoc.Windows().Item(1);
  });
  return true;
}

void ReportRun::StartWordFromDocument(const word::Document& AImage) {
  StartWordWith(*this, [&] {
    WDoc = W.Documents().AddCopy(AImage);
    WDocWin = WDoc.Windows().Item(1);
  });
}

void TKestrane::OpenTemplate() {
  ReportRun& R = *FRun;
  CloseWord();
  R.Reset();
  if (!FileExists(FFilename)) throw Exception("Template " + FFilename + " not found!");
  if (!IsDispatchDead(R.TemplateImage)) {
    R.StartWordFromDocument(R.TemplateImage);
    return;
  }
  // The copy's name ends in ".doc", so a template named as a Word package is held to that here.
  const std::string bytes = ReadWholeFile(FFilename);
  word::CheckContentMatchesName(FFilename, bytes);
  if (R.StartWordFromImage(bytes)) return;
  ScopeGuard deleteCopy{[&R] { R.DeleteTmpFile(); }};
  R.tmpFile = CreateTempDoc(".doc", bytes);
  R.StartWord(R.tmpFile);
}

void TKestrane::CreateEmptyDoc(const std::string& AWordDotTemplateFile) {
  CloseWord();
  FRun->Reset();
  FRun->StartWord(AWordDotTemplateFile);
}

void TKestrane::ShowWord() {
  ReportRun& R = *FRun;
  word::Application& W = R.W;
  word::Document& WDoc = R.WDoc;
  W.Selection().HomeKey(word::wdStory);
  W.SetVisible(true);
  W.Activate();
  W.GetApplication().SetWindowState(word::wdWindowStateMaximize);
  WDoc.ActiveWindow().SetWindowState(word::wdWindowStateMaximize);
  try {
    word::Window window = WDoc.ActiveWindow();
    if (window.View().SplitSpecial() == word::wdPaneNone) {
      window.SetHorizontalPercentScrolled(0);
      window.SetVerticalPercentScrolled(0);
    } else {
      window.ActivePane().SetHorizontalPercentScrolled(0);
      window.ActivePane().SetVerticalPercentScrolled(0);
    }
  } catch (const std::exception&) {
    // Scrolling is a courtesy; the document is shown all the same.
  }
  R.Doc_Visible = true;
}

bool TKestrane::Word_Visible() const { return FRun->Doc_Visible; }

void TKestrane::CloseWord() {
  ReportRun& R = *FRun;
  R.DeleteTmpFile();
  if (!R.Doc_created || R.Doc_Visible || IsDispatchDead(R.WDoc)) return;
  try {
    R.WDoc.Application().Quit(word::wdDoNotSaveChanges, 0, 0);
    R.Doc_created = false;
    R.Doc_Visible = false;
    R.WDoc = word::Document();
    R.W = word::Application();
    R.WDocWin = word::Window();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TKestrane::UnloadWord() {
  CloseWord();
  FRun->WDoc = word::Document();
  FRun->W = word::Application();
  FRun->WDocWin = word::Window();
}

int TKestrane::GetWordMainVer() {
  std::string version = FRun->W.Version();
  std::size_t dot = version.find('.');
  if (dot == std::string::npos) return -1;
  return StrToIntDef(version.substr(0, dot), -1);
}

void ReportRun::HandleError(const std::string& AMsg) {
  word::Selection selection = W.Selection();
  selection.HomeKey(word::wdStory);
  selection.SetText("ERROR: " + AMsg + "\r");
  selection.Font().SetSize(8);
  selection.Font().SetColor(255);  // red
}

void ReportRun::Reset() {
  Component.CloseWord();
  Doc_created = false;
  Doc_Visible = false;
}

void ReportRun::DeleteTmpFile() {
  if (tmpFile.empty()) return;
  DeleteFileThreaded(tmpFile);
  // Forgotten once handed over: a later name made for another file could otherwise be the one a
  // stale copy of this field deletes.
  tmpFile.clear();
}

}  // namespace kestrane
