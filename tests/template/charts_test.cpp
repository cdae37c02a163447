// Charts filled from datasets: each kind of chart bound each way (a marker in the title or the
// alternative text, field tags as series names and first category), read back from the report's
// chart parts and, with openpyxl, from their embedded workbooks, and drawn by LibreOffice (a
// picture of the page kept in the test output); charts in a table cell, a header and a text box,
// and one per record of a repeated block; bad values, no records and missing or broken workbooks;
// what `check` lists; and a chart LibreOffice made.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "automation/schema_checks.h"
#include "core/component_fixture.h"
#include "kestrane/automation/services.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/kestrane.h"
#include "template/chart_templates.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace kestrane {
namespace {

using testing::AddCharts;
using testing::ChartParagraph;
using testing::ChartPlan;

// Months with units sold, sales and costs.
std::unique_ptr<TMemDataSet> Sales() {
  // Field order matters to the tests. MONTH stands first, so a chart with no category tag takes it
  // for its categories, and a chart whose series name no field gets UNITS, SALES and COSTS as
  // series in this order.
  auto ds = std::make_unique<TMemDataSet>();
  ds->AddFieldDef("MONTH", ftString, 20);
  ds->AddFieldDef("UNITS", ftInteger);
  ds->AddFieldDef("SALES", ftFloat);
  ds->AddFieldDef("COSTS", ftFloat);
  ds->Open();
  ds->AppendRecord({std::string("Jan"), 1, 10.5, 4.0});
  ds->AppendRecord({std::string("Feb"), 2, 12.0, 5.0});
  ds->AppendRecord({std::string("Mar"), 3, 9.0, 6.0});
  ds->AppendRecord({std::string("Apr"), 4, 14.25, 7.0});
  ds->First();
  return ds;
}

// A chart as the report holds it: its title, and per series its name, categories and values as
// cached (an empty text where the cache has no point), with each cache's point count.
struct SeenSeries {
  std::string name;
  std::vector<std::string> categories, values;
  // Stays -1 when the values carry no ptCount at all, which tells that case from a cache that
  // declares 0 points.
  long valueCount = -1;
};
struct SeenChart {
  std::string part, title, descr;
  // Kept apart from the text, since a title element with no text and no title element both leave
  // title as "".
  bool hasTitle = false;
  std::vector<SeenSeries> series;
  std::string workbook;  // the embedded workbook's part, "" when none
};

// Cuts the prefix at the first colon, so "c:chart" gives "chart" and a name without a prefix comes
// back whole. The result points into the given name and is good only as long as that name is.
const char* Local(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}
// Looks at direct children only and gives the first match. With none it returns pugixml's empty
// node, on which further lookups just find nothing, so calls can be chained without a check at
// each step.
pugi::xml_node ChildOf(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c : n.children())
    if (std::strcmp(Local(c.name()), local) == 0) return c;
  return {};
}
// Walks all descendants in document order, a node before its own children, and goes on below a
// match, so nested matches are reported too. The starting node itself is not tested.
void Each(pugi::xml_node n, const char* local, const std::function<void(pugi::xml_node)>& fn) {
  for (pugi::xml_node c : n.children()) {
    if (std::strcmp(Local(c.name()), local) == 0) fn(c);
    Each(c, local, fn);
  }
}

// Rebuilds a cache as a list with its gaps. The count is read first and sizes the list, then each
// point goes to its idx: a ptCount of 3 with points 0 and 2 holding 10 and 2.5 gives "10", "",
// "2.5". With no ptCount, *count is left as the caller set it.
std::vector<std::string> Points(pugi::xml_node source, long* count = nullptr) {
  std::vector<std::string> out;
  Each(source, "ptCount", [&](pugi::xml_node n) {
    if (count) *count = n.attribute("val").as_int();
    out.resize(n.attribute("val").as_uint());
  });
  Each(source, "pt", [&](pugi::xml_node pt) {
    const std::size_t idx = pt.attribute("idx").as_uint();
    // A point past the declared count makes the list longer instead of being dropped, so a count
    // that is too small shows up in the comparison.
    if (idx >= out.size()) out.resize(idx + 1);
    out[idx] = ChildOf(pt, "v").text().get();
  });
  return out;
}

