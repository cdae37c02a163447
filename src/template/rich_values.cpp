// Declared values (see rich_values.h). Names compare without regard to letter case; a field is
// named DS.FIELD. A value is never read as markup unless its name is declared.
#include "template/rich_values.h"

#include "template/run_context.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

// List entries are trimmed before the comparison but name is not, so a caller must pass it without
// surrounding blanks, as TagValueKind does.
bool Listed(const TStrings& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i)
    if (AnsiSameText(Trim(list.Get(i)), name)) return true;
  return false;
}

// HTML is asked first, so a name on both lists counts as HTML.
ValueKind KindOf(const RunConfig& k, const std::string& name) {
  if (Listed(k.HtmlValues, name)) return ValueKind::Html;
  if (Listed(k.MarkdownValues, name)) return ValueKind::Markdown;
  return ValueKind::Plain;
}

// The dot must stand right after the dataset's length, so CUST does not match an entry
// CUSTOMER.NAME. The size test comes first and keeps that index in bounds.
bool StartsWithDataset(const std::string& name, const std::string& dataset) {
  return name.size() > dataset.size() && name[dataset.size()] == '.' &&
         AnsiSameText(name.substr(0, dataset.size()), dataset);
}

}  // namespace

ValueKind TagValueKind(const RunConfig& k, const std::string& AName) { return KindOf(k, Trim(AName)); }

ValueKind FieldValueKind(const RunConfig& k, const std::string& ADataset, const std::string& AField) {
  return KindOf(k, ADataset + "." + AField);
}

std::string LinkUrlField(const RunConfig& k, const std::string& ADataset, const std::string& AField) {
  const TStrings& links = k.LinkFields;
  const std::string name = ADataset + "." + AField;
  // The first entry whose left side names the field decides; later ones for the same field are not
  // read.
  for (int i = 0; i < links.Count(); ++i) {
    if (!AnsiSameText(Trim(links.Names(i)), name)) continue;
    const std::string url = Trim(links.ValueFromIndex(i));
    const std::size_t dot = url.find('.');
    return dot == std::string::npos ? url : url.substr(dot + 1);
  }
  return "";
}

bool MergesEqual(const RunConfig& k, const std::string& ADataset, const std::string& AField) {
  return Listed(k.MergeEqualFields, ADataset + "." + AField);
}

bool HasRichFields(const RunConfig& k, const std::string& ADataset) {
  for (const TStrings* list : {&k.HtmlValues, &k.MarkdownValues, &k.LinkFields, &k.MergeEqualFields})
    for (int i = 0; i < list->Count(); ++i)
      if (StartsWithDataset(Trim(list->Get(i)), ADataset)) return true;
  return false;
}

std::string DatasetOfPrefix(const RunConfig& k, const std::string& APrefix) {
  const std::size_t marks = k.Prefix.size();
  // With the mark <# the prefix <#DS. gives DS: five characters less the two of the mark and the
  // dot. The test keeps the unsigned subtraction below from wrapping.
  if (APrefix.size() <= marks + 1) return "";
  return APrefix.substr(marks, APrefix.size() - marks - 1);
}

void PutValue(word::Range ARange, const std::string& AValue, ValueKind AKind, const std::string& AUrl) {
  if (!AUrl.empty()) {
    // An empty value leaves no link behind: the range is cleared and the URL goes unused.
    if (AValue.empty()) {
      ARange.SetText("");
      return;
    }
    ARange.Document().Hyperlinks().Add(ARange, AUrl, "", "", AValue);
    return;
  }
  switch (AKind) {
    case ValueKind::Html: ARange.InsertMarkup(AValue, word::Markup::Html); break;
    case ValueKind::Markdown: ARange.InsertMarkup(AValue, word::Markup::Markdown); break;
    case ValueKind::Plain: ARange.SetText(AValue); break;
  }
}

void ReplaceCurSelectionValue(RunContext& R, const std::string& ATag, const std::string& AValue,
                              ValueKind AKind, const std::string& AUrl) {
  word::Selection selection = R.W.Selection();
  while (R.FindCurSelection(ATag)) {
    word::Range range = selection.Range();
    PutValue(range, AValue, AKind, AUrl);
    // Without this step a value that holds the tag itself would be found and replaced again
    // without end.
    selection.SetRange(range.End(), range.End());
  }
}

void MergeEqualCells(word::Table ATable, long AFirstRow, long AColumn, const std::vector<std::string>& AValues) {
  const long n = static_cast<long>(AValues.size());
  // Each round takes one run of equal values. For A, A, B the first run is rows 0 to 1, whose
  // second cell is emptied and merged into the first; the next starts at 2 and, being a single
  // row, is left alone. Neighbouring empty values form a run too.
  for (long top = 0; top < n;) {
    long bottom = top;
    while (bottom + 1 < n && AValues[bottom + 1] == AValues[top]) ++bottom;
    if (bottom > top) {
      for (long row = top + 1; row <= bottom; ++row) {
        // Word joins the texts of the cells it merges, so the repeats must go first for the top
        // cell's text to remain alone.
        word::Range text = ATable.Cell(AFirstRow + row, AColumn).Range();
        text.SetEnd(text.End() - 1);  // the cell's mark stays
        text.SetText("");
      }
      ATable.Cell(AFirstRow + top, AColumn).Merge(ATable.Cell(AFirstRow + bottom, AColumn));
    }
    top = bottom + 1;
  }
}

}  // namespace kestrane
