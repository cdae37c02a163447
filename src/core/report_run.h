// The run of one report component between OpenTemplate and the next report: the constructs'
// RunContext, filled from the component, and the component's side of what they ask for
// (RunServices): its events, its sub-reports, saving its document, its engine's service
// instance. Besides, what only the component's own members use: whether a document is open or
// shown, the temporary copy of the template, the image a sub-report starts from, and the Word
// instances that open it (word_instances.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"
#include "template/run_context.h"

namespace kestrane {

class ReportRun : public RunServices, public RunContext {
 public:
  explicit ReportRun(TKestrane& AComponent)
      : RunContext(static_cast<RunServices&>(*this)), Component(AComponent) {}

  // The run of a component, its Config refreshed from the component's current settings: what a
  // caller that runs constructs outside a parse uses. The component's own sources, which run
  // inside one, use TKestrane::Run and keep the Config the parse began with.
  static ReportRun& Of(TKestrane& AComponent);

  // Copies the component's settings into Config (a parse does at its start).
  void RefreshConfig();

  TKestrane& Component;  // settings, events, and the Sender of every event

  bool Doc_Visible = false;  // the document was shown (ShowWord)
  bool Doc_created = false;  // a document is open
  std::string tmpFile;       // temporary copy of the template
  std::string DummyS;        // where written Version values go; never read
  bool NeedUngroupShapes = true;  // grouped shapes are ungrouped before the steps run
  // This run is a sub-report whose text goes into a report still being parsed (a repeated
  // block's record): what must be done over the finished document, such as numbering the
  // enumerators in their final order, is left to the report it goes into.
  bool PartOfReport = false;
  // Set while a parse has yet to number its enumerators: a sub-report made meanwhile leaves its
  // markers to this report.
  bool EnumeratorsPending = false;
  // When set, OpenTemplate starts from a copy of this document instead of reading the file:
  // a repeated block's cut, whose values must stay values in its sub-reports.
  word::Document TemplateImage;

  // ---- Word instances and the temporary copy (word_instances.cpp) ----
  // CloseWord, then forgets the current document: a shown one stays open in Word.
  void Reset();
  // Hands the temporary copy of the template, if any, to the background deletion.
  void DeleteTmpFile();
  // Opens AFileName first in the service instance, then as the report document in W.
  void ServicePreOpen(const std::string& AFileName);
  // A new Word with a new document based on AFileName; a Word whose start fails is quit.
  void StartWord(const std::string& AFileName);
  // StartWord for a template whose bytes were opened before and kept in memory: the report
  // document is a copy of what was opened then. False, with nothing started, when none is kept.
  bool StartWordFromImage(const std::string& bytes);
  // StartWord with a copy of a document open elsewhere (TemplateImage).
  void StartWordFromDocument(const word::Document& AImage);

  // ---- RunServices (report_run.cpp) ----
  const RunTagEvent& OnTag() const override { return Component.OnTag(); }
  const RunSqlEvent& OnNeedSQL() const override { return Component.OnNeedSQL(); }
  const RunFieldEvent& OnGetSQLValue() const override { return Component.OnGetSQLValue(); }
  const RunFieldEvent& OnGetTXTValue() const override { return Component.OnGetTXTValue(); }
  TObject* EventSender() override { return &Component; }
  void InsertReport(const std::string& AFileName, const word::Document& AImage) override;
  void SaveDoc(const std::string& AFileName) override { Component.SaveDoc(AFileName); }
  void BackupDoc(const std::string& AFileName) override;
  word::Application ServiceWord() override;
  void ReleaseServiceWordUnlessKept() override;
  void HandleError(const std::string& AMsg) override;
  void Warn(const std::string& AMessage) override;
  void ListDataset(TDataSet* ADataset, const std::string& AName) override;
  void UnlistDatasets(std::size_t ACount) override;

 private:
  void RefreshDatasets();
};

}  // namespace kestrane