// The charts of a part's drawings, in order.
std::vector<SeenChart> ChartsOf(word::Package& pkg, const std::string& part) {
  std::vector<SeenChart> out;
  pugi::xml_document doc;
  const std::string& xml = pkg.Read(part);
  doc.load_buffer(xml.data(), xml.size());
  std::map<std::string, std::string> targets;
  // Relationship ids are unique only within one part, so the table is built from this part's own
  // relationships. A header's charts are found by passing the header as the part.
  for (const word::Relationship& r : pkg.Relationships(part)) targets[r.id] = pkg.ResolveTarget(part, r.target);
  Each(doc, "docPr", [&](pugi::xml_node docPr) {
    pugi::xml_node drawing = docPr.parent();  // wp:inline or wp:anchor
    // A text box's content held twice: its VML copy shows the same charts again.
    for (pugi::xml_node up = drawing.parent(); up; up = up.parent())
      if (std::strcmp(Local(up.name()), "Fallback") == 0) return;
    // The drawing's own graphic (a text box's holds its content's drawings further down).
    const std::string id = ChildOf(ChildOf(ChildOf(drawing, "graphic"), "graphicData"), "chart").attribute("r:id").value();
    // Drawings that are no chart, a text box among them, end here. A chart inside the text box has
    // a docPr of its own, which the same walk reaches later.
    if (id.empty()) return;
    SeenChart seen;
    seen.part = targets[id];
    // An absent descr reads as "", just as an emptied one does, so the tests do not tell the two
    // apart.
    Each(drawing, "docPr", [&](pugi::xml_node n) { seen.descr = n.attribute("descr").value(); });
    pugi::xml_document chart;
    const std::string& cx = pkg.Read(seen.part);
    // pugixml drops text made only of white space by default. The extra flag keeps it, so a title
    // run holding a single space still counts in the title compared below.
    chart.load_buffer(cx.data(), cx.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    pugi::xml_node c = ChildOf(chart.document_element(), "chart");
    // A title may be split over several runs, so the text of each is added up in order.
    if (pugi::xml_node t = ChildOf(c, "title")) {
      seen.hasTitle = true;
      Each(t, "t", [&](pugi::xml_node n) { seen.title += n.text().get(); });
    }
    Each(c, "ser", [&](pugi::xml_node ser) {
      SeenSeries s;
      const std::vector<std::string> name = Points(ChildOf(ser, "tx"));
      s.name = name.empty() ? "" : name[0];
      // Scatter charts keep their data in xVal and yVal where the other kinds have cat and val.
      // Both pairs land in the same two lists, so the tests compare every kind the same way.
      s.categories = Points(ChildOf(ser, "cat") ? ChildOf(ser, "cat") : ChildOf(ser, "xVal"));
      s.values = Points(ChildOf(ser, "val") ? ChildOf(ser, "val") : ChildOf(ser, "yVal"), &s.valueCount);
      seen.series.push_back(s);
    });
    // The chart names its workbook by a relationship id on externalData. Without that element the
    // attribute loop runs over nothing, book stays "", no relationship matches it and workbook
    // stays "".
    std::string book;
    for (pugi::xml_attribute a : ChildOf(chart.document_element(), "externalData").attributes())
      if (std::string(a.name()) == "r:id") book = a.value();
    for (const word::Relationship& r : pkg.Relationships(seen.part))
      if (r.id == book) seen.workbook = pkg.ResolveTarget(seen.part, r.target);
    out.push_back(seen);
  });
  return out;
}

// Empty entries keep their separators: "1" and "" give "1,". An empty list and a list of one empty
// text both give "", which is why the tests compare point counts as well.
std::string Join(const std::vector<std::string>& v, const char* sep = ",") {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

// Opened as binary so that the bytes come back unchanged. A file that cannot be opened gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first sheet of a workbook as openpyxl reads it: a line per row ("|" between cells, empty
// cells empty), then "table REF: NAMES" for each of its tables.
std::string WorkbookSeen(const std::string& xlsx, const std::string& dir) {
  // The file names are fixed, so each call overwrites what the last one left in dir. The text is
  // read back before returning, so calls in a loop do not disturb each other.
  const std::string file = dir + "/seen.xlsx", out = dir + "/seen.txt";
  WriteFileAtomically(file, xlsx);
  // openpyxl gives a cell stored as 12 back as an integer, so it prints as "12" and not "12.0".
  // The expected rows in the tests rely on this.
  const std::string script =
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
      "lines = ['|'.join('' if c.value is None else str(c.value) for c in row) for row in ws.iter_rows()]\n"
      "lines += ['table %s: %s' % (t.ref, ','.join(c.name for c in t.tableColumns)) for t in ws.tables.values()]\n"
      "open(sys.argv[2], 'w').write('\\n'.join(lines))\n";
  WriteFileAtomically(dir + "/seen.py", script);
  // The single quotes let the paths hold spaces. A failed run returns a sentence instead of the
  // sheet, so the caller's comparison fails and shows the reason in its output.
  if (std::system(("/usr/bin/python3 '" + dir + "/seen.py' '" + file + "' '" + out + "'").c_str()) != 0)
    return "openpyxl cannot read the workbook";
  return ReadFile(out);
}

// The schema problems of the chart parts (the report's check covers the parts holding text).
std::vector<std::string> ChartSchemaProblems(word::Package& pkg) {
#ifdef KESTRANE_SCHEMA_CHECKS
  // Only a build with KESTRANE_SCHEMA_CHECKS validates anything. In other builds the list is
  // always empty, and the callers' expectation of no problems holds without a check.
  std::vector<std::string> problems;
  xmlSchemaPtr schemas = word::testing::schema::Schemas();
  for (const std::string& name : pkg.PartNames()) {
    if (pkg.ContentType(name) != "application/vnd.openxmlformats-officedocument.drawingml.chart+xml") continue;
    const std::string& bytes = pkg.Read(name);
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), nullptr, XML_PARSE_NONET);
    // A new list for each part, so that every message can be prefixed with the name of the part it
    // belongs to. The validator fills it through Collect while xmlSchemaValidateDoc runs.
    std::vector<std::string> messages;
    xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schemas);
    xmlSchemaSetValidStructuredErrors(validator, word::testing::schema::Collect, &messages);
    xmlSchemaValidateDoc(validator, doc);
    xmlSchemaFreeValidCtxt(validator);
    xmlFreeDoc(doc);
    for (const std::string& m : messages) problems.push_back(name + ": " + m);
  }
  return problems;
