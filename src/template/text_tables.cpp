// Text tables: the marker row goes; the row below it, with its text, tags and formatting, is
// copied once per further record above an empty spacer row (which then goes), and the copies are
// filled from the top, first record first, each tag replaced within its own row only. Only the
// fields whose tags occur in the template row are looked for.
//
// A marker is taken in the innermost table holding it. After a table is filled the search goes on
// after it, so a value holding the marker stays text; a marker outside every table is passed over.
#include <memory>
#include <string>
#include <vector>

#include "template/text_tables.h"

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/strings.h"
#include "kestrane/host/sysutils.h"
#include "template/dataset_walk.h"
#include "template/field_tags.h"
#include "template/pictures.h"
#include "template/rich_values.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

// Fills every marker from the selection on in the current region.
void FillTxtTablesFromSelection(RunContext& R, TDataSet* ADataSet, const std::string& marker,
                                const std::string& name) {
  word::Selection selection = R.W.Selection();
  while (R.FindCurSelection(marker)) {
    word::Tables tables = selection.Tables();
    const long depth = tables.Count();
    if (depth == 0) continue;  // the next search starts after this hit
    word::Table table = tables.Item(depth);
    if (!ParseSelectedTxtTable2(R, table, ADataSet, name)) continue;
    const long after = table.Range().End();
    selection.SetRange(after, after);
  }
}

}  // namespace

std::string TxtTableMarker(const std::string& APrefix, const std::string& AName,
                           const std::string& APostfix) {
  return APrefix + "txttable:" + AName + APostfix;
}

bool ReadTxtTableMarker(const std::string& ATagName, std::string& AName) {
  if (ATagName.size() <= 9 || AnsiUpperCase(ATagName.substr(0, 9)) != "TXTTABLE:") return false;
  AName = ATagName.substr(9);
  return true;
}

void ParseTxtTablesForDataset2(RunContext& R, TDataSet* ADataSet, const std::string& AName) {
  const RunConfig& k = R.Config;
  if (!k.TextTables || ADataSet == nullptr || !ADataSet->Active()) return;
  const std::string marker = TxtTableMarker(k.Prefix, AName, k.Postfix);
  word::Shapes shapes = R.WDoc.Shapes();
  const long n = shapes.Count();
  for (long i = 1; i <= n; ++i)
    if (R.SelectShape(shapes.Item(i))) FillTxtTablesFromSelection(R, ADataSet, marker, AName);
  R.WDoc.Content().Select();
  FillTxtTablesFromSelection(R, ADataSet, marker, AName);
}

