// Charts filled from a dataset: the binding read from what the template author wrote in the chart
// (a marker in its title or alternative text, field tags as series names and first category),
// the fields chosen from it, one walk over the records making the chart's data, and the chart
// and its workbook rewritten through the engine's Chart. A filled chart keeps no marker and no
// tag (its series are named by their fields), so it is never bound again: not by a later
// dataset, and not in the report that a repeated block's copies go into. What the records hold
// is only ever data: the binding is read from the chart before anything is written into it.
#include "template/charts.h"

#include <optional>

#include "kestrane/host/db.h"
#include "kestrane/host/sysutils.h"
#include "template/dataset_walk.h"
#include "template/field_tags.h"
#include "template/run_context.h"
#include "template/template_check.h"
#include "template/totals.h"
#include "util/ascii.h"

namespace kestrane {
namespace {

constexpr const char* kChartWord = "chart:";

bool HasAsciiLetter(const std::string& AText) {
  for (char c : AText)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

// The chart marker in text: prefix + "chart:" + name + postfix, the name upper-cased. The
// marker's own text, as written, in AMarker.
bool FindChartMarker(const std::string& AText, const std::string& APrefix, const std::string& APostfix,
                     std::string& AMarker, std::string& ADataset) {
  const std::string folded = AsciiLower(AText);
  const std::string start = AsciiLower(APrefix + kChartWord);
  const std::size_t at = folded.find(start);
  if (at == std::string::npos) return false;
  const std::size_t name = at + start.size();
  const std::size_t end = folded.find(AsciiLower(APostfix), name);
  if (end == std::string::npos) return false;
  ADataset = AnsiUpperCase(Trim(AText.substr(name, end - name)));
  if (ADataset.empty()) return false;
  AMarker = AText.substr(at, end + APostfix.size() - at);
  return true;
}

// What a series name or a category names: a tag of a dataset's field, a tag of a field alone, or
// (neither) its plain text.
struct Named {
  std::string dataset, field;
  bool tagged = false;
};

Named ReadNamed(const std::string& AText, const std::string& APrefix, const std::string& APostfix) {
  Named out;
  const std::string text = Trim(AText);
  if (text.size() > APrefix.size() + APostfix.size() && AsciiLower(text.substr(0, APrefix.size())) == AsciiLower(APrefix) &&
      AsciiLower(text.substr(text.size() - APostfix.size())) == AsciiLower(APostfix)) {
    const std::string name = text.substr(APrefix.size(), text.size() - APrefix.size() - APostfix.size());
    out.tagged = true;
    if (SplitFieldTag(name, out.dataset, out.field)) out.dataset = AnsiUpperCase(out.dataset);
    else out.field = name;
    return out;
  }
  out.field = text;
  return out;
}

// A field's value as a chart's number: the number itself, or its text read as one. Empty for
// a null; AValid false for text that is no number.
std::optional<double> NumberOf(RunContext& R, TField* AField, bool& AValid, std::string& AText) {
  AValid = true;
  if (AField->IsNull()) return std::nullopt;
  if (IsSummedType(AField->DataType())) return AField->AsFloat(R.Config.Formats);
  AText = Trim(GetFieldValue(R, AField, false));
  if (AText.empty()) return std::nullopt;
  try {
    return StrToFloat(AText, R.Config.Formats);
  } catch (const std::exception&) {
    AValid = false;
    return std::nullopt;
  }
}

// A chart's name, kind and story; and its place (which costs a walk of the document) with APlace.
void DescribeTemplateChart(const word::Chart& AChart, TemplateChart& c, bool APlace = true) {
  c.name = AChart.Name();
  c.kind = AChart.Kind();
  const word::Range at = AChart.Range();
  const int story = at.StoryType();
  c.headerFooter = story >= word::wdEvenPagesHeaderStory && story <= word::wdFirstPageFooterStory;
  if (APlace) c.place = word::PlaceOf(at);
}

// What binds a chart; and with ADescribe what DescribeTemplateChart adds, for a chart listed.
TemplateChart ReadTemplateChart(const word::Chart& AChart, bool ADescribe) {
  TemplateChart c;
  c.title = AChart.Title();
  c.alternativeText = AChart.AlternativeText();
  c.seriesNames = AChart.SeriesNames();
  const std::vector<std::string> categories = AChart.Categories();
  if (!categories.empty()) c.firstCategory = categories.front();
  if (ADescribe) DescribeTemplateChart(AChart, c);
  return c;
}

std::string ChartName(const TemplateChart& AChart) {
  return "the chart" + (AChart.name.empty() ? std::string() : " \"" + AChart.name + "\"");
}

std::string AtPlace(const TemplateChart& AChart) {
  const std::string place = PlaceMessage(AChart.place);
  return place.empty() ? "" : " (at " + place + ")";
}

// The fields a bound chart takes from a dataset of these fields: its categories' and, per series,
// the field and the template series it looks like (0: a copy of the first). Names that a tag
// gives and the dataset lacks go into AMissing.
struct ChosenFields {
  std::string category;
  std::vector<std::pair<std::string, long>> series;
  std::vector<std::string> missing;
};

ChosenFields ChooseFields(const ChartBinding& B, const std::vector<std::string>& AFields,
                          const std::vector<bool>& ANumeric) {
  ChosenFields out;
  auto find = [&](const std::string& name) -> std::string {
    for (const std::string& f : AFields)
      if (AnsiUpperCase(f) == AnsiUpperCase(name)) return f;
    return "";
  };
  for (std::size_t i = 0; i < B.seriesFields.size(); ++i) {
    if (B.seriesFields[i].empty()) continue;
    const std::string field = find(B.seriesFields[i]);
    if (!field.empty()) out.series.emplace_back(field, static_cast<long>(i + 1));
    else if (B.seriesTagged[i]) out.missing.push_back(B.seriesFields[i]);
  }
  if (!B.categoryField.empty()) {
    out.category = find(B.categoryField);
    if (out.category.empty() && B.categoryTagged) out.missing.push_back(B.categoryField);
  }
  auto used = [&](const std::string& f) {
    if (f == out.category) return true;
    for (const auto& s : out.series)
      if (s.first == f) return true;
    return false;
  };
  if (out.category.empty())
    for (const std::string& f : AFields)
      if (!used(f)) {
        out.category = f;
        break;
      }
  // A marker alone: every other field is a series, its numbers first (all of them when none is).
  if (out.series.empty() && !B.marker.empty()) {
    bool anyNumeric = false;
    for (std::size_t i = 0; i < AFields.size(); ++i) anyNumeric = anyNumeric || (ANumeric[i] && AFields[i] != out.category);
    for (std::size_t i = 0; i < AFields.size(); ++i) {
      if (AFields[i] == out.category || (anyNumeric && !ANumeric[i])) continue;
      const long look = static_cast<long>(out.series.size()) + 1;
      out.series.emplace_back(AFields[i], look <= static_cast<long>(B.seriesFields.size()) ? look : 0);
    }
  }
  return out;
}

}  // namespace

ChartBinding ReadChartBinding(const TemplateChart& AChart, const std::string& APrefix, const std::string& APostfix) {
  ChartBinding b;
  std::string dataset;
  if (FindChartMarker(AChart.title, APrefix, APostfix, b.marker, dataset) ||
      FindChartMarker(AChart.alternativeText, APrefix, APostfix, b.marker, dataset))
    b.dataset = dataset;
  std::vector<Named> series;
  for (const std::string& s : AChart.seriesNames) series.push_back(ReadNamed(s, APrefix, APostfix));
  const Named category = ReadNamed(AChart.firstCategory, APrefix, APostfix);
  if (b.dataset.empty())
    for (const Named& n : series)
      if (n.tagged && !n.dataset.empty()) {
        b.dataset = n.dataset;
        break;
      }
  if (b.dataset.empty()) return b;
  // A series or category takes a tag of this dataset, a field's tag alone, or (with a marker)
  // its plain name.
  auto take = [&](const Named& n, std::string& field, bool& tagged) {
    if (!n.dataset.empty() && n.dataset != b.dataset) {
      b.otherDatasets.push_back(n.dataset + "." + n.field);
      return;
    }
    if (!n.tagged && b.marker.empty()) return;
    field = n.field;
    tagged = n.tagged;
  };
  for (const Named& n : series) {
    std::string field;
    bool tagged = false;
    take(n, field, tagged);
    b.seriesFields.push_back(field);
    b.seriesTagged.push_back(tagged);
  }
  // An untagged first category is data, not a name: only a tag names the categories' field.
  if (category.tagged) take(category, b.categoryField, b.categoryTagged);
  return b;
}

void ParseCharts(RunContext& R, TDataSet* ADataSet, const std::string& ADSName) {
  if (ADataSet == nullptr || !ADataSet->Active()) return;
  word::Charts charts = R.WDoc.Charts();
  const long count = charts.Count();
  if (count == 0) return;
  std::vector<std::string> fields;
  std::vector<bool> numeric;
  for (int i = 0; i < ADataSet->FieldCount(); ++i) {
    fields.push_back(ADataSet->Fields(i)->FieldName());
    numeric.push_back(IsSummedType(ADataSet->Fields(i)->DataType()));
  }
  // Each chart found before any is filled: a filled chart is an edit, after which the document's
  // charts would be looked for again.
  std::vector<word::Chart> all;
  for (long i = 1; i <= count; ++i) all.push_back(charts.Item(i));
  for (word::Chart& chart : all) {
    // A chart without the prefix anywhere is bound to nothing (a filled one, say). (A prefix
    // with letters may stand in any letter case.)
    if (!HasAsciiLetter(R.Config.Prefix) && !chart.MayHold(R.Config.Prefix)) continue;
    TemplateChart seen = ReadTemplateChart(chart, false);
    const ChartBinding binding = ReadChartBinding(seen, R.Config.Prefix, R.Config.Postfix);
    if (binding.dataset != AnsiUpperCase(ADSName)) continue;
    DescribeTemplateChart(chart, seen, false);
    if (seen.headerFooter && !R.Config.NeedHeaderFooterProc) continue;
    // Named with its place only when something is to be said of it.
    std::string whereText;
    auto where = [&]() -> const std::string& {
      if (whereText.empty()) {
        seen.place = word::PlaceOf(chart.Range());
        whereText = ChartName(seen) + AtPlace(seen);
      }
      return whereText;
    };
    const ChosenFields chosen = ChooseFields(binding, fields, numeric);
    for (const std::string& name : chosen.missing)
      R.Services.Warn("warning: " + where() + " names the field " + name + ", which " + ADSName + " does not have");

    word::ChartData data;
    TField* categoryField = chosen.category.empty() ? nullptr : ADataSet->FindField(chosen.category);
    data.categoryLabel = categoryField ? categoryField->DisplayLabel() : "";
    const bool numericCategories = chart.NumericCategories();
    std::vector<TField*> seriesFields;
    for (const auto& [field, look] : chosen.series) {
      TField* f = ADataSet->FindField(field);
      seriesFields.push_back(f);
      data.series.push_back({f->DisplayLabel(), {}, look});
    }
    {
      DatasetWalk walk(*ADataSet);
      long record = 0;
      for (ADataSet->First(); !ADataSet->Eof(); ADataSet->Next()) {
        ++record;
        auto warn = [&](TField* f, const std::string& text) {
          R.Services.Warn("warning: " + where() + ": " + f->FieldName() + " of record " + std::to_string(record) +
                          " is not a number (\"" + text + "\"); its point is left empty");
        };
        bool valid = true;
        std::string text;
        if (categoryField) {
          data.categories.push_back(GetFieldValue(R, categoryField, false));
          if (numericCategories) {
            data.categoryValues.push_back(NumberOf(R, categoryField, valid, text));
            if (!valid) warn(categoryField, text);
          }
        } else {
          data.categories.push_back(std::to_string(record));
          if (numericCategories) data.categoryValues.push_back(static_cast<double>(record));
        }
        for (std::size_t s = 0; s < seriesFields.size(); ++s) {
          data.series[s].values.push_back(NumberOf(R, seriesFields[s], valid, text));
          if (!valid) warn(seriesFields[s], text);
        }
      }
    }
    if (!binding.marker.empty()) {
      chart.RemoveFromTitle(binding.marker);
      const std::string alt = chart.AlternativeText();
      std::string rest = alt;
      for (std::size_t at = AsciiLower(rest).find(AsciiLower(binding.marker)); at != std::string::npos;
           at = AsciiLower(rest).find(AsciiLower(binding.marker)))
        rest.erase(at, binding.marker.size());
      if (rest != alt) chart.SetAlternativeText(Trim(rest));
    }
    const word::ChartFill fill = chart.SetData(data);
    if (!fill.workbook)
      R.Services.Warn("warning: " + where() + ": " + fill.problem + "; the chart shows the data, which its " +
                      "workbook does not hold");
  }
}

std::vector<TemplateChart> TemplateCharts(const word::Document& ADocument) {
  std::vector<TemplateChart> out;
  word::Charts charts = ADocument.Charts();
  for (long i = 1, n = charts.Count(); i <= n; ++i) out.push_back(ReadTemplateChart(charts.Item(i), true));
  return out;
}

std::vector<Finding> CheckCharts(const std::vector<TemplateChart>& ACharts, const TemplateCheckInputs& AInputs) {
  std::vector<Finding> out;
  for (const TemplateChart& c : ACharts) {
    const ChartBinding b = ReadChartBinding(c, AInputs.prefix, AInputs.postfix);
    if (b.dataset.empty()) continue;
    auto add = [&](Finding::Kind kind, Finding::Severity severity, const std::string& message) {
      Finding f;
      f.kind = kind;
      f.construct = "chart";
      f.severity = severity;
      f.message = message;
      f.dataset = b.dataset;
      SetPlace(f, c.place.name, c.place.paragraph, c.place.cells, c.name);
      out.push_back(std::move(f));
    };
    std::string fields;
    if (!b.categoryField.empty()) fields = "categories " + b.categoryField;
    std::string series;
    for (const std::string& s : b.seriesFields)
      if (!s.empty()) series += (series.empty() ? "" : ", ") + s;
    if (!series.empty()) fields += (fields.empty() ? "" : "; ") + std::string("series ") + series;
    add(Finding::Kind::Construct, Finding::Severity::None,
        c.kind + " chart" + (fields.empty() ? "" : ": " + fields));
    for (const std::string& other : b.otherDatasets)
      add(Finding::Kind::Problem, Finding::Severity::Warning,
          "the chart of " + b.dataset + " names " + other + ", of another dataset, which it leaves out");
    if (c.headerFooter && !AInputs.headerFooter)
      add(Finding::Kind::Problem, Finding::Severity::Warning, "the chart is in a header or footer, which are not filled");
    if (!AInputs.datasetsGiven) continue;
    auto fieldsOf = AInputs.datasets.find(b.dataset);
    if (fieldsOf == AInputs.datasets.end()) {
      add(Finding::Kind::Problem, Finding::Severity::Error, "no dataset " + b.dataset + " is given for the chart");
      continue;
    }
    std::vector<std::string> names;
    std::vector<bool> numeric;
    for (const TemplateField& f : fieldsOf->second) {
      names.push_back(f.name);
      numeric.push_back(f.numeric);
    }
    for (const std::string& missing : ChooseFields(b, names, numeric).missing)
      add(Finding::Kind::Problem, Finding::Severity::Error, "the chart names the field " + missing + ", which " +
                                                                b.dataset + " does not have");
  }
  return out;
}

}  // namespace kestrane
