// Repeated blocks: P + "REPEAT:" + name + Q ... P + "/REPEAT:" + name + Q in the document, written
// out once per record as a complete sub-report, and P + "REPFOR:" + name + Q ...
// P + "/REPFOR:" + name + Q in the data pool text, copied once per record with the dataset's field
// tags in SQL form.
#pragma once

#include <string>

#include "template/pool_text.h"

namespace kestrane {

class RunContext;
class TDataSet;

// The start (or, with AEnd, the end) tag of a document block of ADSName, and what a tag's name
// says when it is one ("REPEAT:" or "/REPEAT:" + name, any letter case).
std::string RepeatTag(const std::string& APrefix, const std::string& ADSName,
                      const std::string& APostfix, bool AEnd);
bool ReadRepeatTag(const std::string& ATagName, std::string& ADSName, bool& AEnd);

// Every document block of ADSName in the main text (not text boxes, headers or footers).
void ParseRepFor(RunContext& R, TDataSet* ADataSet, const std::string& ADSName);
// Every document block of ADSName from the current selection on. A block of a missing, closed or
// empty dataset disappears; one inside a table stays once, without its tags; any other is run as
// a sub-report (InsertReport) per record, with ADataSet on DataSetList under ADSName.
void ParseRepForCurrentSelection(RunContext& R, TDataSet* ADataSet, const std::string& ADSName);
// Word's merge to a new document: the whole main text run once per record of ADataSet as a
// repeated block, each record a section of its own (on a new page, with its headers and footers);
// nothing is left for a closed or empty dataset.
void MergeToOneDocument(RunContext& R, TDataSet& ADataSet);
// Every pool block of ADSName in APool (tags matched exactly): replaced by one copy of its body
// per record, the dataset's field tags filled with the record's SQL-form values; a block of a
// missing, closed or empty dataset disappears.
void ParseDsRepsInPool(RunContext& R, TDataSet* ADataSet, const std::string& ADSName,
                       PoolText& APool);
void ParseDsRepsInPool(RunContext& R, TDataSet* ADataSet, const std::string& ADSName,
                       std::string& APool);

}  // namespace kestrane