bool ParseSelectedTxtTable2(RunContext& R, word::Table ATable, TDataSet* ADataSet, const std::string& AName) {
  const RunConfig& marks = R.Config;
  word::Selection selection = R.W.Selection();
  const long depth = ATable.NestingLevel();
  const long tableStart = ATable.Range().Start();
  selection.Cells().Delete(word::wdDeleteCellsEntireRow);
  selection.HomeKey(word::wdLine);
  if (selection.Information(word::wdWithInTable) == 0) return false;
  // The marker row stood last when the insertion point has left its table (into a cell of the
  // table around it, for a nested one).
  if (selection.Tables().Count() != depth || ATable.Range().Start() != tableStart) return false;
  const long r = selection.Information(word::wdStartOfRangeRowNumber);
  word::Rows rows = ATable.Rows();
  word::Row templateRow = rows.Item(r);
  const long c = templateRow.Cells().Count();

  const bool open = ADataSet != nullptr && ADataSet->Active();
  const bool empty = !open || ADataSet->RecordCount() == 0;
  std::string rowText;
  std::vector<std::string> cellTexts;  // upper case, for finding a merged field's column
  for (long j = 1; j <= c; ++j) {
    templateRow.Cells().Item(j).Select();
    if (empty) selection.SetText("");
    rowText += " " + selection.Text();
    cellTexts.push_back(AnsiUpperCase(selection.Text()));
  }
  if (!open) return true;

  DatasetWalk walk(*ADataSet);
  ADataSet->First();
  ADataSet->Next();
  rows.Add(templateRow);  // a spacer at r; the template row moves to r + 1
  {
    const word::Range content = rows.Item(r + 1).Range().FormattedText();
    long k = 0;
    for (; !ADataSet->Eof(); ++k, ADataSet->Next()) {
      rows.Item(r + k).Select();
      selection.SetFormattedText(content);
    }
    rows.Item(r + k).Delete();
  }

  TStringList names;
  GetFieldList(ADataSet, names);
  const std::unique_ptr<TStringList> fields =
      AjustFieldList(names, rowText, marks.Prefix, marks.Postfix);
  // Declared fields: their kinds, link fields and merged columns, found once.
  const RunConfig& component = R.Config;
  const bool rich = !AName.empty() && HasRichFields(component, AName);
  struct Declared {
    ValueKind kind = ValueKind::Plain;
    TField* url = nullptr;
    long column = 0;  // merged: the template row's cell holding the tag
    std::vector<std::string> values;
  };
  std::vector<Declared> declared(static_cast<std::size_t>(fields->Count()));
  for (int i = 0; i < fields->Count() && rich; ++i) {
    Declared& d = declared[static_cast<std::size_t>(i)];
    const std::string field = ADataSet->FieldByName(fields->Get(i))->FieldName();
    d.kind = FieldValueKind(component, AName, field);
    const std::string urlField = LinkUrlField(component, AName, field);
    if (!urlField.empty() && (d.url = ADataSet->FindField(urlField)) == nullptr)
      throw Exception("--link: no field " + urlField + " in " + AName);
    if (MergesEqual(component, AName, field)) {
      const std::string tag = AnsiUpperCase(marks.Prefix + field + marks.Postfix);
      for (long j = 1; j <= c && d.column == 0; ++j)
        if (cellTexts[static_cast<std::size_t>(j - 1)].find(tag) != std::string::npos) d.column = j;
    }
  }
  // The current record's values into a region: the record's row, or a text box or note of it
  // (each row has its own copies of the band's text boxes and notes).
  auto fill = [&](const RunContext::TRangeSource& region) {
    region().Select();
    for (int i = 0; i < fields->Count(); ++i) {
      TField* field = ADataSet->FieldByName(fields->Get(i));
      const std::string tag = marks.Prefix + field->FieldName() + marks.Postfix;
      const Declared& d = declared[static_cast<std::size_t>(i)];
      const std::string url = d.url ? d.url->AsString(R.Config.Formats) : "";
      if (d.kind != ValueKind::Plain || !url.empty()) {
        const std::string value = GetFieldValue(R, field, false);
        region().Select();
        while (R.FindCurSelection(tag)) {
          word::Range written = selection.Range();
          PutValue(written, value, d.kind, url);
          // On after what was written: a value holding the tag is not filled again.
          selection.SetRange(written.End(), region().End());
        }
        continue;
      }
      if (IsGraphicFieldSupposed(field))
        ParseCurSelectionGraphicField(R, region, tag, field);
      else
        R.ReplaceCurSelection(region, tag, GetFieldValue(R, field, false), field->DataType() == ftWideString);
    }
  };
  ADataSet->First();
  for (long k = 0; !ADataSet->Eof(); ++k, ADataSet->Next()) {
    word::Row row = rows.Item(r + k);
    for (int i = 0; i < fields->Count(); ++i) {
      Declared& d = declared[static_cast<std::size_t>(i)];
      if (d.column > 0) d.values.push_back(GetFieldValue(R, ADataSet->FieldByName(fields->Get(i)), false));
    }
    // The row's text boxes and notes first: a value written into the row may take an anchor or
    // a reference with it.
    for (const RunContext::TRangeSource& region : R.RegionsOf(row.Range())) fill(region);
    fill([&row] { return row.Range(); });
  }
  for (const Declared& d : declared)
    if (d.column > 0) MergeEqualCells(ATable, r, d.column, d.values);
  return true;
}

void ParseTxtTablesForDataset(RunContext&, TDataSet*, const std::string&) {
  throw Exception("Obsolete method Call");
}

void ParseSelectedTxtTable(RunContext&, long, TDataSet*) { throw Exception("Obsolete method Call"); }

}  // namespace kestrane
