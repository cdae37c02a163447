// Word's mail-merge fields: MERGEFIELD filled from a dataset like a field tag, with Word's \b \f
// \@ \# \* switches; MERGEREC and MERGESEQ; NEXT, NEXTIF and SKIPIF moving through the records; IF
// fields over merge fields computed. Every field of these kinds becomes plain text, as Word's
// merge to a new document leaves it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kestrane {

class RunContext;
class TDataSet;
struct RunDataset;

// A MERGEFIELD's name as written (NAME or DS.NAME) and the dataset that fills it.
struct MergeFieldUse {
  std::string Name;
  std::string Dataset;  // "" when no dataset of the list has the field
  std::string Field;    // the field's name in that dataset
};

// The dataset a merge field named AName is filled from: the one AMergeData names, else the only
// one, else the first that has the field (DS.NAME names its dataset). "" for none.
MergeFieldUse ResolveMergeField(const std::vector<RunDataset>& ADatasets, const std::string& AMergeData,
                                const std::string& AName);
// The same rule over dataset names in list order (upper case) and a test of whether one has a field.
MergeFieldUse ResolveMergeName(const std::vector<std::string>& ADatasets,
                               const std::function<bool(const std::string& ADataset, const std::string& AField)>& AHas,
                               const std::string& AMergeData, const std::string& AName);
// The dataset NEXT, NEXTIF and SKIPIF move: the one AMergeData names, else the only one.
TDataSet* MergeDataset(const std::vector<RunDataset>& ADatasets, const std::string& AMergeData);

// A date and time as Word's date pictures format it (word::FormatFieldDate).
std::tm FieldDate(double AWhen);

// Fills the merge fields of every text box, header, footer, note and the main text (headers and
// footers always: Word merges them). Datasets are left on the records they stood on.
void ParseMergeFields(RunContext& R);

}  // namespace kestrane
