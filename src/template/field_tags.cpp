// Dataset field tags. For one dataset, each region (text box, header or footer, main text) has its
// text read once and tested in memory against every field name; Word is then searched only for
// the tags present there, each over the whole region, so that tags of several fields may stand in
// any order. Picture fields go to the picture construct, totals to the totals construct first.
//
// The SQL form of a text value has its single quotes doubled before the event sees it: a value
// can then never end the quoted literal it is put into.
#include "template/field_tags.h"
#include "template/charts.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/strings.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/util/sql.h"
#include "kestrane/util/text.h"
#include "template/pictures.h"
#include "template/rich_values.h"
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
  RunContext& R;
  TDataSet* ds;
  const std::string& prefix;
  const std::string& postfix;
  bool empty;
  TStringList fields;    // longest first
  TStringList graphics;  // fields found to hold pictures in this call
  std::string name;      // the dataset's name in its tags
  bool rich = false;     // some field of it is declared more than plain text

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
      if (rich) {
        const ValueKind kind = FieldValueKind(R.Config, this->name, field->FieldName());
        const std::string urlField = LinkUrlField(R.Config, this->name, field->FieldName());
        std::string url;
        if (!urlField.empty()) {
          TField* link = ds->FindField(urlField);
          if (link == nullptr) throw Exception("--link: no field " + urlField + " in " + this->name);
          url = link->AsString(R.Config.Formats);
        }
        if (kind != ValueKind::Plain || !url.empty()) {
          ReplaceCurSelectionValue(R, tag, GetFieldValue(R, field, false), kind, url);
          continue;
        }
      }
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
    if (R.Config.TagFormats) ParseSelectionFormattedFields();
  }

  // Field tags with a picture, prefix + FIELD + ":" + picture + postfix, where any tag stands: the
  // value formatted as a dataset table's cell would be (a value the picture cannot take is written
  // as it is). Each distinct tag text of the region is replaced over the whole region.
  void ParseSelectionFormattedFields() {
    word::Selection selection = R.W.Selection();
    word::Range region = selection.Range();
    const std::string text = region.Text();
    const std::string upper = AnsiUpperCase(text);
    if (upper.size() != text.size()) return;  // positions cannot be told apart
    struct Found {
      std::string tag;
      TField* field;
      std::string picture;
    };
    std::vector<Found> found;
    // One walk over the region's tags of this dataset: the name runs to the first colon.
    const std::string upperPrefix = AnsiUpperCase(prefix);
    for (std::size_t at = upper.find(upperPrefix); at != std::string::npos; at = upper.find(upperPrefix, at + 1)) {
      const std::size_t from = at + prefix.size();
      const std::size_t end = text.find(postfix, from);
      const std::size_t colon = text.find(':', from);
      if (end == std::string::npos || colon == std::string::npos || colon >= end || colon + 1 == end) continue;
      const std::string picture = text.substr(colon + 1, end - colon - 1);
      if (picture.find_first_of("\r\a") != std::string::npos || picture.find(prefix) != std::string::npos) continue;
      TField* field = ds->FindField(text.substr(from, colon - from));
      if (field == nullptr) continue;
      const std::string tag = text.substr(at, end + postfix.size() - at);
      if (std::none_of(found.begin(), found.end(), [&](const Found& f) { return f.tag == tag; }))
        found.push_back({tag, empty ? nullptr : field, picture});
    }
    for (const Found& f : found) {
      std::string value;
      if (f.field != nullptr && !(f.field->IsNull() && f.field->AsString(R.Config.Formats).empty())) {
        try {
          value = FormatFieldValue(*f.field, f.picture, R.Config.Formats);
        } catch (const std::exception&) {
          value = GetFieldValue(R, f.field, false);
        }
      }
      region.Select();
      R.ReplaceCurSelection(nullptr, f.tag, value, false);
    }
  }
};

// The order in which the exchange sort "for each i, for each j > i: swap when item j is longer
// than item i" leaves the items: longest first, and items of equal length in the order that
// sort gives them, which field tags are filled in. It takes quadratic time, too long for a
// dataset of many thousands of columns; this follows its swaps without its comparisons.
//
// Pass i leaves the longest remaining item at i. It swaps at a chain of positions p1 < ... < pk,
// each holding the first item after the one before that is longer than any before it; the item
// at i moves to p1, the one at p1 to p2, ..., and the one at pk (the first of the longest) to i.
// Such a chain holds at most one item of each length, so it is found from the first position
// after i of each length longer than the item at i: kept in a heap of positions per length, and
// checked when taken, since a position changes hands as items move.
std::vector<std::size_t> LongestFirst(const std::vector<std::size_t>& lengths) {
  const std::size_t n = lengths.size();
  std::vector<std::size_t> distinct = lengths;
  std::sort(distinct.begin(), distinct.end(), std::greater<>());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Lengths as ranks, 0 for the longest.
  std::vector<std::size_t> rank(n);
  for (std::size_t i = 0; i < n; ++i)
    rank[i] = static_cast<std::size_t>(
        std::lower_bound(distinct.begin(), distinct.end(), lengths[i], std::greater<>()) - distinct.begin());
  using MinHeap = std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>>;
  std::vector<MinHeap> positions(distinct.size());
  std::vector<std::size_t> order(n);  // the item at each position
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
    positions[rank[i]].push(i);
  }
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    chain.clear();
    std::size_t nearest = n;
    for (std::size_t r = 0; r < rank[order[i]]; ++r) {  // the longest first: the chain backwards
      MinHeap& heap = positions[r];
      while (!heap.empty() && (heap.top() <= i || rank[order[heap.top()]] != r)) heap.pop();
      if (!heap.empty() && heap.top() < nearest) {
        nearest = heap.top();
        chain.push_back(nearest);
      }
    }
    std::size_t carried = order[i];
    for (auto p = chain.rbegin(); p != chain.rend(); ++p) {
      std::swap(carried, order[*p]);
      positions[rank[order[*p]]].push(*p);
    }
    order[i] = carried;
  }
  return order;
}

}  // namespace

