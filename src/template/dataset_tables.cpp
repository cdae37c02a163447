// Dataset tables: the marker row goes, the row below it is read as one cell specification per
// cell, and the records are written from the last one up: the last record into the template row
// itself, each earlier one into a row inserted above (formatted like it), so that captions above
// the marker and totals below the template row keep their places. Also the entry points of the
// table step, which visit every DataSetList entry's dataset tables, automatic tables and text
// tables in turn.
//
// The table filled is the innermost one holding the marker, so that a marker in a nested table
// fills that nested table and not rows of the table around it.
#include <string>
#include <vector>

#include "template/dataset_tables.h"

#include "template/report_run.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "template/auto_tables.h"
#include "template/dataset_walk.h"
#include "template/pictures.h"
#include "template/text_tables.h"

namespace kestrane {
namespace {

constexpr std::size_t kMaxLiteralLength = 1000;  // characters, as Word counts them

// The first AMax characters (UTF-16 units) of a UTF-8 text, never cutting a character in two.
std::string LeadingCharacters(const std::string& text, std::size_t max) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t width = c >= 0xF0 ? 2 : 1;
    if (units + width > max) return text.substr(0, i);
    units += width;
  }
  return text;
}

// A template cell resolved once for the whole fill.
struct CellSpec {
  std::string name;
  std::string format;
  std::string upperFormat;
  TField* field = nullptr;  // nullptr: no field of that name (the cell shows the name)
};

// Writes one field cell, the selection covering the cell. A picture or memo is inserted in
// place of the cell's text; anything else is returned as the cell's text.
bool WriteInsertedCell(ReportRun& R, const CellSpec& spec, std::string& text) {
  TField* field = spec.field;
  if (field == nullptr) throw Exception("Field '" + spec.name + "' not found");
  word::Selection selection = R.W.Selection();
  auto insertPicture = [&] {
    selection.SetText("");
    InsertGraphicField(R, field);
  };
  auto insertMemo = [&] {
    selection.SetText("");
    InsertMemoField(R, field);
  };
  if (spec.format.empty()) {
    if (IsGraphicFieldSupposed(field)) return insertPicture(), true;
    if (field->DataType() == ftFmtMemo) return insertMemo(), true;
    text = field->DataType() == ftWideString ? field->AsWideString() : field->AsString();
    return false;
  }
  if (field->IsNull() && field->AsString().empty()) {
    text.clear();
    return false;
  }
  if (spec.upperFormat == "IMG") return insertPicture(), true;
  if (spec.upperFormat == "RTF") return insertMemo(), true;
  if (spec.upperFormat == "TXT") {
    text = field->AsString();
    return false;
  }
  text = FormatFloat(spec.format, field->AsFloat());
  return false;
}

// Whether a cell is always written as text (never a picture or a memo), so that rows can be
// made in bulk.
bool WrittenAsText(const CellSpec& spec) {
  if (spec.format == "*" || spec.field == nullptr) return true;
  if (spec.format.empty()) {
    // Whether a binary field holds a picture is told by each record's value.
    switch (spec.field->DataType()) {
      case ftGraphic: case ftBlob: case ftTypedBinary: case ftOraBlob: case ftFmtMemo:
        return false;
      default:
        return true;
    }
  }
  return spec.upperFormat != "IMG" && spec.upperFormat != "RTF";
}

// The text of a cell that WrittenAsText accepts, for the current record.
std::string CellText(ReportRun& R, const CellSpec& spec) {
  if (spec.format == "*") return spec.name;
  std::string text;
  try {
    WriteInsertedCell(R, spec, text);
  } catch (const std::exception&) {
    text = spec.name;  // a cell that cannot be filled shows what it asked for
  }
  return text;
}

// The innermost table holding the selection's start, and how deeply it is nested.
word::Table InnermostTable(word::Selection& selection, long& depth) {
  word::Tables tables = selection.Tables();
  depth = tables.Count();
  return tables.Item(depth);
}

}  // namespace

void SplitCellSpec(const std::string& AText, std::string& AName, std::string& AFormat) {
  const std::string text = Trim(AText);
  if (text.empty()) {
    AName.clear();
    AFormat = "*";
  } else if (text.size() > 1 && text[0] == '*') {
    AName = LeadingCharacters(text.substr(1), kMaxLiteralLength);
    AFormat = "*";
  } else if (std::size_t colon = text.find(':'); colon != std::string::npos) {
    AName = text.substr(0, colon);
    AFormat = text.substr(colon + 1);
  } else {
    AName = text;
    AFormat.clear();
  }
}

std::string TableMarker(const std::string& APrefix, const std::string& AName,
                        const std::string& APostfix) {
  return APrefix + "table:" + AName + APostfix;
}

bool ReadTableMarker(const std::string& ATagName, std::string& AName) {
  if (ATagName.size() <= 6 || AnsiUpperCase(ATagName.substr(0, 6)) != "TABLE:") return false;
  AName = ATagName.substr(6);
  return true;
}