#else
  (void)pkg;
  return {};
#endif
}

// googletest makes a new fixture object for each test, so warnings_ starts empty every time. A
// test that renders several times has to clear it itself between runs.
class Charts : public ComponentTest {
 protected:
  // Renders the document with its charts; the report must have no new problem in its text parts
  // and none in its chart parts.
  word::Package RenderCharts(TKestrane& k, const DocBuilder& doc, const std::vector<ChartPlan>& charts) {
    // Parse runs in here, so datasets and options must be set on k before the call. The report is
    // saved to bytes and opened again, so the tests look at the document as it would be stored and
    // not at the engine's state in memory. The warning callback holds this, and collects into the
    // fixture.
    const std::string file = Path("template.docx");
    WriteFileAtomically(file, AddCharts(doc.Bytes(), charts));
    k.SetFilename(file);
    k.SetOnWarning([this](const std::string& m) { warnings_.push_back(m); });
    k.Parse();
    ExpectNoNewProblems(k, file);
    word::Package report = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
    EXPECT_EQ(Join(ChartSchemaProblems(report), "\n"), "");
    return report;
  }

  // The report as LibreOffice draws it: its first page kept as a picture in the test output,
  // and the text LibreOffice wrote on it.
  std::string DrawnText(word::Package& report, const std::string& picture) {
    // The pictures go to the build directory, where they outlast the test. The PDF and its text go
    // to the fixture's own path. pdftoppm draws pages 1 to 2 at 60 dpi and adds the page number to
    // the picture's name.
    const std::string out = std::string(KESTRANE_BINARY_DIR) + "/test-output/charts";
    std::filesystem::create_directories(out);
    const std::string pdf = Path(picture + ".pdf");
    WriteFileAtomically(pdf, word::ConvertDocx(report.SaveToBytes(), "pdf", std::chrono::seconds(120)));
    EXPECT_EQ(std::system(("pdftoppm -png -r 60 -f 1 -l 2 '" + pdf + "' '" + out + "/" + picture + "'").c_str()), 0);
    EXPECT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + pdf + ".txt'").c_str()), 0);
    return ReadFile(pdf + ".txt");
  }

  std::vector<std::string> warnings_;
};

