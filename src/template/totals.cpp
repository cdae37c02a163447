// Totals and counts of a dataset, computed once per dataset by one walk over its records and
// then written into each region's total and count tags. A total tag belongs to the field whose
// whole name it holds: with fields NAME and NAME2, the tag of NAME2 is not taken for one of NAME
// with "2" as its format. Each field's tags are searched over the whole region.
#include "template/totals.h"

#include <algorithm>

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "template/dataset_walk.h"

namespace kestrane {
namespace {

bool IsSummed(TFieldType type) { return IsSummedType(type); }

int AggFields(const TDataSet& ds) { return std::min(ds.FieldCount(), RunContext::kAggSlots); }

// The total as written: in the general format, or with the format after the colon of inner.
std::string TotalText(double value, const std::string& inner, const TFormatSettings& formats) {
  if (Trim(inner).empty()) return FloatToStr(value, formats);
  try {
    return FormatFloat(inner.substr(1), value, formats);
  } catch (const std::exception&) {
    return FloatToStr(value, formats);  // an invalid format
  }
}

// True when the text after a field's name in a total tag continues it into another field's name
// (NAME2 after NAME): the tag is that field's.
bool NamesAnotherField(const TDataSet& ds, const std::string& name, const std::string& inner) {
  const std::string longer = name + inner.substr(0, inner.find(':'));
  if (longer.size() == name.size()) return false;
  const TField* other = ds.FindField(longer);
  return other != nullptr && !AnsiSameText(other->FieldName(), name);
}

// A dataset without records totals 0 in every total tag left, whatever its fields' types: a
// source that tells them only through its values (a query's computed column, JSON's `[]`, which
// names no field at all) cannot say that a field is numeric when it has no record.
void WriteTotalsOfNothing(RunContext& R, const std::string& APrefix, const std::string& AEndMarker) {
  word::Selection selection = R.W.Selection();
  const std::string startMarker = kTotalOpen + APrefix;
  selection.WholeStory();
  while (R.SearchMarker(startMarker)) {
    const long start = selection.Start();
    selection.Collapse(word::wdCollapseEnd);
    const long innerStart = selection.Start();
    if (!R.SearchMarker(AEndMarker)) break;
    const long end = selection.End();
    selection.SetRange(innerStart, selection.Start());
    const std::string inner = selection.Text();
    const std::size_t colon = inner.find(':');
    const std::string name = inner.substr(0, colon);
    // Only a tag's own name: text that runs into another tag or paragraph is left alone.
    if (name.empty() || name.find_first_of(" \t\r\v\a") != std::string::npos ||
        name.find(APrefix) != std::string::npos) {
      selection.SetRange(innerStart, innerStart);
      continue;
    }
    selection.SetRange(start, end);
    selection.SetText(TotalText(0, colon == std::string::npos ? "" : inner.substr(colon), R.Config.Formats));
    selection.Collapse(word::wdCollapseEnd);
  }
}

}  // namespace

bool IsSummedType(int AType) {
  switch (AType) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

bool IsTotalFormat(const std::string& AInner) { return Trim(AInner).empty() || AInner[0] == ':'; }

void ClearAgg(RunContext& R) {
  R.FAggValuesSUM.fill(0);
  R.FAggValid.fill(false);
  R.FAggCOUNT = 0;
}

void CalcAgg(RunContext& R, TDataSet* ADataSet) {
  ClearAgg(R);
  if (ADataSet == nullptr || !ADataSet->Active()) return;
  const int fields = AggFields(*ADataSet);
  for (int i = 0; i < fields; ++i) R.FAggValid[i] = IsSummed(ADataSet->Fields(i)->DataType());
  if (ADataSet->RecordCount() == 0) return;

  DatasetWalk walk(*ADataSet);
  for (ADataSet->First(); !ADataSet->Eof(); ADataSet->Next()) {
    for (int i = 0; i < fields; ++i)
      if (R.FAggValid[i]) R.FAggValuesSUM[i] += ADataSet->Fields(i)->AsFloat(R.Config.Formats);
    ++R.FAggCOUNT;
  }
}

void ParseSelectionAgg(RunContext& R, TDataSet* ADataSet, const std::string& APrefix,
                       const std::string& APostfix) {
  if (!R.Config.Aggregation) return;
  word::Selection selection = R.W.Selection();
  if (R.FindCurSelection(kTotalOpen + APrefix)) {
    const std::string endMarker = APostfix + ")";
    const int fields = AggFields(*ADataSet);
    for (int i = 0; i < fields; ++i) {
      if (!R.FAggValid[i]) continue;
      const std::string name = ADataSet->Fields(i)->FieldName();
      const std::string startMarker = kTotalOpen + APrefix + name;
      selection.WholeStory();
      while (R.SearchMarker(startMarker)) {
        const long start = selection.Start();
        selection.Collapse(word::wdCollapseEnd);
        const long innerStart = selection.Start();
        if (!R.SearchMarker(endMarker)) break;  // an unfinished tag stays as it is
        const long innerEnd = selection.Start();
        const long end = selection.End();
        selection.SetRange(innerStart, innerEnd);
        const std::string inner = selection.Text();
        if (NamesAnotherField(*ADataSet, name, inner)) {
          selection.SetRange(end, end);
          continue;
        }
        selection.SetRange(start, end);
        // Text after the name that is not a format: the tag goes without a value.
        const bool format = IsTotalFormat(inner);
        selection.SetText(format ? TotalText(R.FAggValuesSUM[i], inner, R.Config.Formats) : "");
        selection.Collapse(word::wdCollapseEnd);
      }
    }
    if (ADataSet->Active() && ADataSet->RecordCount() == 0) WriteTotalsOfNothing(R, APrefix, endMarker);
  }
  selection.WholeStory();
  R.ReplaceCurSelection(nullptr, kCountOpen + APrefix + "*" + APostfix + ")",
                        IntToStr(R.FAggCOUNT), false);
}

}  // namespace kestrane