void FillTablesFromList(ReportRun& R) {
  TKestraneDatasets& list = R.Component.DataSetList();
  const int count = list.Count();
  for (int i = 0; i < count; ++i) {
    TKestraneDSItem* entry = list.GetDsItem(i);
    ParseTablesForDataset(R, entry->Dataset(), entry->DSName());
    ParseTxtTablesForDataset2(R, entry->Dataset(), entry->DSName());
  }
}

void ParseTablesForDataset(ReportRun& R, TDataSet* ADataSet, const std::string& AName) {
  const TKestrane& k = R.Component;
  if (!k.Steps().Contains(rs30_FillTables)) return;
  const std::string marker = TableMarker(k.Marks().Prefix(), AName, k.Marks().Postfix());
  // The count is read afresh: a marker in a table's only row takes the table with it, and the
  // tables behind it move up one place.
  word::Tables tables = R.WDoc.Tables();
  for (long i = 1; i <= tables.Count();) {
    tables.Item(i).Select();
    if (!R.FindCurSelection(marker)) {
      ++i;
      continue;
    }
    const long before = tables.Count();
    ParseSelectedTable(R, ADataSet);
    if (tables.Count() >= before) ++i;
  }
  if (k.AutoTables()) ParseSimpleTablesForDataset(R, ADataSet, AName);
}

void ParseSelectedTable(ReportRun& R, TDataSet* ADataSet) {
  word::Selection selection = R.W.Selection();
  long depth = 0;
  const long tableStart = InnermostTable(selection, depth).Range().Start();
  selection.Cells().Delete(word::wdDeleteCellsEntireRow);
  selection.HomeKey(word::wdLine);
  if (selection.Information(word::wdWithInTable) == 0) return;
  // The marker row stood last in its table when the insertion point has left that table (for a
  // nested table, it may stand in the cell around it).
  long depthNow = 0;
  word::Table table = InnermostTable(selection, depthNow);
  if (depthNow != depth || table.Range().Start() != tableStart) return;
  const long r = selection.Information(word::wdStartOfRangeRowNumber);
  word::Row templateRow = table.Rows().Item(r);  // always row r, also after rows are inserted
  const long c = templateRow.Cells().Count();

  const bool open = ADataSet != nullptr && ADataSet->Active();
  const bool empty = !open || ADataSet->RecordCount() == 0;
  std::vector<CellSpec> specs(static_cast<std::size_t>(c));
  for (long j = 1; j <= c; ++j) {
    CellSpec& spec = specs[static_cast<std::size_t>(j - 1)];
    templateRow.Cells().Item(j).Select();
    SplitCellSpec(selection.Text(), spec.name, spec.format);
    spec.upperFormat = AnsiUpperCase(spec.format);
    if (empty) selection.SetText("");
  }
  if (!open) return;

  DatasetWalk walk(*ADataSet);
  // The fields stay the same while the records are walked: found once, not per cell and record.
  for (CellSpec& spec : specs)
    if (spec.format != "*") spec.field = ADataSet->FindField(spec.name);
  bool asText = true;
  for (const CellSpec& spec : specs) asText = asText && WrittenAsText(spec);
  if (asText) {
    // Every cell is text: the records' rows are made in one step, as the row-by-row fill below
    // would make them, the last record in the template row and the others above it.
    std::vector<std::string> texts;  // from the last record up
    ADataSet->Last();
    while (!ADataSet->Bof()) {
      for (const CellSpec& spec : specs) texts.push_back(CellText(R, spec));
      ADataSet->Prior();
    }
    const std::size_t cells = specs.size();
    const std::size_t records = texts.size() / cells;
    if (records == 0) return;
    std::vector<std::string> above;
    above.reserve(texts.size() - cells);
    for (std::size_t k = records - 1; k >= 1; --k)
      for (std::size_t j = 0; j < cells; ++j) above.push_back(std::move(texts[k * cells + j]));
    word::Rows rows = table.Rows();
    if (!above.empty()) rows.AddFilled(templateRow, above);
    word::Row last = rows.Item(r + static_cast<long>(records) - 1);
    for (long j = 1; j <= c; ++j) {
      last.Cells().Item(j).Select();
      selection.SetText(texts[static_cast<std::size_t>(j - 1)]);
    }
    rows.Item(r).Cells().Item(c).Select();
    return;
  }
  ADataSet->Last();
  while (!ADataSet->Bof()) {
    for (long j = 1; j <= c; ++j) {
      const CellSpec& spec = specs[static_cast<std::size_t>(j - 1)];
      templateRow.Cells().Item(j).Select();
      std::string text;
      if (spec.format == "*") {
        text = spec.name;
      } else {
        try {
          if (WriteInsertedCell(R, spec, text)) continue;
        } catch (const std::exception&) {
          text = spec.name;  // a cell that cannot be filled shows what it asked for
        }
      }
      selection.SetText(text);
    }
    ADataSet->Prior();
    if (!ADataSet->Bof()) selection.InsertRows(1);
  }
}

}  // namespace kestrane
