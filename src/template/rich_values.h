// Values that are more than plain text, as the component declares them (HtmlValues,
// MarkdownValues, LinkFields, MergeEqualFields): formatted values written as native content,
// fields written as hyperlinks, and table columns whose equal values merge into one cell. The
// constructs that write values (custom tags, field tags, dataset tables, text tables) ask here
// what a value is before they write it.
#pragma once

#include <string>
#include <vector>

#include "kestrane/automation/word.h"
#include "template/run_context.h"

namespace kestrane {

enum class ValueKind { Plain, Html, Markdown };

// What the value of a custom tag (NAME) or of a dataset's field (DS, FIELD) is.
ValueKind TagValueKind(const RunConfig& k, const std::string& AName);
ValueKind FieldValueKind(const RunConfig& k, const std::string& ADataset, const std::string& AField);
// The field of the same dataset that holds the URL a field links to; "" when it is no link.
std::string LinkUrlField(const RunConfig& k, const std::string& ADataset, const std::string& AField);
bool MergesEqual(const RunConfig& k, const std::string& ADataset, const std::string& AField);
// Whether any value of the dataset is declared to be more than plain text.
bool HasRichFields(const RunConfig& k, const std::string& ADataset);

// The dataset name of a field tag's prefix (marks' prefix + DS + ".").
std::string DatasetOfPrefix(const RunConfig& k, const std::string& APrefix);

// Writes the value in place of the range: as formatted content for HTML and Markdown, as a
// hyperlink when url is given (plain text when it is refused), else as text.
void PutValue(word::Range ARange, const std::string& AValue, ValueKind AKind, const std::string& AUrl = "");

// Every occurrence of the tag in the current region (the selection) gets the value as PutValue
// writes it; the search goes on after what was written.
void ReplaceCurSelectionValue(RunContext& R, const std::string& ATag, const std::string& AValue,
                              ValueKind AKind, const std::string& AUrl = "");

// Merges the cells of a column whose values are equal in consecutive rows: rows AFirstRow on, one
// value a row, top down. The cells merged away are emptied first.
void MergeEqualCells(word::Table ATable, long AFirstRow, long AColumn, const std::vector<std::string>& AValues);

}  // namespace kestrane
