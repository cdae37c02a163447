// Dataset field tags. For one dataset, each region (text box, header or footer, main text) has its
// text read once and tested in memory against every field name; Word is then searched only for
// the tags present there, each over the whole region, so that tags of several fields may stand in
// any order. Picture fields go to the picture construct, totals to the totals construct first.
//
// The SQL form of a text value has its single quotes doubled before the event sees it: a value
// can then never end the quoted literal it is put into.
#include "template/field_tags.h"

#include <utility>
#include <vector>

#include "template/report_run.h"
#include "kestrane/host/db.h"
#include "kestrane/host/strings.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/util/sql.h"
#include "kestrane/util/text.h"
#include "template/pictures.h"
#include "template/totals.h"
#include "template/word_text.h"

namespace kestrane {
namespace {

bool IsTextType(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftMemo: case ftFmtMemo:
      return true;
    default:
      return false;
  }
}

// The state of one ParseDataset call.
struct DatasetPass {
  ReportRun& R;
  TDataSet* ds;
  const std::string& prefix;
  const std::string& postfix;
  bool empty;
  TStringList fields;    // longest first
  TStringList graphics;  // fields found to hold pictures in this call

  // The field tags of the current region, each searched over the whole region.
  void ParseSelectionFields() {
    word::Selection selection = R.W.Selection();
    const std::unique_ptr<TStringList> present =
        AjustFieldList(fields, selection.Text(), prefix, postfix);
    for (int i = 0; i < present->Count(); ++i) {
      const std::string name = present->Get(i);
      const std::string tag = prefix + name + postfix;
      selection.WholeStory();
      if (empty) {
        R.ReplaceCurSelection(nullptr, tag, "", false);
        continue;
      }
      TField* field = ds->FieldByName(name);
      if (graphics.IndexOf(field->FieldName()) >= 0) {
        ParseCurSelectionGraphicField(R, nullptr, tag, field);
      } else if (IsGraphicFieldSupposed(field)) {
        graphics.Add(field->FieldName());
        ParseCurSelectionGraphicField(R, nullptr, tag, field);
      } else {
        R.ReplaceCurSelection(nullptr, tag, GetFieldValue(R, field, false),
                              field->DataType() == ftWideString);
      }
    }
  }
};

}  // namespace

void ParseDataset(ReportRun& R, TDataSet* ADataSet, const std::string& APrefix,
                  const std::string& APostfix) {
  if (ADataSet == nullptr || !ADataSet->Active()) return;
  const bool empty = ADataSet->RecordCount() <= 0;
  // Every region the pass visits is looked at, headers and footers included when they are.
  if (!R.FindWholeDoc(APrefix, true, true)) return;
  const bool aggregation = R.Component.Aggregation();
  if (aggregation) CalcAgg(R, ADataSet);

  DatasetPass pass{R, ADataSet, APrefix, APostfix, empty, {}, {}};
  GetFieldList(ADataSet, pass.fields);
  const long count = R.WDoc.Shapes().Count();
  for (long i = 1; i <= count; ++i) {
    if (i > R.WDoc.Shapes().Count()) break;  // a deleted tag may take a shape's anchor with it
    if (!R.SelectShape(R.WDoc.Shapes().Item(i))) continue;
    if (aggregation) {
      ParseSelectionAgg(R, ADataSet, APrefix, APostfix);
      R.SelectShape(R.WDoc.Shapes().Item(i));
    }
    pass.ParseSelectionFields();
  }
  // Totals are not computed in headers and footers.
  if (R.Component.NeedHeaderFooterProc()) {
    for (bool header : {true, false})
      for (int k = 1; R.SelectHeaderFooter(header, k); ++k) pass.ParseSelectionFields();
  }
  if (aggregation) {
    R.WDoc.Content().Select();
    ParseSelectionAgg(R, ADataSet, APrefix, APostfix);
  }
  R.WDoc.Content().Select();
  pass.ParseSelectionFields();
}

std::string GetFieldValue(ReportRun& R, TField* AField, bool AForSQL) {
  std::string value;
  switch (AField->DataType()) {
    case ftBoolean:
      value = AForSQL ? (AField->AsBoolean() ? "1" : "0") : AField->AsString();
      break;
    case ftCurrency:
      value = AForSQL ? FormatFloat("#0.00", AField->AsFloat()) : AField->AsString();
      break;
    case ftDate:
    case ftDateTime:
      value = AForSQL ? DateToSQLA(AField->AsDateTime(), true) : AField->AsString();
      break;
    case ftMemo:
      value = TKestrane::CleanText(AField->AsString());
      break;
    case ftGraphic:
      break;
    default:
      value = AField->AsString();
  }
  TKestrane& k = R.Component;
  if (AForSQL) {
    if (IsTextType(AField->DataType())) value = DoubleEvery(value, '\'');
    if (k.OnGetSQLValue()) k.OnGetSQLValue()(&k, AField, value);
  } else if (k.OnGetTXTValue()) {
    k.OnGetTXTValue()(&k, AField, value);
  }
  return value;
}

void GetFieldList(TDataSet* ADataSet, TStrings& AList) {
  AList.Clear();
  std::vector<std::string> names;
  names.reserve(ADataSet->FieldCount());
  for (int i = 0; i < ADataSet->FieldCount(); ++i) names.push_back(ADataSet->Fields(i)->FieldName());
  // Longest first, by exchanges: the order of names of equal length is the one this sort gives.
  const std::size_t n = names.size();
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (WordLength(names[j]) > WordLength(names[i])) std::swap(names[i], names[j]);
  for (const std::string& name : names) AList.Add(name);
}

std::unique_ptr<TStringList> AjustFieldList(const TStrings& AList, const std::string& AText,
                                            const std::string& APrefix,
                                            const std::string& APostfix) {
  auto result = std::make_unique<TStringList>();
  const std::string upper = AnsiUpperCase(AText);
  // Most regions hold no tag of the dataset at all.
  if (upper.find(APrefix) == std::string::npos) return result;
  for (int i = 0; i < AList.Count(); ++i) {
    const std::string name = AList.Get(i);
    if (upper.find(APrefix + AnsiUpperCase(name) + APostfix) != std::string::npos)
      result->Add(name);
  }
  return result;
}

std::unique_ptr<TStringList> GetFieldListAjusted(TDataSet* ADataSet, const std::string& AText,
                                                 const std::string& APrefix,
                                                 const std::string& APostfix) {
  TStringList names;
  GetFieldList(ADataSet, names);
  return AjustFieldList(names, AText, APrefix, APostfix);
}

}  // namespace kestrane
