// The parse pipeline: open the template, cut the data pool out of it, ungroup shapes, run the
// enabled steps in their fixed order (custom tag values, datasets, tables, the data pool's
// queries, conditions, enumerators, OnTag), then settle the document: fields updated, undo
// history cleared, saved flag set. Word's quotes option and the window's panes are put back
// whatever happens.
#include "kestrane/core/kestrane.h"

namespace kestrane {

void TKestrane::Parse() {
  OpenTemplate();
  xParse();
}

// There is no screen cursor to turn into an hourglass here: opening is all there is to do.
void TKestrane::PreParse() { OpenTemplate(); }

void TKestrane::xParse() {
  bool replaceQuotes = false;  // what is written back when even reading the option fails
  // Runs after the steps and after a failing step alike; a failure here must not hide the
  // step's own error, so during unwinding it is dropped.
  auto restore = [&] {
    W.Options().SetAutoFormatAsYouTypeReplaceQuotes(replaceQuotes);
    RemovePanes();
  };
  try {
    replaceQuotes = W.Options().AutoFormatAsYouTypeReplaceQuotes();
    // Straight quotes written by the steps stay straight.
    W.Options().SetAutoFormatAsYouTypeReplaceQuotes(false);

    HeaderFooterDoc = word::Document();  // sections are read afresh for each parse
    Temp_pool = GetPoolText();
    if (NeedUngroupShapes) UngroupAllShapes();

    if (FSteps.Contains(rs10_CustTagValues)) ParseCustTagValues();
    if (FSteps.Contains(rs20_DatasetList)) ParseDatasetStep();
    if (FSteps.Contains(rs30_FillTables)) ParseFillTablesStep();
    if (FSteps.Contains(rs40_DataPool)) ParseDataPoolStep();
    if (FSteps.Contains(rs50_Conditions)) ParseConditions();
    if (FSteps.Contains(rs60_Numerators)) ParseEnumerators();
    if (FSteps.Contains(rs70_OnTag)) ParseFoundTags();

    WDoc.Content().Select();
    word::Selection selection = W.Selection();
    selection.WholeStory();
    selection.Fields().Update();
    selection.HomeKey(word::wdStory);
    WDoc.UndoClear();
    WDoc.SetSaved(!FSavePrompt);
  } catch (...) {
    try {
      restore();
    } catch (const std::exception&) {
    }
    throw;
  }
  restore();
}

// Field tags and repeated blocks of every DataSetList entry: their processors come later.
void TKestrane::ParseDatasetStep() {}

// Dataset tables, automatic tables and text tables: their processors come later.
void TKestrane::ParseFillTablesStep() {}

// The queries of the data pool: their processors come later.
void TKestrane::ParseDataPoolStep() {}

std::string TKestrane::GetPoolText() {
  std::string result;
  if (!ScanFor("<DataPool>")) return result;
  GetSelectedText(result, "<DataPool>", "</DataPool>");
  // The line the block stood on goes too (with its paragraph mark when nothing else was on it).
  word::Selection selection = W.Selection();
  selection.HomeKey(word::wdLine);
  selection.EndKey(word::wdLine, word::wdExtend);
  selection.Delete(word::wdCharacter, 1);
  return result;
}

}  // namespace kestrane
