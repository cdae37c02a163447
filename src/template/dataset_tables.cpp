// Dataset tables: the marker row goes, the row below it is read as one cell specification per
// cell, and the records are written from the last one up: the last record into the template row
// itself, each earlier one into a row inserted above (formatted like it), so that captions above
// the marker and totals below the template row keep their places. Also the entry points of the
// table step, which visit every DataSetList entry's dataset tables, automatic tables and text
// tables in turn.
//
// The table filled is the innermost one holding the marker, so that a marker in a nested table
// fills that nested table and not rows of the table around it.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "template/dataset_tables.h"

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "template/auto_tables.h"
#include "kestrane/util/text.h"
#include "template/dataset_walk.h"
#include "template/field_tags.h"
#include "template/pictures.h"
#include "template/rich_values.h"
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
  // Declared: written as formatted content, as a link to this field's URL, merged when equal.
  ValueKind kind = ValueKind::Plain;
  TField* url = nullptr;
  bool merge = false;
  std::string raw;  // the cell's text as read (trimmed)

  bool Declared() const { return kind != ValueKind::Plain || url != nullptr || merge; }
};

// What the declarations make of a field cell: its kind, link and merging.
void Declare(const RunConfig& k, const std::string& dataset, CellSpec& spec, TDataSet& ds) {
  if (spec.field == nullptr || dataset.empty() || (!spec.format.empty() && spec.upperFormat != "TXT")) return;
  const std::string name = spec.field->FieldName();
  spec.kind = FieldValueKind(k, dataset, name);
  const std::string urlField = LinkUrlField(k, dataset, name);
  if (!urlField.empty() && (spec.url = ds.FindField(urlField)) == nullptr)
    throw Exception("--link: no field " + urlField + " in " + dataset);
  spec.merge = MergesEqual(k, dataset, name);
}

// The declared cells of the rows [firstRow, firstRow + records): formatted values and links put
// in place of their text, then equal values merged. values[j] holds column j's texts top down,
// urls[j] the URLs of a link column.
void FinishDeclaredCells(word::Table table, long firstRow, const std::vector<CellSpec>& specs,
                         const std::vector<std::vector<std::string>>& values,
                         const std::vector<std::vector<std::string>>& urls) {
  std::size_t rows = 0;
  for (const auto& column : values) rows = std::max(rows, column.size());
  for (std::size_t j = 0; j < specs.size(); ++j) {
    const CellSpec& spec = specs[j];
    // A column that held pictures for some records is left as it was written.
    if (!spec.Declared() || values[j].size() != rows) continue;
    if (spec.kind == ValueKind::Plain && spec.url == nullptr) continue;
    const long column = static_cast<long>(j) + 1;
    for (std::size_t i = 0; i < values[j].size(); ++i) {
      // A cell merged away is emptied anyway.
      if (spec.merge && i > 0 && values[j][i] == values[j][i - 1]) continue;
      word::Range text = table.Cell(firstRow + static_cast<long>(i), column).Range();
      text.SetEnd(text.End() - 1);  // the cell's mark stays
      PutValue(text, values[j][i], spec.kind, spec.url ? urls[j][i] : "");
    }
  }
  for (std::size_t j = 0; j < specs.size(); ++j)
    if (specs[j].merge && values[j].size() == rows) MergeEqualCells(table, firstRow, static_cast<long>(j) + 1, values[j]);
}

