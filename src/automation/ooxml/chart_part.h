// A chart part (DrawingML charts, word/charts/chartN.xml) as the engine reads and rewrites it:
// what the chart is and shows (its kind, title, series names and cached categories), its title
// with a piece of text taken out, and the chart made to show new data: every series' name,
// categories and values written into its caches and pointed at the cells of the embedded
// workbook that hold them. Everything the rewrite does not touch (styles, axes, labels, the
// extensions of later Office versions) is kept as it was.
#pragma once

#include <string>
#include <vector>

#include "kestrane/automation/word.h"

namespace kestrane::word::ooxml {

inline constexpr const char* kChartUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char* kChartContentType =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

struct ChartView {
  std::string kind;  // as Chart::Kind() names it
  bool hasTitle = false;
  std::string title;  // its paragraphs joined by "\n"
  std::vector<std::string> seriesNames;
  std::vector<std::string> categories;  // the first series' categories (x values), as cached
  bool numericCategories = false;       // those are numbers (a scatter chart's x values)
  std::string workbookId;               // the relationship id of the embedded data ("" when none)
  std::string sheet;                    // the sheet the chart's first reference names ("" when none)
};

// Throws kestrane::Exception when the part is not a chart.
ChartView ReadChart(const std::string& xml);
// The chart with `piece` (compared without regard to ASCII letter case) taken out of its title,
// each time it occurs; a title left without text goes, and the chart then shows none.
std::string ChartWithoutInTitle(const std::string& xml, const std::string& piece);
// The chart showing `data`, its references naming `sheet` (column A the categories, B on the
// series, row 1 the names). Series take the look of the template series they name; a series
// without one is a copy of the first, its theme colours moved on to the series' own. Template
// series that no series names are removed.
std::string FilledChart(const std::string& xml, const ChartData& data, const std::string& sheet);

// The drawing markup of a chart (an inline picture's object or a floating shape's markup): the
// relationship id of its chart part ("" when it shows no chart), its alternative text, and the
// markup with another alternative text ("" removes it).
std::string ChartRelationshipId(const std::string& drawing);
std::string DrawingDescription(const std::string& drawing);
std::string WithDrawingDescription(const std::string& drawing, const std::string& text);

// Whether text may stand in markup's text or attributes: false when neither it nor its escaped
// form occurs (a quick look, before parsing).
bool MarkupMayHold(const std::string& markup, const std::string& text);

// A1-style names: the column letters of a 0-based column, and a sheet name as a formula writes it.
std::string ColumnName(std::size_t column);
std::string SheetInFormula(const std::string& sheet);
// A number as a cache or a cell holds it: the shortest text that reads back the same.
std::string NumberText(double value);

}  // namespace kestrane::word::ooxml
