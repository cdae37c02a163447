// Totals and counts: "SUM(" + field tag (with an optional ":" + number format before the
// postfix) + ")" and "COUNT(" + Marks.Prefix + dataset name + ".*" + Marks.Postfix + ")".
#pragma once

#include <string>

namespace kestrane {

class RunContext;
class TDataSet;

inline constexpr const char* kTotalOpen = "SUM(";
inline constexpr const char* kCountOpen = "COUNT(";
// Whether a field of this type is summed.
bool IsSummedType(int AType);
// Whether the text between a total tag's field name and its postfix is a format (empty, or ":"
// and a number format); any other text makes the tag go without a value.
bool IsTotalFormat(const std::string& AInner);

// Sets every total and the count to 0 and no field to summed.
void ClearAgg(RunContext& R);
// Walks the dataset once, summing its numeric fields (the first 256) and counting its records;
// the dataset is back on its record afterwards, also after an error.
void CalcAgg(RunContext& R, TDataSet* ADataSet);
// Writes the totals and the count of ADataSet into their tags in the current region.
void ParseSelectionAgg(RunContext& R, TDataSet* ADataSet, const std::string& APrefix,
                       const std::string& APostfix);

}  // namespace kestrane
