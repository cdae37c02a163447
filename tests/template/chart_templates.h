// Chart templates as Word writes them: a drawing in the text naming a chart part
// (word/charts/chartN.xml) whose own relationship names an embedded workbook
// (word/embeddings/Microsoft_Excel_WorksheetN.xlsx) holding the chart's data in its first sheet,
// with a table over it, shared strings and styles. A document made with the test document builder
// takes its charts afterwards: each drawing's markup names its chart by a placeholder id that
// AddCharts replaces with the relationship it makes from the part the drawing stands in.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "automation/package/package.h"

namespace kestrane::testing {

// Turns plans of charts into the Office Open XML parts a document needs to show them. A test puts
// the markup of ChartDrawing or its paragraph variants into a document under a number n, then
// passes the finished bytes and the plans, in that order, to AddCharts. For each plan AddCharts
// has ChartXml write the chart part and, where one is wanted, ChartWorkbook the embedded workbook,
// then ties them together through relationships. ChartXml and ChartWorkbook share no state but
// must agree on the sheet: headings in row 1, categories in column A from row 2, series i in
// column i + 1.
struct ChartSeriesPlan {
  std::string name;
  std::vector<double> values;
};

// One chart to make, its place in the vector given to AddCharts being its number less one. The
// defaults alone give a complete column chart of two categories and one series.
struct ChartPlan {
  // Compared as exact text in ChartXml and Series; any other word leaves the plot area without a
  // chart.
  std::string kind = "column";  // column, bar, line, area, pie, doughnut, scatter
  std::string title;            // "" for none
  // For a scatter chart these are the x values, still given as text. Their number sets the last
  // row of the ranges that the series refer to.
  std::vector<std::string> categories{"A", "B"};
  // Values pair with categories by index, so a series should hold no more values than there are
  // categories; it may hold fewer.
  std::vector<ChartSeriesPlan> series{{"Series 1", {1, 2}}};
  bool workbook = true;           // embedded; false: the chart names none
  // Looked at only while `workbook` is true. Empty means the workbook is generated from this plan.
  std::string workbookBytes;      // when set, the embedded part's bytes (a broken one, say)
  // A name under word/ without its .xml. The part must already be in the document and hold the
  // drawing, since AddCharts reads it to fill in the placeholder.
  std::string part = "document";  // the part whose drawing shows it: "document" or "header1"
};

// Escapes text for both element content and double-quoted attributes, in one pass over the input,
// so the ampersand of an inserted entity is not escaped again: `a<b&c` becomes `a&lt;b&amp;c`. A
// single quote stays as it is, so the result must not go into a single-quoted attribute.
inline std::string XmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// The inline drawing of chart `n` (its placeholder "@CHARTn@"), with an alternative text.
inline std::string ChartDrawing(int n, int drawingId, const std::string& descr = "") {
  // Only the c prefix is declared here; w, wp, a and r must be declared by the part that the run
  // is put into. The size is in EMU, 914400 to the inch, so 4572000 by 2743200 is 5 by 3 inches.
  // An empty descr leaves the attribute out altogether instead of writing an empty one.
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"4572000\" "
         "cy=\"2743200\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" +
         std::to_string(drawingId) + "\" name=\"Chart " + std::to_string(n) + "\"" +
         (descr.empty() ? "" : " descr=\"" + XmlText(descr) + "\"") +
         "/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"@CHART" +
         std::to_string(n) + "@\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// A floating chart, anchored in its paragraph, as Word writes one that text wraps around.
inline std::string FloatingChartParagraph(int n, int drawingId, const std::string& descr = "") {
  // Returns a whole paragraph, with text of its own for the chart to float beside, so it must not
  // be nested in another one. The placeholder and the prefixes work as in ChartDrawing; the chart
  // measures 3 by 1.5 inches.
  return "<w:p><w:r><w:t>Beside a floating chart.</w:t></w:r><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" "
         "distL=\"114300\" distR=\"114300\" simplePos=\"0\" relativeHeight=\"2\" behindDoc=\"0\" locked=\"0\" "
         "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\">"
         "<wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0"
         "</wp:posOffset></wp:positionV><wp:extent cx=\"2743200\" cy=\"1371600\"/><wp:effectExtent l=\"0\" t=\"0\" "
         "r=\"0\" b=\"0\"/><wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"" + std::to_string(drawingId) +
         "\" name=\"Chart " + std::to_string(n) + "\"" + (descr.empty() ? "" : " descr=\"" + XmlText(descr) + "\"") +
         "/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"@CHART" + std::to_string(n) +
         "@\"/></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

// A paragraph with nothing but the inline chart, to stand directly in a body or a header.
inline std::string ChartParagraph(int n, int drawingId, const std::string& descr = "") {
  return "<w:p>" + ChartDrawing(n, drawingId, descr) + "</w:p>";
}

namespace chart_detail {

// Writes a number as briefly as to_string's six decimals allow; what lies beyond them is rounded
// away.
inline std::string Num(double v) {
  std::string s = std::to_string(v);
  // Stripping stops at the decimal point, so zeros of the whole part survive: 1.500000 becomes
  // 1.5, while 100.000000 becomes `100.` and loses its point in the next step.
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Column letter for a zero-based index: 0 is A, 1 is B, 25 is Z. There are no two-letter columns,
// so with the categories in A a chart can have at most 25 series.
inline std::string Column(std::size_t i) { return std::string(1, static_cast<char>('A' + i)); }

// The copy of the texts kept inside the chart, which lets it be drawn without opening the
// workbook. Point indexes count from 0, and ptCount must match the number of points written.
inline std::string StrCache(const std::vector<std::string>& texts) {
  std::string x = "<c:strCache><c:ptCount val=\"" + std::to_string(texts.size()) + "\"/>";
  for (std::size_t i = 0; i < texts.size(); ++i)
    x += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + XmlText(texts[i]) + "</c:v></c:pt>";
  return x + "</c:strCache>";
}

// The numeric counterpart of StrCache. ptCount is the number of this series' own values, which may
// be below the number of categories.
inline std::string NumCache(const std::vector<double>& values) {
  std::string x = "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
                  std::to_string(values.size()) + "\"/>";
  for (std::size_t i = 0; i < values.size(); ++i)
    x += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + Num(values[i]) + "</c:v></c:pt>";
  return x + "</c:numCache>";
}

// One c:ser element, with references into the sheet and cached copies of what they refer to. The
// schema fixes the order of the children, so the appends below cannot be rearranged: name, shape,
// invertIfNegative or marker, data points, categories or x values, values, smooth.
inline std::string Series(const ChartPlan& c, std::size_t i) {
  const ChartSeriesPlan& s = c.series[i];
  // The series sits one column right of its index because A holds the categories, and the last row
  // is one more than their number because row 1 holds headings. With the default plan, series 0
  // takes its name from $B$1, its categories from $A$2:$A$3 and its values from $B$2:$B$3.
  const std::string n = std::to_string(i), col = Column(i + 1), last = std::to_string(c.categories.size() + 1);
  const bool xy = c.kind == "scatter";
  const bool pie = c.kind == "pie" || c.kind == "doughnut";
  std::string x = "<c:ser><c:idx val=\"" + n + "\"/><c:order val=\"" + n + "\"/><c:tx><c:strRef><c:f>Sheet1!$" + col +
                  "$1</c:f>" + StrCache({s.name}) + "</c:strRef></c:tx>";
  // The theme has six accents, so colours repeat from the seventh series on: index 5 gives
  // accent6, index 6 accent1 again.
  const std::string accent = "<a:solidFill><a:schemeClr val=\"accent" + std::to_string(i % 6 + 1) + "\"/></a:solidFill>";
  // Lines and scatter series are coloured through their stroke, columns, bars and areas through
  // their fill. Pies and doughnuts get nothing here, as their colours belong to the slices.
  if (c.kind == "line" || xy)
    x += "<c:spPr><a:ln w=\"28575\" cap=\"rnd\">" + accent + "<a:round/></a:ln></c:spPr>";
  else if (!pie)
    x += "<c:spPr>" + accent + "</c:spPr>";
  // Keeps the series' colour for negative values too. The element is allowed in bar series, which
  // columns also are, but not in the other kinds made here.
  if (c.kind == "column" || c.kind == "bar") x += "<c:invertIfNegative val=\"0\"/>";
  if (c.kind == "line" || xy)
    x += "<c:marker><c:symbol val=\"circle\"/><c:size val=\"5\"/><c:spPr>" + accent + "</c:spPr></c:marker>";
  // One data point per category, so each slice has its own accent, cycling after six as the series
  // do.
  if (pie)
    for (std::size_t p = 0; p < c.categories.size(); ++p)
      x += "<c:dPt><c:idx val=\"" + std::to_string(p) + "\"/><c:bubble3D val=\"0\"/><c:spPr><a:solidFill><a:schemeClr val=\"accent" +
           std::to_string(p % 6 + 1) + "\"/></a:solidFill></c:spPr></c:dPt>";
  const std::string catRange = "Sheet1!$A$2:$A$" + last, valRange = "Sheet1!$" + col + "$2:$" + col + "$" + last;
  if (xy) {
    // Word caches x values that are no numbers as text.
    std::vector<double> xs;
    // Stays true only if every category is a number as a whole. One text among them turns all the
    // x values into text.
    bool numbers = true;
    for (const std::string& t : c.categories) {
      char* end = nullptr;
      xs.push_back(std::strtod(t.c_str(), &end));
      // The empty string needs its own test: strtod stops at once on its terminating zero, which
      // would otherwise pass for a number read to the end. `1.5` passes, `2 kg` fails at the
      // space.
      numbers = numbers && end && *end == 0 && !t.empty();
    }
    // xs also holds what strtod returned for texts that are no numbers, so it is used only when
    // all of them parsed; otherwise the original texts are cached.
    x += numbers ? "<c:xVal><c:numRef><c:f>" + catRange + "</c:f>" + NumCache(xs) + "</c:numRef></c:xVal>"
                 : "<c:xVal><c:strRef><c:f>" + catRange + "</c:f>" + StrCache(c.categories) + "</c:strRef></c:xVal>";
    x += "<c:yVal><c:numRef><c:f>" + valRange + "</c:f>" + NumCache(s.values) + "</c:numRef></c:yVal>";
  } else {
    // Other kinds keep their categories as text even when they look like numbers.
    x += "<c:cat><c:strRef><c:f>" + catRange + "</c:f>" + StrCache(c.categories) + "</c:strRef></c:cat>";
    x += "<c:val><c:numRef><c:f>" + valRange + "</c:f>" + NumCache(s.values) + "</c:numRef></c:val>";
  }
  // Joins the points with straight segments; only line and scatter series of the kinds made here
  // have this element.
  if (c.kind == "line" || xy) x += "<c:smooth val=\"0\"/>";
  return x + "</c:ser>";
}

// The horizontal axis 101 and the vertical axis 102, each naming the other in crossAx. These ids
// must match the ones ChartXml lists in the plot. A scatter chart measures along both axes and so
// gets two value axes; the other kinds with axes get a category axis at the bottom.
inline std::string Axes(bool xy) {
  const std::string common = "<c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>";
  const std::string first = xy ? "<c:valAx><c:axId val=\"101\"/>" + common +
                                     "<c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
                                     "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos "
                                     "val=\"nextTo\"/><c:crossAx val=\"102\"/><c:crosses val=\"autoZero\"/>"
                                     "<c:crossBetween val=\"midCat\"/></c:valAx>"
                               : "<c:catAx><c:axId val=\"101\"/>" + common +
                                     "<c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
                                     "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos "
                                     "val=\"nextTo\"/><c:crossAx val=\"102\"/><c:crosses val=\"autoZero\"/><c:auto "
                                     "val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:noMultiLvlLbl "
                                     "val=\"0\"/></c:catAx>";
  // The vertical axis differs in crossBetween alone: `between` leaves half a category of room on
  // either side for columns, `midCat` lets scatter points start on the axis itself.
  return first + "<c:valAx><c:axId val=\"102\"/>" + common +
         "<c:axPos val=\"l\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:majorTickMark "
         "val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"101\"/><c:crosses "
         "val=\"autoZero\"/><c:crossBetween val=\"" +
         std::string(xy ? "midCat" : "between") + "\"/></c:valAx>";
}

// Assembles the chart part from the inside out: series, plot with its axes, title, then the frame
// around them.
inline std::string ChartXml(const ChartPlan& c) {
  std::string series;
  for (std::size_t i = 0; i < c.series.size(); ++i) series += Series(c, i);
  std::string plot;
  // Listed inside the plot to bind it to the axes that follow it in the plot area. Pie and
  // doughnut charts have neither the ids nor axes.
  const std::string axIds = "<c:axId val=\"101\"/><c:axId val=\"102\"/>";
  if (c.kind == "column" || c.kind == "bar")
    plot = "<c:barChart><c:barDir val=\"" + std::string(c.kind == "bar" ? "bar" : "col") +
           "\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>" + series +
           "<c:gapWidth val=\"150\"/>" + axIds + "</c:barChart>" + Axes(false);
  else if (c.kind == "line")
    plot = "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>" + series +
           "<c:marker val=\"1\"/>" + axIds + "</c:lineChart>" + Axes(false);
  else if (c.kind == "area")
    plot = "<c:areaChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>" + series + axIds + "</c:areaChart>" +
           Axes(false);
  else if (c.kind == "pie")
    plot = "<c:pieChart><c:varyColors val=\"1\"/>" + series + "<c:firstSliceAng val=\"0\"/></c:pieChart>";
  else if (c.kind == "doughnut")
    plot = "<c:doughnutChart><c:varyColors val=\"1\"/>" + series +
           "<c:firstSliceAng val=\"0\"/><c:holeSize val=\"50\"/></c:doughnutChart>";
  else if (c.kind == "scatter")
    plot = "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>" + series + axIds +
           "</c:scatterChart>" + Axes(true);
  std::string title;
  if (!c.title.empty())
    title = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>" +
            XmlText(c.title) + "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
  // With no title, autoTitleDeleted is 1, as a chart of one series could otherwise show the
  // series' name as an automatic title. The workbook is referred to by a fixed rId1, which must be
  // the id of the chart part's first relationship: AddCharts adds the workbook's before any other
  // and does not pass its id on.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:date1904 val=\"0\"/>"
         "<c:lang val=\"en-US\"/><c:roundedCorners val=\"0\"/><c:chart>" +
         title + "<c:autoTitleDeleted val=\"" + (c.title.empty() ? "1" : "0") + "\"/><c:plotArea><c:layout/>" + plot +
         "</c:plotArea><c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend><c:plotVisOnly val=\"1\"/>"
         "<c:dispBlanksAs val=\"gap\"/></c:chart>" +
         (c.workbook ? "<c:externalData r:id=\"rId1\"><c:autoUpdate val=\"0\"/></c:externalData>" : "") +
         "</c:chartSpace>";
}

}  // namespace chart_detail

// The workbook Word embeds for a chart's data: column A the categories, a column per series.
inline std::string ChartWorkbook(const ChartPlan& c) {
  using namespace chart_detail;
  word::Package pkg = word::Package::Create("chart.xlsx");
  pkg.EnsureDefault("xml", "application/xml");
  pkg.EnsureDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
  const std::string ss = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  pkg.AddRelationship("", word::kRelOfficeDocument, "xl/workbook.xml");
  // AddRelationship returns the id that the sheet element must carry, so the relationship is made
  // while the markup is being put together. Its target is relative to the folder of the part it
  // starts from, here xl/.
  pkg.Write("xl/workbook.xml", prolog + "<workbook" + ns + "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"" +
                                   pkg.AddRelationship("xl/workbook.xml", rel + "worksheet", "worksheets/sheet1.xml") +
                                   "\"/></sheets></workbook>");
  pkg.SetContentTypeOverride("xl/workbook.xml", ss + "sheet.main+xml");
  pkg.Write("xl/styles.xml", prolog + "<styleSheet" + ns +
                                 "><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills "
                                 "count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                                 "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
                                 "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
                                 "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
                                 "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                                 "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
                                 "</cellStyles></styleSheet>");
  pkg.SetContentTypeOverride("xl/styles.xml", ss + "styles+xml");
  pkg.AddRelationship("xl/workbook.xml", rel + "styles", "styles.xml");
  // Entry 0 is the heading of A1 above the categories. It is a single space because a table's
  // header cell must hold the same text as its column's name, which is written as a space further
  // down.
  std::vector<std::string> strings{" "};
  // Adds a text and returns its index for a cell of type s. Equal texts are not merged. The
  // default plan gives 0 for the space, 1 for `Series 1`, 2 for `A` and 3 for `B`.
  auto shared = [&](const std::string& s) {
    strings.push_back(s);
    return std::to_string(strings.size() - 1);
  };
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>";
  for (std::size_t i = 0; i < c.series.size(); ++i)
    rows += "<c r=\"" + Column(i + 1) + "1\" t=\"s\"><v>" + shared(c.series[i].name) + "</v></c>";
  rows += "</row>";
  // Category r goes to row r + 2, below the headings, where the ranges made by Series expect it.
  for (std::size_t r = 0; r < c.categories.size(); ++r) {
    const std::string n = std::to_string(r + 2);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + shared(c.categories[r]) + "</v></c>";
    // A series with fewer values than categories leaves its remaining cells out, so they are blank
    // and not zero.
    for (std::size_t i = 0; i < c.series.size(); ++i)
      if (r < c.series[i].values.size())
        rows += "<c r=\"" + Column(i + 1) + n + "\"><v>" + Num(c.series[i].values[r]) + "</v></c>";
    rows += "</row>";
  }
  // The table covers headings and data: one column for the categories plus one per series, one row
  // more than there are categories. The default plan gives A1:B3.
  const std::string ref = "A1:" + Column(c.series.size()) + std::to_string(c.categories.size() + 1);
  pkg.Write("xl/worksheets/sheet1.xml", prolog + "<worksheet" + ns + "><dimension ref=\"" + ref + "\"/><sheetData>" +
                                            rows + "</sheetData><tableParts count=\"1\"><tablePart r:id=\"" +
                                            pkg.AddRelationship("xl/worksheets/sheet1.xml", rel + "table",
                                                                "../tables/table1.xml") +
                                            "\"/></tableParts></worksheet>");
  pkg.SetContentTypeOverride("xl/worksheets/sheet1.xml", ss + "worksheet+xml");
  // Column ids count from 1, so series i has id i + 2. The names repeat the texts of the header
  // cells and must change together with them.
  std::string columns = "<tableColumn id=\"1\" name=\" \"/>";
  for (std::size_t i = 0; i < c.series.size(); ++i)
    columns += "<tableColumn id=\"" + std::to_string(i + 2) + "\" name=\"" + XmlText(c.series[i].name) + "\"/>";
  pkg.Write("xl/tables/table1.xml", prolog + "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                             "id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"" + ref +
                                        "\" totalsRowShown=\"0\"><tableColumns count=\"" +
                                        std::to_string(c.series.size() + 1) + "\">" + columns +
                                        "</tableColumns><tableStyleInfo name=\"TableStyleMedium2\" showFirstColumn=\"0\" "
                                        "showLastColumn=\"0\" showRowStripes=\"1\" showColumnStripes=\"0\"/></table>");
  pkg.SetContentTypeOverride("xl/tables/table1.xml", ss + "table+xml");
  // Written only now, since building the rows is what fills the list. The entries must keep their
  // order, as cells refer to them by position, and xml:space keeps the lone space of entry 0 from
  // being dropped.
  std::string sst;
  for (const std::string& s : strings) sst += "<si><t xml:space=\"preserve\">" + XmlText(s) + "</t></si>";
  pkg.Write("xl/sharedStrings.xml", prolog + "<sst" + ns + " count=\"" + std::to_string(strings.size()) +
                                        "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">" + sst + "</sst>");
  pkg.SetContentTypeOverride("xl/sharedStrings.xml", ss + "sharedStrings+xml");
  pkg.AddRelationship("xl/workbook.xml", rel + "sharedStrings", "sharedStrings.xml");
  return pkg.SaveToBytes();
}

// Word's colours for charts come from the document's theme: a small one, with Office's accents.
inline std::string Theme() {
  // phClr stands for the colour of whatever shape uses the style, so the theme's fills and lines
  // take on the accent chosen there.
  auto fill = [](const char* v) { return std::string("<a:solidFill><a:schemeClr val=\"") + v + "\"/></a:solidFill>"; };
  // The schema asks for at least three entries in each style list of a theme's format scheme,
  // hence the threefold fills, lines and effects.
  const std::string fills = fill("phClr") + fill("phClr") + fill("phClr");
  const std::string line = "<a:ln w=\"6350\">" + fill("phClr") + "</a:ln>";
  const char* accents[] = {"4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47"};
  // The colour scheme has a fixed order: dark and light pairs, the six accents, then the two
  // hyperlink colours. The accents here are what accent1 to accent6 in the chart markup resolve
  // to.
  std::string colours = "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
                        "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>";
  for (int i = 0; i < 6; ++i)
    colours += "<a:accent" + std::to_string(i + 1) + "><a:srgbClr val=\"" + accents[i] + "\"/></a:accent" +
               std::to_string(i + 1) + ">";
  colours += "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>";
  const std::string font = "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a:theme "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office\"><a:themeElements>"
         "<a:clrScheme name=\"Office\">" + colours + "</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont>" + font +
         "</a:majorFont><a:minorFont>" + font + "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Office\">"
         "<a:fillStyleLst>" + fills + "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
         "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>"
         "</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>" + fills +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// The document's bytes with its charts: chart n of `charts` (1-based) is the one whose drawing
// names "@CHARTn@".
inline std::string AddCharts(const std::string& docx, const std::vector<ChartPlan>& charts) {
  word::Package pkg = word::Package::FromBytes(docx, "template.docx");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  pkg.EnsureDefault("xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // A theme the document brings along is kept, and its accents then colour the charts.
  if (!pkg.Has("word/theme/theme1.xml")) {
    pkg.Write("word/theme/theme1.xml", Theme());
    pkg.SetContentTypeOverride("word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    pkg.AddRelationship("word/document.xml", rel + "theme", "theme/theme1.xml");
  }
  // Numbers start at 1 on each call and name the parts, so all charts of a document belong in one
  // call; a second would use the same part names again.
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const ChartPlan& c = charts[i];
    const std::string n = std::to_string(i + 1);
    const std::string chart = "word/charts/chart" + n + ".xml";
    pkg.Write(chart, chart_detail::ChartXml(c));
    pkg.SetContentTypeOverride(chart, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
    if (c.workbook) {
      const std::string book = "word/embeddings/Microsoft_Excel_Worksheet" + n + ".xlsx";
      // Bytes given by the plan go in as they are, unchecked, under the name and relationship a
      // generated workbook would have.
      pkg.Write(book, c.workbookBytes.empty() ? ChartWorkbook(c) : c.workbookBytes);
      pkg.AddRelationship(chart, rel + "package", "../embeddings/Microsoft_Excel_Worksheet" + n + ".xlsx");
    }
    const std::string part = "word/" + c.part + ".xml";
    // Relationship ids belong to the part that uses them, so a chart in a header needs its
    // relationship from header1 and not from the document.
    const std::string id = pkg.AddRelationship(part, rel + "chart", "charts/chart" + n + ".xml");
    std::string xml = pkg.Read(part);
    // The closing @ keeps chart 1 from matching inside the placeholder of chart 10.
    const std::string placeholder = "@CHART" + n + "@";
    // Replaces each occurrence in this part, so several drawings may show the same chart. A
    // placeholder standing in a part other than the plan's is left unreplaced.
    for (std::size_t at = xml.find(placeholder); at != std::string::npos; at = xml.find(placeholder))
      xml.replace(at, placeholder.size(), id);
    pkg.Write(part, xml);
  }
  return pkg.SaveToBytes();
}

}  // namespace kestrane::testing
