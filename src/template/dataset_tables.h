// Dataset tables (step rs30_FillTables): a table drawn in the template whose marker row,
// Marks.Prefix + "table:" + dataset name + Marks.Postfix, binds it to a dataset, and whose next
// row holds one cell specification per cell (FIELD, FIELD:format or *literal). The table grows
// one row per record. Also the entry points of the table step.
#pragma once

#include <string>

namespace kestrane {

class RunContext;
class TDataSet;

// The marker that binds a table to the dataset AName, and the dataset a tag's name (the text
// between the marks) binds, when it is such a marker ("table:" + name, any letter case).
std::string TableMarker(const std::string& APrefix, const std::string& AName,
                        const std::string& APostfix);
bool ReadTableMarker(const std::string& ATagName, std::string& AName);

// For every DataSetList entry: its dataset tables and automatic tables, then its text tables.
void FillTablesFromList(RunContext& R);
// The tables of one dataset (ADataSet may be missing or closed: the marker row goes and the
// template row is left empty), then, when AutoTables is on, its automatic tables.
void ParseTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName);
// Fills the table that holds the marker the selection covers (the innermost one).
// AName, the dataset's name, tells which of its fields are declared formatted values, links or
// merged columns.
void ParseSelectedTable(RunContext& R, TDataSet* ADataSet, const std::string& AName = "");
// A template cell's text as a field name and a format: "*" for empty cells and *literals (the
// name then holds the literal), "" for a bare field name.
void SplitCellSpec(const std::string& AText, std::string& AName, std::string& AFormat);

}  // namespace kestrane