// All the charts stand in one document and are filled by one Parse from one dataset. Each is
// expected to show all four records, so filling one chart must not use the records up for the
// next.
TEST_F(Charts, EachKindFilledFromTheRecords) {
  struct Case {
    const char* name;
    ChartPlan chart;
    std::string descr;
    // What the report shows: the title, then per series "NAME: categories = values".
    std::string title;
    std::vector<std::string> series;
    std::string sheet;  // the workbook's first rows, as openpyxl reads them
  };
  const std::string months = "Jan,Feb,Mar,Apr";
  // The templates hold between one and six placeholder points while the dataset has four records,
  // so the caches must both grow (the column chart, 1 to 4) and shrink (the pie chart, 6 to 4).
  // The workbook is expected to hold only the fields the chart uses: the bar chart's has MONTH and
  // SALES, without UNITS and COSTS.
  std::vector<Case> cases = {
      {"column by a marker in its title: every other field a series",
       {"column", "Sales <#chart:S>", {"x"}, {{"Series 1", {1}}}},
       "",
       "Sales ",
       {"UNITS: " + months + " = 1,2,3,4", "SALES: " + months + " = 10.5,12,9,14.25", "COSTS: " + months + " = 4,5,6,7"},
       "MONTH|UNITS|SALES|COSTS\nJan|1|10.5|4\nFeb|2|12|5\nMar|3|9|6\nApr|4|14.25|7\ntable A1:D5: MONTH,UNITS,SALES,COSTS"},
      {"bar by field tags",
       {"bar", "", {"<#S.MONTH>", "x"}, {{"<#S.SALES>", {1, 2}}}},
       "",
       "",
       {"SALES: " + months + " = 10.5,12,9,14.25"},
       "MONTH|SALES\nJan|10.5\nFeb|12\nMar|9\nApr|14.25\ntable A1:B5: MONTH,SALES"},
      {"line with two series, the second without categories",
       {"line", "Both", {"<#S.MONTH>"}, {{"<#S.SALES>", {1}}, {"<#S.COSTS>", {2}}}},
       "",
       "Both",
       {"SALES: " + months + " = 10.5,12,9,14.25", "COSTS: " + months + " = 4,5,6,7"},
       "MONTH|SALES|COSTS\nJan|10.5|4\nFeb|12|5\nMar|9|6\nApr|14.25|7\ntable A1:C5: MONTH,SALES,COSTS"},
      {"area: categories from the first field no series takes",
       {"area", "", {"x", "y", "z"}, {{"<#S.COSTS>", {1, 2, 3}}}},
       "",
       "",
       {"COSTS: " + months + " = 4,5,6,7"},
       "MONTH|COSTS\nJan|4\nFeb|5\nMar|6\nApr|7\ntable A1:B5: MONTH,COSTS"},
      {"pie by a marker in its alternative text, its series named by a field",
       {"pie", "Spending", {"a", "b", "c", "d", "e", "f"}, {{"sales", {1, 2, 3, 4, 5, 6}}}},
       "<#chart:S>",
       "Spending",
       {"SALES: " + months + " = 10.5,12,9,14.25"},
       "MONTH|SALES\nJan|10.5\nFeb|12\nMar|9\nApr|14.25\ntable A1:B5: MONTH,SALES"},
      {"doughnut by a tag in lower case",
       {"doughnut", "", {"<#s.month>"}, {{"<#s.units>", {1}}}},
       "",
       "",
       {"UNITS: " + months + " = 1,2,3,4"},
       "MONTH|UNITS\nJan|1\nFeb|2\nMar|3\nApr|4\ntable A1:B5: MONTH,UNITS"},
      {"scatter: x values from a number field",
       {"scatter", "", {"<#S.UNITS>"}, {{"<#S.SALES>", {1}}}},
       "",
       "",
       {"SALES: 1,2,3,4 = 10.5,12,9,14.25"},
       "UNITS|SALES\n1|10.5\n2|12\n3|9\n4|14.25\ntable A1:B5: UNITS,SALES"},
  };
  DocBuilder doc;
  std::vector<ChartPlan> plans;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Chart i + 1 in the document goes with plans[i], so paragraphs and plans have to be added in
    // the same order.
    doc.Para(cases[i].name).Raw(ChartParagraph(static_cast<int>(i + 1), static_cast<int>(i + 1), cases[i].descr));
    plans.push_back(cases[i].chart);
  }
  // k is given a bare pointer and ds keeps the ownership. Declared before k, the dataset is
  // destroyed after it; the other tests keep this order too.
  auto ds = Sales();
  TKestrane k;
  k.DataSetList().Add(ds.get(), "S");
  word::Package report = RenderCharts(k, doc, plans);
  EXPECT_EQ(Join(warnings_, "\n"), "");
  const std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
  // Stops the test on a mismatch, because the loop below indexes charts by the number of cases.
  ASSERT_EQ(charts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const SeenChart& seen = charts[i];
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.hasTitle, !c.title.empty());
    EXPECT_EQ(seen.descr, "") << "the marker leaves the alternative text";
    std::vector<std::string> series;
    for (const SeenSeries& s : seen.series) {
      series.push_back(s.name + ": " + Join(s.categories) + " = " + Join(s.values));
      EXPECT_EQ(s.valueCount, 4);
    }
    EXPECT_EQ(Join(series, "\n"), Join(c.series, "\n"));
    // Must hold before the next step, which reads the package by this part name.
    ASSERT_FALSE(seen.workbook.empty());
    const std::string sheet = WorkbookSeen(report.Read(seen.workbook), Path(""));
    EXPECT_EQ(sheet, c.sheet);
  }
  // None of these words occurs in the paragraphs naming the cases, so finding them shows that
  // LibreOffice drew the charts: Jan and Apr come from the categories, Spending from a title,
  // SALES from a series name.
  const std::string drawn = DrawnText(report, "each-kind");
  for (const char* text : {"Jan", "Apr", "Spending", "SALES"}) EXPECT_NE(drawn.find(text), std::string::npos) << text;
}

