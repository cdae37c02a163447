// Automatic tables: a dataset's table marker, Marks.Prefix + "table:" + name + Marks.Postfix,
// standing outside a drawn table (in running text or a text box) is replaced by a table built
// from the dataset: a caption row of display labels, then one row per record.
#pragma once

#include <string>

#include "kestrane/automation/word.h"

namespace kestrane {

class RunContext;
class TDataSet;

// Every remaining marker of the dataset in the text boxes, then in the main text.
void ParseSimpleTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName);
// Every marker of the dataset from the current selection on; each marker is deleted, and replaced
// by a table when the dataset is open and holds records.
void xParseSimpleTablesForDataset(RunContext& R, TDataSet* ADataSet, const std::string& AName);
// Builds the dataset's table at the selection and returns it (an empty handle when the dataset is
// closed or empty and nothing was built).
word::Table PasteSingleTable(RunContext& R, TDataSet* ADataSet, bool AWithCaptions);

}  // namespace kestrane
