// Report composition: BackupDoc and RestoreDoc swap the report document for a new one based on a
// file, MakeAsNewDoc for a new one holding a copy of its text by way of the clipboard, and
// InsertReport runs a template as a sub-report with another report's settings and puts the result
// at that report's insertion point. Repeated blocks are built from InsertReport: one sub-report
// per record.
#include "output/composition.h"

#include <filesystem>

#include "core/report_run.h"
#include "kestrane/host/exception.h"
#include "output/desktop_services.h"
#include "output/document_output.h"
#include "util/scope_guard.h"

namespace kestrane {
namespace {

// Replaces the report document by a new one based on AFileName, keeping its saved flag.
void ReopenFrom(ReportRun& R, const std::string& AFileName, bool ASaveFirst) {
  if (!R.Doc_created) return;
  const bool saved = R.WDoc.Saved();
  if (ASaveFirst) {
    SaveWordDocument(R, AFileName);
    // The file now holds this very document in Word's format: the new document is made of its
    // content as it stands in memory instead of reading the file back and parsing it again, which
    // for a long report cost as much as the rest of a repeated block.
    R.WDoc = R.W.Documents().Reopen(R.WDoc);
    R.WDocWin = R.WDoc.Windows().Item(1);
  } else {
    R.WDoc.Close();
    R.ServicePreOpen(AFileName);
  }
  R.WDoc.SetSaved(saved);
  R.WDoc.Activate();
}

}  // namespace

void BackupDoc(ReportRun& R, const std::string& AFileName) { ReopenFrom(R, AFileName, true); }

void RestoreDoc(ReportRun& R, const std::string& AFileName) { ReopenFrom(R, AFileName, false); }

void MakeAsNewDoc(ReportRun& R) {
  word::Application& W = R.W;
  W.Selection().WholeStory();
  WaitForClipboardOpen(R);
  const std::string userText = W.ClipboardText();
  ScopeGuard restore([&] {
    try {
      WaitForClipboardOpen(R);
      W.EmptyClipboard();
      W.SetClipboardText(userText);
      R.WDoc.SetSaved(!R.Component.SavePrompt());
    } catch (const std::exception& e) {
      R.Component.ShowError(e.what());
    }
  });
  WaitForClipboardOpen(R);
  W.Selection().Copy();
  WaitForClipboardOpen(R);
  word::Document old = R.WDoc;
  R.WDoc = W.Documents().Add();
  try {
    W.Selection().Paste();
    old.Close();
    ClearRecent(R);
    R.WDocWin = R.WDoc.Windows().Item(1);
  } catch (const std::exception&) {
    // The copy failed: the new document goes and the component goes on with the old one, which
    // is still open, rather than with a closed one.
    try {
      R.WDoc.Close();
    } catch (const std::exception&) {
    }
    if (!IsDispatchDead(old)) R.WDoc = old;
  }
}

void DetachDocFromFile(ReportRun&) { throw Exception("Not implemented!"); }

namespace {

void RunSubReport(TKestrane& AReport, const std::string& AFileName, const std::string& AParams,
                  const word::Document* AImage) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(AFileName, ec)) return;
  TStringList params;
  params.SetCommaText(AParams);

  TKestrane sub;
  sub.SetEngine(AReport.GetEngine());
  sub.SetOnConfirm(AReport.OnConfirm());
  sub.SetOnException(AReport.OnException());
  sub.SetOnWarning(AReport.OnWarning());
  sub.SetMaxPicturePixels(AReport.MaxPicturePixels());
  sub.SetConditions(AReport.Conditions());
  sub.SetTagFormats(AReport.TagFormats());

  // Parameters given here replace the parent's lines of the same name.
  TStrings& values = sub.CustTagValues();
  values.Assign(AReport.CustTagValues());
  for (int i = 0; i < params.Count(); ++i) {
    const int existing = values.IndexOfName(params.Names(i));
    if (existing >= 0) values.Delete(existing);
  }
  for (int i = 0; i < params.Count(); ++i) values.Add(params[i]);
  sub.SetAutoTables(AReport.AutoTables());
  sub.SetDSList(AReport.DataSetList());
  sub.SetMarks(AReport.Marks());
  sub.SetSteps(AReport.Steps());
  sub.SetTableCaptionsBold(AReport.TableCaptionsBold());
  sub.SetTextTables(AReport.TextTables());
  // Repeated blocks run as sub-reports: their values are what the report declared them to be.
  sub.HtmlValues().Assign(AReport.HtmlValues());
  sub.MarkdownValues().Assign(AReport.MarkdownValues());
  sub.LinkFields().Assign(AReport.LinkFields());
  sub.MergeEqualFields().Assign(AReport.MergeEqualFields());
  sub.SetMergeData(AReport.MergeData());
  sub.SetKeepControls(AReport.KeepControls());
  sub.SetOnGetSQLValue(AReport.OnGetSQLValue());
  sub.SetOnGetTXTValue(AReport.OnGetTXTValue());
  sub.SetOnNeedSQL(AReport.OnNeedSQL());
  sub.SetOnTag(AReport.OnTag());
  // A caller that turned macros or totals off means it for every part of its report.
  sub.SetRunMacro(AReport.RunMacro());
  sub.SetExpandParams(AReport.ExpandParams());
  sub.SetUndoForHandlers(AReport.UndoForHandlers());
  sub.SetAggregation(AReport.Aggregation());
  // A block's sections keep their headers and footers in each record's copy: filled with that
  // record, by the sub-report, when the caller fills headers and footers at all.
  sub.SetNeedHeaderFooterProc(AReport.NeedHeaderFooterProc());
  sub.SetFilename(AFileName);
  if (AImage != nullptr) sub.Run().TemplateImage = *AImage;

  sub.OpenTemplate();
  ScopeGuard closeSub([&sub] { sub.CloseWord(); });
  ReportRun& R = AReport.Run();
  sub.Run().PartOfReport = R.EnumeratorsPending;
  sub.Run().MergeSequence = R.MergeSequence;
  sub.xParse();
  // A record of a merge to one document that its SKIPIF dropped leaves nothing.
  if (sub.Run().MergeRecordSkipped) return;

  // The finished sub-report goes in as the file its save would write, read from memory.
  R.WDoc.Activate();
  word::Selection selection = R.WDoc.Application().Selection();
  selection.InsertDocument(sub.Run().WDoc, R.CopiesEndSections);
  // The inserted text ends with its own paragraph mark; it goes, so that the text runs on into
  // what followed the insertion point.
  selection.MoveLeft(word::wdCharacter, 1, word::wdMove);
  selection.Delete(word::wdCharacter, 1);
}

}  // namespace

void InsertReport(TKestrane& AReport, const std::string& AFileName, const std::string& AParams) {
  RunSubReport(AReport, AFileName, AParams, nullptr);
}

void InsertReport(TKestrane& AReport, const std::string& AFileName, const std::string& AParams,
                  const word::Document& AImage) {
  RunSubReport(AReport, AFileName, AParams, &AImage);
}

}  // namespace kestrane
