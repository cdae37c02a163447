// `kestrane data SOURCE`: opens a data source (KIND:LOCATION[#QUERY], see datasource.h) and
// prints its fields with their types, then its records as a text table. Long values are cut to
// --width characters and the table to --limit records (no more are read); line breaks and tabs show as spaces,
// blobs by their size, NULL as (null). A CSV line longer than --max-line (64 MiB) is an error.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/report_options.h"
#include "kestrane/data/datasource.h"

namespace kestrane::cli {

namespace {

// Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte "é"
// counts as one.
std::size_t Columns(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `width` characters, with "..." when cut.
std::string Cut(const std::string& s, std::size_t width) {
  if (Columns(s) <= width) return s;
  // The dots are part of the width: at 10, 7 characters and "..." remain. The loop stops at the
  // first byte of the next character, so none is cut in the middle.
  std::size_t keep = width > 3 ? width - 3 : width, seen = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == keep) break;
  }
  return s.substr(0, i) + (width > 3 ? "..." : "");
}

// Null is asked first, and a blob shows only its size. Line breaks and tabs become spaces before
// the cut, which keeps each record on one line of the table.
std::string CellText(const TField& field, std::size_t width) {
  if (field.IsNull()) return "(null)";
  if (field.DataType() == ftBlob || field.DataType() == ftGraphic || field.DataType() == ftTypedBinary)
    return "(" + std::to_string(field.BlobSize()) + " bytes)";
  std::string text = field.AsString();
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return Cut(text, width);
}

// Number types line up on the right; anything not listed, dates included, stays on the left.
bool RightAligned(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftFloat:
    case ftCurrency: case ftBCD: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

void Print(TDataSet& ds, std::size_t width, std::size_t limit, std::ostream& out) {
  const int fields = ds.FieldCount();
  std::size_t nameWidth = 4;
  for (int i = 0; i < fields; ++i) nameWidth = std::max(nameWidth, Columns(ds.Fields(i)->FieldName()));
  out << "Fields:\n";
  for (int i = 0; i < fields; ++i) {
    const TField* f = ds.Fields(i);
    out << "  " << f->FieldName() << std::string(nameWidth - Columns(f->FieldName()) + 2, ' ')
        << FieldTypeName(f->DataType());
    if (f->Size() > 0) out << "(" << f->Size() << ")";
    out << "\n";
  }

  // The rows are kept in memory because the column widths depend on all of them, and must be known
  // before the first line goes out.
  std::vector<std::vector<std::string>> rows;
  // Next also runs after the last row kept, so Eof below tells an exact fit from a cut: 10 records
  // with a limit of 10 print "Records: 10".
  for (ds.First(); !ds.Eof() && rows.size() < limit; ds.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < fields; ++i) row.push_back(CellText(*ds.Fields(i), width));
    rows.push_back(std::move(row));
  }
  // Nothing past the first record not shown is read: a query without end stops there too.
  if (ds.Eof()) {
    out << "Records: " << rows.size() << "\n";
  } else if (const std::int64_t known = ds.KnownRecordCount(); known >= 0) {
    // The full count is printed only when the dataset can tell it; a negative value leads to the
    // "more than" wording.
    out << "Records: " << known << " (the first " << rows.size() << " shown)\n";
  } else {
    out << "Records: more than " << rows.size() << " (the first " << rows.size() << " shown)\n";
  }
  if (fields == 0) return;
  std::vector<std::size_t> widths(fields);
  for (int i = 0; i < fields; ++i) {
    // Each width is the largest among the name and its cells, so the padding subtraction in line
    // cannot go below zero.
    widths[i] = Columns(ds.Fields(i)->FieldName());
    for (const auto& row : rows) widths[i] = std::max(widths[i], Columns(row[i]));
  }
  // The 2 extra dashes cover the space on either side of a cell.
  auto rule = [&] {
    for (int i = 0; i < fields; ++i) out << "+" << std::string(widths[i] + 2, '-');
    out << "+\n";
  };
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    for (int i = 0; i < fields; ++i) {
      const std::string pad(widths[i] - Columns(cells[i]), ' ');
      // Headers stay on the left even above number columns.
      const bool right = !header && RightAligned(ds.Fields(i)->DataType());
      out << "| " << (right ? pad + cells[i] : cells[i] + pad) << " ";
    }
    out << "|\n";
  };
  std::vector<std::string> header;
  for (int i = 0; i < fields; ++i) header.push_back(ds.Fields(i)->FieldName());
  rule();
  line(header, true);
  rule();
  for (const auto& row : rows) line(row, false);
  rule();
}

CommandRegistration registration([](CLI::App& app) {
  auto* command = app.add_subcommand("data", "Print the fields and records of a data source");
  // The options live in shared pointers because the callback runs after this function has
  // returned.
  auto source = std::make_shared<std::string>();
  auto width = std::make_shared<std::size_t>(40);
  auto limit = std::make_shared<std::size_t>(SIZE_MAX);
  command->add_option("SOURCE", *source,
                      "KIND:LOCATION[#QUERY]: sqlite:FILE#SQL-or-table, dbf:FILE, csv:FILE, "
                      "json:FILE, postgresql:CONNINFO#SQL-or-table")
      ->required();
  // From 4 up, Cut has room for at least one character before its dots.
  command->add_option("--width", *width, "Cut values longer than this many characters")
      ->check(CLI::Range(4, 10000));
  command->add_option("--limit", *limit, "Show at most this many records");
  auto sources = std::make_shared<DataSourceOptions>();
  AddDataSourceOptions(*command, *sources);
  auto output = std::make_shared<OutputArgs>();
  AddOutputOptions(*command, *output);
  command->footer("Example: kestrane data \"sqlite:orders.db#SELECT * FROM orders\" --limit 10");
  command->callback([source, width, limit, sources, output] {
    // Checked before the source is opened, so that a refusal comes before any record is read.
    CheckOutput(output->out, {DataSourceFile(*source)}, output->force);
    auto dataSet = OpenDataSource(*source, *sources);
    if (IsStandardOutput(output->out)) return Print(*dataSet, *width, *limit, std::cout);
    // The table is built in full first; when reading fails halfway, WriteOutput is not reached.
    std::ostringstream text;
    Print(*dataSet, *width, *limit, text);
    WriteOutput(output->out, text.str());
  });
});

}  // namespace

}  // namespace kestrane::cli