TEST_F(Charts, InACellAHeaderATextBoxFloating) {
  auto ds = Sales();
  const std::string chart2 = ChartParagraph(2, 2);
  std::string box = DocBuilder::TextBoxXml({"PLACEHOLDER"}, 3);
  const std::string placeholder = DocBuilder::ParaXml({{"PLACEHOLDER", ""}}, "");
  // A text box holds its content twice, once in the VML copy, so each occurrence is replaced, and
  // both copies then refer to the same chart. The search goes on from the place just replaced, and
  // it ends because the chart paragraph does not contain the placeholder.
  for (std::size_t at = box.find(placeholder); at != std::string::npos; at = box.find(placeholder, at))
    box.replace(at, placeholder.size(), ChartParagraph(3, 4));
  DocBuilder doc;
  doc.Raw("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"6000\"/>"
          "</w:tblGrid><w:tr><w:tc>" + ChartParagraph(1, 1) + "</w:tc></w:tr></w:tbl>")
      .Para("after the table")
      .Raw(box)
      .Raw(testing::FloatingChartParagraph(4, 5, "Costs <#chart:S>"))
      .RawHeader("header", chart2);
  // The plans below are matched to the chart paragraphs by number: 1 the cell, 2 the header, 3 the
  // text box, 4 the floating chart. The second plan therefore names header1 as the part that holds
  // its drawing.
  ChartPlan plan{"column", "", {"<#S.MONTH>"}, {{"<#S.COSTS>", {1}}}};
  ChartPlan inHeader = plan;
  inHeader.part = "header1";
  ChartPlan floating{"column", "", {"x"}, {{"COSTS", {1}}}};
  TKestrane k;
  k.SetNeedHeaderFooterProc(true);
  k.DataSetList().Add(ds.get(), "S");
  word::Package report = RenderCharts(k, doc, {plan, inHeader, plan, floating});
  EXPECT_EQ(Join(warnings_, "\n"), "");
  // Body charts come first in document order, then the header's: 0 the cell, 1 the text box, 2 the
  // floating chart, 3 the header. The check on charts[2] below depends on this order.
  std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
  for (const SeenChart& c : ChartsOf(report, "word/header1.xml")) charts.push_back(c);
  std::string parts;
  for (const SeenChart& c : charts) parts += c.part + " " + c.descr + "; ";
  ASSERT_EQ(charts.size(), 4u) << "the cell's, the text box's, the floating one and the header's: " << parts;
  // The space before the marker goes as well: "Costs <#chart:S>" leaves "Costs". Titles behave
  // differently and keep it, as "Sales " does in the other tests.
  EXPECT_EQ(charts[2].descr, "Costs") << "the marker leaves the floating chart's alternative text";
  for (const SeenChart& c : charts) {
    SCOPED_TRACE(c.part);
    ASSERT_EQ(c.series.size(), 1u);
    EXPECT_EQ(c.series[0].name, "COSTS");
    EXPECT_EQ(Join(c.series[0].values), "4,5,6,7");
    EXPECT_EQ(Join(c.series[0].categories), "Jan,Feb,Mar,Apr");
  }
}

