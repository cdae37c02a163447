// A finding of the template check, as a plain value, and the place it names: what the template
// check makes and the entry point (Engine::Check, in kestrane.h) hands to its callers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One level of a place inside tables: the table (counted in its story or its enclosing cell), the
// row and the cell, each 1-based.
struct TableCell {
  long table = 0, row = 0, cell = 0;
  bool operator==(const TableCell&) const = default;
};

// What `check` finds in a template: a construct it lists, or a problem (an error or a warning),
// with its place. A place is a story ("body", "header", "first-page footer", "text box 2",
// "footnote 1"…, with the section of a header or footer), a paragraph (1-based in its story) and,
// for text in a table, the path of cells to it (outermost table first, one entry per table
// level), with up to 60 characters of text around.
struct Finding {
  enum class Kind { Construct, Problem };
  enum class Severity { None, Warning, Error };
  Kind kind = Kind::Construct;
  std::string construct;  // "custom-tag", "field-tag", "total", "count", "dataset-table",
                          // "table-column", "auto-table", "text-table", "repeated-block",
                          // "pool-query", "condition", "enumerator", "chart"; "" when none
  Severity severity = Severity::None;  // None for constructs
  std::string message;
  std::string dataset, field;  // "" when they don't apply
  std::string story;           // "" when the finding has no place
  std::optional<long> section;    // a header's or footer's; none elsewhere
  std::optional<long> paragraph;  // none when the finding has no paragraph
  std::vector<TableCell> cells;   // empty outside tables
  std::string text;
};

// Where a finding is, as its line names it ("body, paragraph 3, table 1 row 2 cell 1").
std::string PlaceText(const Finding& finding);

}  // namespace kestrane