// Writes one field cell, the selection covering the cell. A picture or memo is inserted in
// place of the cell's text; anything else is returned as the cell's text.
bool WriteInsertedCell(RunContext& R, const CellSpec& spec, std::string& text) {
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
    text = field->AsString(R.Config.Formats);
    return false;
  }
  if (field->IsNull() && field->AsString(R.Config.Formats).empty()) {
    text.clear();
    return false;
  }
  if (spec.upperFormat == "IMG") return insertPicture(), true;
  if (spec.upperFormat == "RTF") return insertMemo(), true;
  if (spec.upperFormat == "TXT") {
    text = field->AsString(R.Config.Formats);
    return false;
  }
  // A date taken as a number would show its serial inside the picture's literal letters.
  text = FormatFieldValue(*field, spec.format, R.Config.Formats);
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
std::string CellText(RunContext& R, const CellSpec& spec) {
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

// Whether a row holds what each record's row must have a copy of: floating shapes, notes or
// comments, each with its own text.
bool HoldsCopiedStories(const word::Range& row) {
  return row.ShapeRange().Count() > 0 || row.Footnotes().Count() > 0 || row.Endnotes().Count() > 0 ||
         row.Comments().Count() > 0;
}

// A template row holding floating shapes (text boxes, pictures), notes or comments: every record's
// row is a copy of it, shapes, notes and comments included (with ids of their own), made before
// any cell is written; then, top down, each cell's specification text is replaced by its record's
// value (what else the cell holds stays) and the tags of the row's text boxes, notes and comments,
// <#FIELD> as in a text table's band, are filled from the record. keep, when given, is told each
// cell's text.
void FillRowsWithShapes(RunContext& R, TDataSet& ADataSet, word::Table table, long r,
                        const std::vector<CellSpec>& specs,
                        const std::function<void(std::size_t, const std::string&)>& keep) {
  word::Selection selection = R.W.Selection();
  long records = 0;
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) ++records;
  word::Rows rows = table.Rows();
  {
    const word::Range band = rows.Item(r).Range().FormattedText();
    for (long n = 1; n < records; ++n) {
      rows.Item(r).Select();
      selection.SetFormattedText(band);
    }
  }
  const RunConfig& marks = R.Config;
  ADataSet.First();
  for (long k = 0; !ADataSet.Eof(); ++k, ADataSet.Next()) {
    word::Row row = rows.Item(r + k);
    for (std::size_t j = 0; j < specs.size(); ++j) {
      const CellSpec& spec = specs[j];
      word::Cell cell = row.Cells().Item(static_cast<long>(j) + 1);
      std::string text;
      if (spec.format == "*") {
        text = spec.name;
      } else {
        cell.Select();
        try {
          if (WriteInsertedCell(R, spec, text)) continue;
        } catch (const std::exception&) {
          text = spec.name;
        }
      }
      if (keep) keep(j, text);
      word::Range at = cell.Range();
      if (spec.raw.empty()) continue;
      if (at.Find().Execute(DoubleEvery(spec.raw, '^'), true, false, false, false, false, true, word::wdFindStop,
                            false, "", word::wdReplaceNone)) {
        at.SetText(text);
      } else {
        cell.Select();
        selection.SetText(text);
      }
    }
    for (const RunContext::TRangeSource& region : R.RegionsOf(row.Range()))
      for (int i = 0; i < ADataSet.FieldCount(); ++i) {
        TField* field = ADataSet.Fields(i);
        R.ReplaceCurSelection(region, marks.Prefix + field->FieldName() + marks.Postfix,
                              GetFieldValue(R, field, false), field->DataType() == ftWideString);
      }
  }
  rows.Item(r).Cells().Item(static_cast<long>(specs.size())).Select();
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

void FillTablesFromList(RunContext& R) {
  const std::vector<RunDataset>& list = R.Config.Datasets;
  const std::size_t count = list.size();
  // Whether any text table is there, looked for once before the tables grow: no step writes a
  // marker (values are data), and a search after each filled table would read every row again.
  const bool textTables = R.Config.TextTables && R.FindWholeDoc(R.Config.Prefix + "txttable:", true, false);
  for (std::size_t i = 0; i < count; ++i) {
    const RunDataset entry = list[i];
    ParseTablesForDataset(R, entry.Dataset, entry.Name);
    if (textTables) ParseTxtTablesForDataset2(R, entry.Dataset, entry.Name);
  }
}

void ParseTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName) {
  const RunConfig& k = R.Config;
  if (!k.FillTables) return;
  const std::string marker = TableMarker(k.Prefix, AName, k.Postfix);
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
    ParseSelectedTable(R, ADataSet, AName);
    if (tables.Count() >= before) ++i;
  }
  if (k.AutoTables) ParseSimpleTablesForDataset(R, ADataSet, AName);
}

