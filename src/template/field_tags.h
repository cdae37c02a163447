// Dataset field tags: Marks.Prefix + dataset name + "." + field name + Marks.Postfix, filled with
// the field's value in the dataset's current record; and the text form of a field value, for the
// document or for SQL text.
#pragma once

#include <memory>
#include <string>

namespace kestrane {

class RunContext;
class TDataSet;
class TField;
class TStrings;
class TStringList;
struct TFormatSettings;

// The dataset and field a tag's name (the text between the marks) names when it is a field tag:
// DATASET.FIELD, the dataset's name without blanks.
bool SplitFieldTag(const std::string& ATagName, std::string& ADataset, std::string& AField);

// Fills every field tag of ADataSet (APrefix = Marks.Prefix + name + ".", APostfix =
// Marks.Postfix) in the text boxes, headers and footers (when NeedHeaderFooterProc) and the
// main text, totals first (when Aggregation). Nothing for a missing or closed dataset; every tag
// of an empty one is deleted.
void ParseDataset(RunContext& R, TDataSet* ADataSet, const std::string& APrefix,
                  const std::string& APostfix);
// The field's value as text for the document (AForSQL False) or for SQL text, after the
// OnGetTXTValue or OnGetSQLValue event.
std::string GetFieldValue(RunContext& R, TField* AField, bool AForSQL);
// The field's value under a picture, read by the kind of value it formats: a date's or a time's by
// FormatDateTime (dd, mm, yyyy, mmmm, hh:nn…, names as AFormats has them), a number's by
// FormatFloat. A string that reads as an ISO date or time is formatted as one (a source that cannot
// type a column gives strings). Raises for a value the picture cannot take (text under a number
// picture).
std::string FormatFieldValue(const TField& AField, const std::string& APicture, const TFormatSettings& AFormats);
// The dataset's field names, longest first.
void GetFieldList(TDataSet* ADataSet, TStrings& AList);
// The names of AList whose tag APrefix + NAME + APostfix occurs in AText once it is upper-cased.
std::unique_ptr<TStringList> AjustFieldList(const TStrings& AList, const std::string& AText,
                                            const std::string& APrefix,
                                            const std::string& APostfix);
std::unique_ptr<TStringList> GetFieldListAjusted(TDataSet* ADataSet, const std::string& AText,
                                                 const std::string& APrefix,
                                                 const std::string& APostfix);

}  // namespace kestrane