TEST_F(Charts, OnePerRecordOfARepeatedBlock) {
  testing::TempDir dir;
  const std::string db = dir.File("regions.db");
  {
    // The only writing connection. Its block ends before the reading queries open the same file.
    TSQLiteQuery setup;
    setup.SetDatabaseName(db);
    setup.SetReadOnly(false);
    setup.SetSQL(
        "CREATE TABLE regions (id INTEGER, name TEXT);"
        "INSERT INTO regions VALUES (1, 'North'), (2, 'South'), (3, 'East');"
        "CREATE TABLE months (region INTEGER, month TEXT, amount REAL);"
        "INSERT INTO months VALUES (1, 'Jan', 1), (1, 'Feb', 2), (2, 'Jan', 30), (2, 'Feb', 40), (2, 'Mar', 50),"
        " (3, 'Jan', 7);");
    setup.ExecSQL();
  }
  TSQLiteQuery regions, months;
  regions.SetDatabaseName(db);
  regions.SetSQL("SELECT id, name FROM regions ORDER BY id");
  months.SetDatabaseName(db);
  months.SetSQL("SELECT month, amount FROM months WHERE region = :ID ORDER BY rowid");
  regions.Open();
  // Set before months is opened, so that :ID can take its value from the current region. As the
  // block moves through the regions, months yields 2, 3 and then 1 records.
  months.SetMasterSource(&regions);
  months.Open();
  DocBuilder doc;
  // The repeated block spans two paragraphs, the heading and the chart, so the template's single
  // chart has to become three.
  doc.Para("<#REPEAT:R>Region <#R.NAME>").Raw(ChartParagraph(1, 1)).Para("<#/REPEAT:R>end");
  TKestrane k;
  k.DataSetList().Add(&regions, "R");
  k.DataSetList().Add(&months, "M");
  word::Package report =
      RenderCharts(k, doc, {ChartPlan{"line", "Region <#chart:M>", {"<#M.MONTH>"}, {{"<#M.AMOUNT>", {1}}}}});
  EXPECT_EQ(Join(warnings_, "\n"), "");
  const std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
  ASSERT_EQ(charts.size(), 3u);
  // The regions have different numbers of months, so a chart that kept points of the region before
  // it would show: East has one point after South's three.
  const std::vector<std::string> expected = {"Jan,Feb = 1,2", "Jan,Feb,Mar = 30,40,50", "Jan = 7"};
  std::set<std::string> parts, workbooks;
  for (std::size_t i = 0; i < charts.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(charts[i].series.size(), 1u);
    EXPECT_EQ(Join(charts[i].series[0].categories) + " = " + Join(charts[i].series[0].values), expected[i]);
    EXPECT_EQ(charts[i].title, "Region ");
    // Sets drop duplicates, so a size of 3 further down means that no two charts share a part.
    parts.insert(charts[i].part);
    workbooks.insert(charts[i].workbook);
    // The first 13 characters are the heading row with its line end. The headings are in lower
    // case as the query returns them, although the template's tags are in capitals.
    EXPECT_EQ(WorkbookSeen(report.Read(charts[i].workbook), Path("")).substr(0, 13), "month|amount\n");
  }
  EXPECT_EQ(parts.size(), 3u) << "each record's chart has parts of its own";
  EXPECT_EQ(workbooks.size(), 3u);
  EXPECT_NE(Body(k).find("Region South"), std::string::npos);
}

TEST_F(Charts, BoundToAPoolQuerysDataset) {
  auto ds = Sales();
  TKestrane k;
  // The callback answers the pool query with the test's own dataset, so the SQL text is not run by
  // the test, and ds stays the owner. The pool names the query q and the marker says Q, so the
  // names must match without regard to case.
  k.SetOnNeedSQL([&](TObject*, std::string, TDataSet*& result) { result = ds.get(); });
  word::Package report =
      RenderCharts(k, DocBuilder().Para("<DataPool><DS:q>SELECT month, sales FROM sales</DS></DataPool>").Raw(ChartParagraph(1, 1)),
                   {ChartPlan{"line", "By query <#chart:Q>", {"x"}, {{"SALES", {1}}}}});
  EXPECT_EQ(Join(warnings_, "\n"), "");
  const std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
  ASSERT_EQ(charts.size(), 1u);
  ASSERT_EQ(charts[0].series.size(), 1u);
  // SALES names the one series, so UNITS and COSTS do not become series, and the categories come
  // from MONTH, the first field left over.
  EXPECT_EQ(charts[0].title, "By query ");
  EXPECT_EQ(Join(charts[0].series[0].categories) + " = " + Join(charts[0].series[0].values),
            "Jan,Feb,Mar,Apr = 10.5,12,9,14.25");
}