bool SplitFieldTag(const std::string& ATagName, std::string& ADataset, std::string& AField) {
  const std::size_t dot = ATagName.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == ATagName.size()) return false;
  if (ATagName.find_first_of(" \t", 0) < dot) return false;
  ADataset = ATagName.substr(0, dot);
  AField = ATagName.substr(dot + 1);
  return true;
}

void ParseDataset(RunContext& R, TDataSet* ADataSet, const std::string& APrefix,
                  const std::string& APostfix) {
  if (ADataSet == nullptr || !ADataSet->Active()) return;
  // Charts hold their markers outside the text that the search below looks in.
  ParseCharts(R, ADataSet, DatasetOfPrefix(R.Config, APrefix));
  const bool empty = ADataSet->RecordCount() <= 0;
  // Every region the pass visits is looked at, headers and footers included when they are.
  if (!R.FindWholeDoc(APrefix, true, true)) return;
  // Totals take a walk over every record: only for a document that may have a total or count tag
  // of this dataset (a repeated block's sub-report runs once per record and seldom has one). Both
  // end in "(" and the dataset's prefix: one search finds either.
  const bool aggregation = R.Config.Aggregation && R.FindWholeDoc("(" + APrefix, true, false);
  if (aggregation) CalcAgg(R, ADataSet);

  DatasetPass pass{R, ADataSet, APrefix, APostfix, empty, {}, {}, DatasetOfPrefix(R.Config, APrefix), false};
  pass.rich = HasRichFields(R.Config, pass.name);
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
  if (R.Config.NeedHeaderFooterProc) {
    for (bool header : {true, false})
      for (int k = 1; R.SelectHeaderFooter(header, k); ++k) pass.ParseSelectionFields();
  }
  for (int k = 1; R.SelectNote(k); ++k) pass.ParseSelectionFields();
  if (aggregation) {
    R.WDoc.Content().Select();
    ParseSelectionAgg(R, ADataSet, APrefix, APostfix);
  }
  R.WDoc.Content().Select();
  pass.ParseSelectionFields();
}

std::string FormatFieldValue(const TField& AField, const std::string& APicture, const TFormatSettings& AFormats) {
  const TFieldType type = AField.DataType();
  if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp)
    return FormatDateTime(APicture, AField.AsDateTime(), AFormats);
  TDateTime when = 0;
  const bool text = type == ftString || type == ftWideString || type == ftFixedChar || type == ftMemo;
  if (text && TryParseIsoDateTime(Trim(AField.AsString(AFormats)), when)) return FormatDateTime(APicture, when, AFormats);
  return FormatFloat(APicture, AField.AsFloat(AFormats), AFormats);
}

std::string GetFieldValue(RunContext& R, TField* AField, bool AForSQL) {
  const TFormatSettings& formats = R.Config.Formats;
  std::string value;
  switch (AField->DataType()) {
    case ftBoolean:
      value = AForSQL ? (AField->AsBoolean() ? "1" : "0") : AField->AsString(formats);
      break;
    case ftCurrency:
      value = AForSQL ? FormatFloat("#0.00", AField->AsFloat(formats), formats) : AField->AsString(formats);
      break;
    case ftDate:
    case ftDateTime:
      value = AForSQL ? DateToSQLA(AField->AsDateTime(), true) : AField->AsString(formats);
      break;
    case ftMemo:
      value = CleanText(AField->AsString(formats));
      break;
    case ftGraphic:
      break;
    default:
      value = AField->AsString(formats);
  }
  RunServices& k = R.Services;
  if (AForSQL) {
    if (IsTextType(AField->DataType())) value = DoubleEvery(value, '\'');
    if (k.OnGetSQLValue()) k.OnGetSQLValue()(k.EventSender(), AField, value);
  } else if (k.OnGetTXTValue()) {
    k.OnGetTXTValue()(k.EventSender(), AField, value);
  }
  return value;
}

void GetFieldList(TDataSet* ADataSet, TStrings& AList) {
  AList.Clear();
  std::vector<std::size_t> lengths;
  lengths.reserve(ADataSet->FieldCount());
  for (int i = 0; i < ADataSet->FieldCount(); ++i) lengths.push_back(WordLength(ADataSet->Fields(i)->FieldName()));
  for (std::size_t field : LongestFirst(lengths)) AList.Add(ADataSet->Fields(static_cast<int>(field))->FieldName());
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
