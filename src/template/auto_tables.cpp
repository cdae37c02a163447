// Automatic tables: the marker's text goes and a new table takes its place, as wide as Word makes
// a new table there, its columns sharing that width in proportion to the fields' display widths.
// The table is typed cell by cell: captions (bold when TableCaptionsBold), then the records in
// dataset order, moving to the next cell appending each new row.
//
// After a table is built the search goes on after it, so that a value holding the marker is left
// as text instead of making tables without end.
#include <cmath>
#include <string>

#include "template/auto_tables.h"

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "template/dataset_tables.h"
#include "template/dataset_walk.h"

namespace kestrane {
namespace {

// Currency with thousands separators and two decimals; everything else as its text.
std::string ValueCell(const TField& field, const TFormatSettings& formats) {
  if (field.DataType() == ftCurrency) return FormatFloat("##,#0.00", field.AsFloat(formats), formats);
  return field.AsString(formats);
}

// Sizes the columns and types the captions and records; the selection stands in the first cell.
void FillSingleTable(RunContext& R, word::Table& table, TDataSet& ds, bool withCaptions) {
  const bool bold = R.Config.TableCaptionsBold;
  const int fieldCount = ds.FieldCount();
  word::Selection selection = R.W.Selection();
  long total = 0;
  for (int i = 0; i < fieldCount; ++i) total += ds.Fields(i)->DisplayWidth();
  if (total == 0) throw Exception("Division by zero");
  const long tableWidth = std::lround(table.Columns().Width() * fieldCount);
  const double ratio = static_cast<double>(tableWidth) / static_cast<double>(total);
  for (int i = 1; i <= fieldCount; ++i) {
    // Halves go to the even neighbour, as the host library rounds.
    const double width = std::nearbyint(ds.Fields(i - 1)->DisplayWidth() * ratio);
    table.Columns().Item(i).SetWidth(width, word::wdAdjustNone);
  }
  if (withCaptions) {
    for (int i = 0; i < fieldCount; ++i) {
      if (bold) selection.Font().SetBold(true);
      selection.TypeText(ds.Fields(i)->DisplayLabel());
      selection.MoveRight(word::wdCell, 1, word::wdMove);
    }
  }
  ds.First();
  while (!ds.Eof()) {
    for (int i = 0; i < fieldCount; ++i) {
      if (bold) selection.Font().SetBold(false);
      selection.TypeText(ValueCell(*ds.Fields(i), R.Config.Formats));
      if (i + 1 < fieldCount) selection.MoveRight(word::wdCell, 1, word::wdMove);
    }
    ds.Next();
    if (!ds.Eof()) selection.MoveRight(word::wdCell, 1, word::wdMove);
  }
}

}  // namespace

void ParseSimpleTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName) {
  if (ADataSet == nullptr) return;
  word::Shapes shapes = R.WDoc.Shapes();
  const long n = shapes.Count();
  for (long k = 1; k <= n; ++k)
    if (R.SelectShape(shapes.Item(k))) xParseSimpleTablesForDataset(R, ADataSet, AName);
  R.WDoc.Content().Select();
  xParseSimpleTablesForDataset(R, ADataSet, AName);
}

void xParseSimpleTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName) {
  const RunConfig& marks = R.Config;
  const std::string marker = TableMarker(marks.Prefix, AName, marks.Postfix);
  word::Selection selection = R.W.Selection();
  while (R.SearchMarker(marker)) {
    selection.SetText("");
    word::Table table = PasteSingleTable(R, ADataSet, true);
    if (table.IsDead()) continue;
    const long after = table.Range().End();
    selection.SetRange(after, after);
  }
}

word::Table PasteSingleTable(RunContext& R, TDataSet* ADataSet, bool AWithCaptions) {
  if (ADataSet == nullptr || !ADataSet->Active() || ADataSet->RecordCount() == 0) return {};
  DatasetWalk walk(*ADataSet);
  // A table that cannot be made, sized or filled keeps what it has so far; the search goes on.
  word::Table table;
  try {
    table = R.WDoc.Tables().Add(R.W.Selection().Range(), 1, ADataSet->FieldCount());
    FillSingleTable(R, table, *ADataSet, AWithCaptions);
  } catch (const std::exception&) {
  }
  return table;
}

}  // namespace kestrane