TEST_F(Charts, ValuesAreNeverMarkers) {
  // Categories that look like a marker and a field tag of the dataset listed next: printed as
  // they stand, and the chart, filled, is not filled again from that dataset.
  TMemDataSet s, t;
  s.AddFieldDef("MONTH", ftString, 20);
  s.AddFieldDef("SALES", ftFloat);
  s.Open();
  s.AppendRecord({std::string("<#chart:T>"), 1.0});
  s.AppendRecord({std::string("<#T.X>"), 2.0});
  s.First();
  t.AddFieldDef("X", ftString, 5);
  t.AddFieldDef("Y", ftFloat);
  t.Open();
  // A second filling from T would be easy to see: the chart would show the category "t" and the
  // value 9 in place of 1 and 2.
  t.AppendRecord({std::string("t"), 9.0});
  t.First();
  TKestrane k;
  k.DataSetList().Add(&s, "S");
  k.DataSetList().Add(&t, "T");
  word::Package report = RenderCharts(k, DocBuilder().Raw(ChartParagraph(1, 1)),
                                      {ChartPlan{"column", "", {"<#S.MONTH>"}, {{"<#S.SALES>", {1}}}}});
  const std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
  ASSERT_EQ(charts.size(), 1u);
  ASSERT_EQ(charts[0].series.size(), 1u);
  EXPECT_EQ(charts[0].series[0].name, "SALES");
  EXPECT_EQ(Join(charts[0].series[0].categories, "|") + " = " + Join(charts[0].series[0].values),
            "<#chart:T>|<#T.X> = 1,2");
}

