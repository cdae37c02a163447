// Charts filled from a dataset. A chart is bound by Marks.Prefix + "chart:" + DSNAME +
// Marks.Postfix in its title or its alternative text, or by field tags as its series names
// (Prefix + DSNAME + "." + FIELD + Postfix) and as its first category (the field of the
// categories). Filling writes one category per record, in order, with a point of each series,
// into the chart and its embedded workbook; the marker leaves the title and the alternative text.
// Render and check read the binding with the same reader.
#pragma once

#include <string>
#include <vector>

#include "kestrane/automation/outline.h"
#include "kestrane/finding.h"

namespace kestrane {

class RunContext;
class TDataSet;
struct TemplateCheckInputs;

// A chart as a template shows it: what ReadChartBinding reads, and where it stands.
struct TemplateChart {
  word::TextPlace place;
  std::string name, kind;
  std::string title, alternativeText;
  std::vector<std::string> seriesNames;
  std::string firstCategory;
  bool headerFooter = false;  // in a header or footer
};

struct ChartBinding {
  std::string dataset;  // upper case; "" when the chart is bound to none
  std::string marker;   // the chart marker as written ("" when bound by field tags)
  // Per template series: the field it names ("" for none), and whether a tag names it (else its
  // plain name may be a field's, with a marker).
  std::vector<std::string> seriesFields;
  std::vector<bool> seriesTagged;
  std::string categoryField;
  bool categoryTagged = false;
  std::vector<std::string> otherDatasets;  // tags of another dataset, ignored
};

ChartBinding ReadChartBinding(const TemplateChart& AChart, const std::string& APrefix, const std::string& APostfix);

// Fills every chart of the report bound to ADataSet (listed as ADSName), headers' and footers'
// when NeedHeaderFooterProc. A value that is no number leaves its point empty, with a warning.
void ParseCharts(RunContext& R, TDataSet* ADataSet, const std::string& ADSName);

// The charts of a template, and what `check` lists of them: each bound chart with its dataset
// and fields, and the problems a render would meet.
std::vector<TemplateChart> TemplateCharts(const word::Document& ADocument);
std::vector<Finding> CheckCharts(const std::vector<TemplateChart>& ACharts, const TemplateCheckInputs& AInputs);

}  // namespace kestrane
