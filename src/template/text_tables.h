// Text tables (when TextTables is on): a table whose marker row, Marks.Prefix + "txttable:" +
// dataset name + Marks.Postfix, binds it to a dataset, and whose next row holds free text with
// field tags Marks.Prefix + FIELD + Marks.Postfix. The row is copied, formatting and all, once per
// record and each copy filled from its record.
#pragma once

#include <string>

#include "kestrane/automation/word.h"

namespace kestrane {

class RunContext;
class TDataSet;

// The marker of a text table of AName, and the dataset a tag's name binds when it is one
// ("txttable:" + name, any letter case).
std::string TxtTableMarker(const std::string& APrefix, const std::string& AName,
                           const std::string& APostfix);
bool ReadTxtTableMarker(const std::string& ATagName, std::string& AName);

// Every text table of the dataset in the text boxes, then in the main text. Nothing when
// TextTables is off or the dataset is missing or closed: the markers stay. A marker outside
// every table is passed over.
void ParseTxtTablesForDataset2(RunContext& R, TDataSet* ADataSet, const std::string& AName);
// Fills ATable (the innermost table holding the selected marker). False when the marker row was
// the table's last row and nothing but that row went. AName, the dataset's name, tells which of its
// fields are declared formatted values, links or merged columns.
bool ParseSelectedTxtTable2(RunContext& R, word::Table ATable, TDataSet* ADataSet, const std::string& AName = "");
// Earlier forms kept for callers that still name them: both raise "Obsolete method Call".
void ParseTxtTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName);
void ParseSelectedTxtTable(RunContext& R, long ATableIndex, TDataSet* ADataSet);

}  // namespace kestrane