void ParseSelectedTable(RunContext& R, TDataSet* ADataSet, const std::string& AName) {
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
    // A note reference's character is no part of the cell's field name and format: the note
    // stays beside them.
    std::string text = selection.Text();
    std::erase(text, '\x02');
    spec.raw = Trim(text);
    SplitCellSpec(spec.raw, spec.name, spec.format);
    spec.upperFormat = AnsiUpperCase(spec.format);
    if (empty) selection.SetText("");
  }
  if (!open) return;
  // Without records the one pass below is over no record at all: literal cells get their text
  // back and field cells stay empty, also those naming a field the source cannot tell without a
  // record (JSON's `[]` names none), which would otherwise show their names.

  DatasetWalk walk(*ADataSet);
  // The fields stay the same while the records are walked: found once, not per cell and record.
  for (CellSpec& spec : specs)
    if (spec.format != "*") spec.field = ADataSet->FindField(spec.name);
  bool declared = false;
  if (HasRichFields(R.Config, AName)) {
    for (CellSpec& spec : specs) {
      Declare(R.Config, AName, spec, *ADataSet);
      declared = declared || spec.Declared();
    }
  }
  // Declared columns' texts (and link URLs), top down, for the finishing pass.
  std::vector<std::vector<std::string>> values(specs.size()), urls(specs.size());
  auto keep = [&](std::size_t j, const std::string& text) {
    if (!specs[j].Declared()) return;
    values[j].push_back(text);
    if (specs[j].url) urls[j].push_back(specs[j].url->AsString(R.Config.Formats));
  };
  auto topDown = [&] {
    for (auto* columns : {&values, &urls})
      for (auto& column : *columns) std::reverse(column.begin(), column.end());
  };
  if (!empty && HoldsCopiedStories(templateRow.Range())) {
    FillRowsWithShapes(R, *ADataSet, table, r, specs, declared ? keep : std::function<void(std::size_t, const std::string&)>());
    if (declared) FinishDeclaredCells(table, r, specs, values, urls);
    return;
  }
  bool asText = true;
  for (const CellSpec& spec : specs) asText = asText && WrittenAsText(spec);
  if (asText) {
    // Every cell is text: the records' rows are made in one step, as the row-by-row fill below
    // would make them, the last record in the template row and the others above it.
    std::vector<std::string> texts;  // from the last record up
    ADataSet->Last();
    while (!ADataSet->Bof()) {
      for (std::size_t j = 0; j < specs.size(); ++j) {
        texts.push_back(empty && specs[j].format != "*" ? std::string() : CellText(R, specs[j]));
        if (!declared) continue;
        keep(j, texts.back());
        // A value the finishing pass writes over is written as one character for now: enough
        // to carry the template cell's formatting there.
        if (specs[j].kind != ValueKind::Plain || specs[j].url) texts.back() = " ";
      }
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
    if (declared) {
      topDown();
      FinishDeclaredCells(table, r, specs, values, urls);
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
      } else if (!empty) {
        try {
          if (WriteInsertedCell(R, spec, text)) continue;
        } catch (const std::exception&) {
          text = spec.name;  // a cell that cannot be filled shows what it asked for
        }
      }
      selection.SetText(text);
      if (declared) keep(static_cast<std::size_t>(j - 1), text);
    }
    ADataSet->Prior();
    if (!ADataSet->Bof()) selection.InsertRows(1);
  }
  if (declared) {
    topDown();
    FinishDeclaredCells(table, r, specs, values, urls);
  }
}

}  // namespace kestrane