TEST_F(Charts, BadInputLeavesAWorkingChart) {
  struct Case {
    const char* name;
    // At most three values, since the loop below takes the month names from an array of three.
    std::vector<TFieldValue> sales;  // one record each, months Jan, Feb, ...
    ChartPlan chart;
    std::string values;   // the series' values as cached
    long points;          // its point count
    std::string warning;  // a part of the one warning, "" for none
    bool workbookKept;    // the embedded workbook is as the template had it
  };
  ChartPlan plain{"column", "", {"<#S.MONTH>"}, {{"<#S.SALES>", {1}}}};
  ChartPlan noWorkbook = plain;
  noWorkbook.workbook = false;
  ChartPlan brokenWorkbook = plain;
  brokenWorkbook.workbookBytes = "this is no zip archive";
  // In the first case "10" and " 2.5 " are read as numbers, the blanks ignored, while "ten" keeps
  // its place as an empty point: three points cached as "10,,2.5". A null gives the same kind of
  // gap, "1," with two points, but no warning.
  const std::vector<Case> cases = {
      {"a value that is no number", {std::string("10"), std::string("ten"), std::string(" 2.5 ")}, plain, "10,,2.5", 3,
       "(at body, paragraph 1 \" \"): SALES of record 2 is not a number (\"ten\"); its point is left empty", false},
      {"a null value: an empty point, said nothing of", {std::string("1"), std::monostate{}}, plain, "1,", 2, "", false},
      {"no records", {}, plain, "", 0, "", false},
      {"no workbook", {std::string("3")}, noWorkbook, "3", 1, "the chart has no embedded workbook", true},
      {"a workbook that is no workbook", {std::string("3")}, brokenWorkbook, "3", 1,
       "its embedded workbook cannot be read", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one fixture object, so the warnings of the case before must go, or the
    // count of one below would be wrong.
    warnings_.clear();
    TMemDataSet ds;
    ds.AddFieldDef("MONTH", ftString, 10);
    // SALES is a text field here, unlike in Sales(), so that a record can hold "ten" at all.
    ds.AddFieldDef("SALES", ftString, 10);
    ds.Open();
    const char* names[] = {"Jan", "Feb", "Mar"};
    for (std::size_t i = 0; i < c.sales.size(); ++i) ds.AppendRecord({std::string(names[i]), c.sales[i]});
    ds.First();
    TKestrane k;
    k.DataSetList().Add(&ds, "S");
    word::Package report = RenderCharts(k, DocBuilder().Raw(ChartParagraph(1, 1)), {c.chart});
    const std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
    ASSERT_EQ(charts.size(), 1u);
    ASSERT_EQ(charts[0].series.size(), 1u);
    EXPECT_EQ(Join(charts[0].series[0].values), c.values);
    EXPECT_EQ(charts[0].series[0].valueCount, c.points);
    if (c.warning.empty()) {
      EXPECT_EQ(Join(warnings_, "\n"), "");
    } else {
      ASSERT_EQ(warnings_.size(), 1u) << Join(warnings_, "\n");
      EXPECT_NE(warnings_[0].find(c.warning), std::string::npos) << warnings_[0];
    }
    // Three outcomes: a readable workbook is rewritten with the dataset's headings, a broken one
    // must come through byte for byte, and with no workbook there is nothing to look at.
    if (c.chart.workbook && c.chart.workbookBytes.empty()) {
      const std::string sheet = WorkbookSeen(report.Read(charts[0].workbook), Path(""));
      EXPECT_EQ(sheet.substr(0, sheet.find('\n')), "MONTH|SALES");
      // The table's range takes in row 2 although the sheet has no cells there, so openpyxl lists
      // only the heading row before the table line.
      if (c.points == 0) EXPECT_EQ(sheet, "MONTH|SALES\ntable A1:B2: MONTH,SALES") << "headings over one empty row";
    } else if (c.chart.workbook) {
      EXPECT_EQ(report.Read(charts[0].workbook), c.chart.workbookBytes);
    }
  }
}

// Nothing is rendered here. The engine looks at the template's bytes and compares the tags with
// the fields of the given records.
TEST_F(Charts, CheckListsEachChartWithItsDatasetAndFields) {
  DocBuilder doc;
  doc.Raw(ChartParagraph(1, 1)).Raw(ChartParagraph(2, 2, "<#chart:S>")).Raw(ChartParagraph(3, 3));
  const std::string bytes =
      AddCharts(doc.Bytes(), {ChartPlan{"bar", "", {"<#S.MONTH>"}, {{"<#S.SALES>", {1}}, {"<#S.PROFIT>", {1}}}},
                              ChartPlan{"pie", "", {"x"}, {{"SALES", {1}}}},
                              ChartPlan{"line", "Not bound", {"x"}, {{"Series 1", {1}}}}});
  Engine engine;
  RenderInputs in;
  // This one record sets the fields S has, MONTH and SALES, and so makes PROFIT an unknown field
  // in the first chart.
  in.records.push_back({"S", "[{\"MONTH\": \"Jan\", \"SALES\": 1}]"});
  std::vector<std::string> lines;
  for (const Finding& f : engine.CheckBytes(bytes, "template.docx", in))
    if (f.construct == "chart") lines.push_back(FindingLine(f));
  // Two lines belong to the first chart, its listing and the error. The pie chart's line names no
  // categories because its template has no tag for them, and the third chart has no binding and is
  // not listed.
  EXPECT_EQ(Join(lines, "\n"),
            "body, paragraph 1: chart S (bar chart: categories MONTH; series SALES, PROFIT)  \"Chart 1\"\n"
            "body, paragraph 1: error: the chart names the field PROFIT, which S does not have  \"Chart 1\"\n"
            "body, paragraph 2: chart S (pie chart: series SALES)  \"Chart 2\"");
}

TEST_F(Charts, MadeByLibreOffice) {
  // tests/fixtures/documents/make.sh makes it from sources/lo-chart.fodt: a column chart with
  // its data in the chart alone (LibreOffice embeds no workbook), titled "Sales <#chart:S>", its
  // series named SALES and COSTS.
  const std::string file = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/documents/lo-chart.docx";
  // RenderCharts builds its template from a DocBuilder, so its steps are repeated here for a
  // finished file.
  auto ds = Sales();
  TKestrane k;
  k.DataSetList().Add(ds.get(), "S");
  k.SetOnWarning([this](const std::string& m) { warnings_.push_back(m); });
  k.SetFilename(file);
  k.Parse();
  ExpectNoNewProblems(k, file);
  word::Package report = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
  EXPECT_EQ(Join(ChartSchemaProblems(report), "\n"), "");
  // The one warning is about the workbook only. The chart is still filled, since its cached points
  // are in the chart part itself.
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("the chart \"Sales chart\" (at body, paragraph 2"), std::string::npos) << warnings_[0];
  EXPECT_NE(warnings_[0].find("has no embedded workbook"), std::string::npos) << warnings_[0];
  const std::vector<SeenChart> charts = ChartsOf(report, "word/document.xml");
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].title, "Sales ");
  // Two series and not three: both names are fields of S, so each is bound by its name and UNITS
  // is not added. In the first test "Series 1" names no field, and there every other field becomes
  // a series.
  ASSERT_EQ(charts[0].series.size(), 2u);
  EXPECT_EQ(charts[0].series[0].name + " " + Join(charts[0].series[0].values), "SALES 10.5,12,9,14.25");
  EXPECT_EQ(charts[0].series[1].name + " " + Join(charts[0].series[1].values), "COSTS 4,5,6,7");
  EXPECT_EQ(Join(charts[0].series[1].categories), "Jan,Feb,Mar,Apr");
  // Its axes show no labels: the legend and the title are the text LibreOffice draws.
  const std::string drawn = DrawnText(report, "libreoffice-chart");
  for (const char* text : {"Sales", "SALES", "COSTS"}) EXPECT_NE(drawn.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrane
