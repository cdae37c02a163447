// The parse pipeline: open the template, cut the data pool out of it, ungroup shapes, run the
// enabled steps in their fixed order (custom tag values, datasets, tables, the data pool's
// queries, conditions, enumerators, OnTag), then settle the document: fields updated, undo
// history cleared, saved flag set. Word's quotes option and the window's panes are put back
// whatever happens. The work of each step is done by the constructs of src/template/; this file
// only orders them.
#include "core/report_run.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/kestrane.h"
#include "template/conditions.h"
#include "template/content_controls.h"
#include "template/custom_tags.h"
#include "template/data_pool.h"
#include "template/dataset_tables.h"
#include "template/enumerators.h"
#include "template/field_tags.h"
#include "template/merge_fields.h"
#include "template/repeated_blocks.h"
#include "output/document_output.h"

namespace kestrane {
namespace {

// Step rs20_DatasetList: each entry of DataSetList in turn (its blocks in the pool and the
// document, then its field tags in both), so that the constructs of a later entry see the tags of
// an earlier one already filled.
void ParseDatasetList(ReportRun& R) {
  const RunConfig& k = R.Config;
  const std::size_t count = k.Datasets.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Copied: the list may change while a block's sub-reports run.
    TDataSet* dataSet = k.Datasets[i].Dataset;
    const std::string name = k.Datasets[i].Name;
    const std::string prefix = k.Prefix + name + ".";
    ParseDsRepsInPool(R, dataSet, name, R.Temp_pool);
    ParseRepFor(R, dataSet, name);
    ParseDataset(R, dataSet, prefix, k.Postfix);
    ParseDSInPool(R, R.Temp_pool, dataSet, prefix, k.Postfix);
  }
}

// A merge to one document runs before the datasets' own constructs: every copy is a complete
// sub-report of its record.
void MergeDocument(ReportRun& R) {
  const std::string& name = R.Config.Merge;
  if (name.empty()) return;
  for (const RunDataset& d : R.Config.Datasets)
    if (d.Name == AnsiUpperCase(name) && d.Dataset) return MergeToOneDocument(R, *d.Dataset);
  throw Exception("The merge dataset " + name + " is not in the dataset list");
}

}  // namespace

void TKestrane::Parse() {
  OpenTemplate();
  xParse();
}

// There is no screen cursor to turn into an hourglass here: opening is all there is to do.
void TKestrane::PreParse() { OpenTemplate(); }

void TKestrane::xParse() {
  ReportRun& R = *FRun;
  word::Application& W = R.W;
  bool replaceQuotes = false;  // what is written back when even reading the option fails
  // Runs after the steps and after a failing step alike; a failure here must not hide the
  // step's own error, so during unwinding it is dropped.
  auto restore = [&] {
    R.EnumeratorsPending = false;
    W.Options().SetAutoFormatAsYouTypeReplaceQuotes(replaceQuotes);
    if (!IsDispatchDead(R.WDoc)) {
      R.WDoc.SetMarkValues(false);
      R.WDoc.SetSearchTemplateOnly(false);
      R.WDoc.SetUndoRecording(true);
    }
    RemovePanes(R);
  };
  try {
    // The constructs read the settings as they are now, not as the last parse found them.
    R.RefreshConfig();
    replaceQuotes = W.Options().AutoFormatAsYouTypeReplaceQuotes();
    W.SetMaxPicturePixels(FMaxPicturePixels);
    // Straight quotes written by the steps stay straight.
    W.Options().SetAutoFormatAsYouTypeReplaceQuotes(false);

    // Values are data: the steps look for their markers only in the template's own text, and
    // what they write (values, totals, cells, answers, messages) is marked as written, so that no
    // later step, and no sub-report of a repeated block, reads it as a construct. Custom values
    // stay template text where the caller composes them on purpose (ExpandParams).
    R.WDoc.SetSearchTemplateOnly(true);
    // Nothing reads the history of the steps but a handler of the application's (it is cleared
    // at the end): without one, the edits are not recorded at all.
    R.WDoc.SetUndoRecording(FUndoForHandlers && (FOnTag || FOnNeedSQL || FOnGetSQLValue || FOnGetTXTValue ||
                                                 FOnConfirm || FOnException || FOnWarning));
    R.EnumeratorsPending = FSteps.Contains(rs60_Numerators);
    R.ForgetHeaderFooterStories();
    R.Temp_pool = GetPoolText(R);
    if (R.NeedUngroupShapes) R.UngroupAllShapes();
    R.WDoc.SetMarkValues(true);

    if (FSteps.Contains(rs10_CustTagValues)) {
      R.WDoc.SetMarkValues(!FExpandParams);
      ParseCustTagValues(R);
      R.WDoc.SetMarkValues(true);
    }
    if (FSteps.Contains(rs20_DatasetList)) {
      MergeDocument(R);
      ParseRepeatingSections(R);
      ParseDatasetList(R);
      ParseMergeFields(R);
      ParseContentControls(R);
    }
    if (FSteps.Contains(rs30_FillTables)) FillTablesFromList(R);
    if (FSteps.Contains(rs40_DataPool)) ProcessPoolQueries(R);
    if (FSteps.Contains(rs50_Conditions)) ParseConditions(R);
    // A sub-report's markers are numbered with the whole report's, in their final order.
    if (FSteps.Contains(rs60_Numerators) && !R.PartOfReport) ParseEnumerators(R);
    R.EnumeratorsPending = false;
    if (FSteps.Contains(rs70_OnTag)) ParseFoundTags(R);

    R.WDoc.Content().Select();
    word::Selection selection = W.Selection();
    selection.WholeStory();
    selection.Fields().Update();
    selection.HomeKey(word::wdStory);
    R.WDoc.UndoClear();
    R.WDoc.SetSaved(!FSavePrompt);
  } catch (...) {
    try {
      restore();
    } catch (const std::exception&) {
    }
    throw;
  }
  restore();
}

}  // namespace kestrane
