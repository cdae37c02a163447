// The chart part's reader and rewriter. Series are the c:ser elements of every plot in the plot
// area, in document order; a series' data are its name (c:tx), categories (c:cat, or c:xVal for
// x-y plots) and values (c:val, c:yVal), each a reference to the embedded workbook with a cache
// of what the cells held. The rewrite builds those three anew, renumbers the series and drops the
// per-point settings (c:dPt, c:dLbl) of points that are no longer there.
#include "automation/ooxml/chart_part.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <pugixml.hpp>

#include "automation/ooxml/chart_xml.h"
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"
#include "util/ascii.h"

namespace kestrane::word::ooxml {
namespace {

using chartxml::Child;
using chartxml::Is;
using chartxml::PrefixOf;

// The text of a:t elements below n.
std::string TextBelow(pugi::xml_node n) {
  std::string out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (Is(c, "t")) out += c.text().get();
    else out += TextBelow(c);
  }
  return out;
}

void Load(pugi::xml_document& dom, const std::string& xml) {
  if (!dom.load_buffer(xml.data(), xml.size(), kXmlFlags) || !Is(dom.document_element(), "chartSpace"))
    throw Exception("The chart part is not a chart");
}


struct Series {
  pugi::xml_node plot, ser;
};

std::vector<Series> SeriesOf(pugi::xml_node chartSpace) {
  std::vector<Series> out;
  pugi::xml_node area = Child(Child(chartSpace, "chart"), "plotArea");
  for (pugi::xml_node plot = area.first_child(); plot; plot = plot.next_sibling())
    for (pugi::xml_node ser = plot.first_child(); ser; ser = ser.next_sibling())
      if (Is(ser, "ser")) out.push_back({plot, ser});
  return out;
}

std::string KindOf(pugi::xml_node chartSpace) {
  pugi::xml_node area = Child(Child(chartSpace, "chart"), "plotArea");
  for (pugi::xml_node plot = area.first_child(); plot; plot = plot.next_sibling()) {
    const std::string local = LocalName(plot.name());
    if (local.size() < 6 || local.compare(local.size() - 5, 5, "Chart") != 0) continue;
    const std::string base = local.substr(0, local.size() - 5);
    if (base == "bar" || base == "bar3D")
      return std::strcmp(Child(plot, "barDir").attribute("val").value(), "bar") == 0 ? "bar" : "column";
    for (const char* k : {"line", "area", "pie", "radar", "scatter", "bubble", "doughnut"})
      if (base == k || base == std::string(k) + "3D") return k;
    if (base == "ofPie") return "pie";
    return "other";
  }
  return "other";
}

bool XyPlot(pugi::xml_node ser) {
  return Child(ser, "xVal") || Child(ser, "yVal") || Is(ser.parent(), "scatterChart") ||
         Is(ser.parent(), "bubbleChart");
}

// The points of a data source (c:tx, c:cat, c:val, ...), by index, as its cache or literal has
// them; the formula its reference gives; whether they are numbers.
struct Source {
  std::vector<std::string> points;
  std::string formula;
  bool numeric = false;
};

Source ReadSource(pugi::xml_node source) {
  Source out;
  if (pugi::xml_node v = Child(source, "v")) {  // c:tx holding its text itself
    out.points.push_back(v.text().get());
    return out;
  }
  for (pugi::xml_node ref = source.first_child(); ref; ref = ref.next_sibling()) {
    if (ref.type() != pugi::node_element) continue;
    const std::string local = LocalName(ref.name());
    out.numeric = local == "numRef" || local == "numLit";
    out.formula = Child(ref, "f").text().get();
    pugi::xml_node cache = Child(ref, out.numeric ? "numCache" : "strCache");
    if (local == "strLit" || local == "numLit") cache = ref;
    if (local == "multiLvlStrRef") cache = Child(Child(ref, "multiLvlStrCache"), "lvl");
    for (pugi::xml_node pt = cache.first_child(); pt; pt = pt.next_sibling()) {
      if (!Is(pt, "pt")) continue;
      const std::size_t idx = pt.attribute("idx").as_uint();
      if (idx > 100000) continue;
      if (out.points.size() <= idx) out.points.resize(idx + 1);
      out.points[idx] = Child(pt, "v").text().get();
    }
    break;
  }
  return out;
}

std::string SheetOfFormula(const std::string& formula) {
  const std::size_t bang = formula.rfind('!');
  if (bang == std::string::npos) return "";
  std::string sheet = formula.substr(0, bang);
  if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
    std::string plain;
    for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
      plain += sheet[i];
      if (sheet[i] == '\'' && sheet[i + 1] == '\'') ++i;
    }
    return plain;
  }
  return sheet;
}

// ---- writing ----

class Writer {
 public:
  explicit Writer(std::string prefix) : p_(std::move(prefix)) {}

  pugi::xml_node Add(pugi::xml_node parent, const char* local) {
    return parent.append_child((p_ + local).c_str());
  }
  pugi::xml_node AddBefore(pugi::xml_node parent, const char* local, pugi::xml_node before) {
    return before ? parent.insert_child_before((p_ + local).c_str(), before) : Add(parent, local);
  }
  pugi::xml_node AddAfter(pugi::xml_node parent, const char* local, pugi::xml_node after) {
    return after ? parent.insert_child_after((p_ + local).c_str(), after) : parent.prepend_child((p_ + local).c_str());
  }
  void AddVal(pugi::xml_node parent, const char* local, const std::string& value) {
    Add(parent, local).append_attribute("val") = value.c_str();
  }
  void AddPoint(pugi::xml_node cache, std::size_t idx, const std::string& text) {
    pugi::xml_node pt = Add(cache, "pt");
    pt.append_attribute("idx") = std::to_string(idx).c_str();
    Add(pt, "v").text() = text.c_str();
  }
  // A reference to cells, with the cache of what they hold.
  void StringRef(pugi::xml_node source, const std::string& formula, const std::vector<std::string>& texts) {
    pugi::xml_node ref = Add(source, "strRef");
    Add(ref, "f").text() = formula.c_str();
    pugi::xml_node cache = Add(ref, "strCache");
    AddVal(cache, "ptCount", std::to_string(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) AddPoint(cache, i, texts[i]);
  }
  void NumberRef(pugi::xml_node source, const std::string& formula, const std::string& formatCode,
                 const std::vector<std::optional<double>>& values) {
    pugi::xml_node ref = Add(source, "numRef");
    Add(ref, "f").text() = formula.c_str();
    pugi::xml_node cache = Add(ref, "numCache");
    Add(cache, "formatCode").text() = formatCode.c_str();
    AddVal(cache, "ptCount", std::to_string(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i]) AddPoint(cache, i, NumberText(*values[i]));
  }

 private:
  std::string p_;
};

// The first child of ser among the names given, or an empty node: where an element goes that the
// schema puts before them.
pugi::xml_node FirstOf(pugi::xml_node ser, std::initializer_list<const char*> names) {
  for (pugi::xml_node c = ser.first_child(); c; c = c.next_sibling())
    for (const char* n : names)
      if (Is(c, n)) return c;
  return {};
}

// Empties (or makes) the series' element `local`, placed before the first of `before`.
pugi::xml_node Fresh(Writer& w, pugi::xml_node ser, const char* local, std::initializer_list<const char*> before) {
  pugi::xml_node old = Child(ser, local);
  if (old) {
    while (old.first_child()) old.remove_child(old.first_child());
    return old;
  }
  return w.AddBefore(ser, local, FirstOf(ser, before));
}

// Removes the per-point elements (c:dPt, and c:dLbl inside c:dLbls) of points past `points`.
void DropPointsPast(pugi::xml_node ser, std::size_t points) {
  auto past = [points](pugi::xml_node n) {
    return Child(n, "idx").attribute("val").as_uint() >= points;
  };
  for (pugi::xml_node c = ser.first_child(); c;) {
    pugi::xml_node next = c.next_sibling();
    if (Is(c, "dPt") && past(c)) ser.remove_child(c);
    c = next;
  }
  if (pugi::xml_node labels = Child(ser, "dLbls"))
    for (pugi::xml_node c = labels.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (Is(c, "dLbl") && past(c)) labels.remove_child(c);
      c = next;
    }
}

// A copy of the first series for series number `index` (0-based): its look, with the theme's
// accent colours moved on as Word's own colouring of series moves them (accent1, accent2, ...,
// a series' colour where the first has accent1), so that the copies tell apart; without the
// looks of single points and the extensions (which hold ids unique to a series).
void MakeCopyFor(pugi::xml_node ser, std::size_t index, int firstAccent) {
  for (const char* local : {"dPt", "extLst"})
    for (pugi::xml_node c = Child(ser, local); c; c = Child(ser, local)) ser.remove_child(c);
  struct Accents : pugi::xml_tree_walker {
    int shift = 0;
    bool for_each(pugi::xml_node& n) override {
      if (!Is(n, "schemeClr")) return true;
      const std::string val = n.attribute("val").value();
      if (val.size() == 7 && val.compare(0, 6, "accent") == 0 && val[6] >= '1' && val[6] <= '6')
        n.attribute("val") = ("accent" + std::to_string((val[6] - '1' + shift) % 6 + 1)).c_str();
      return true;
    }
  } accents;
  accents.shift = static_cast<int>(index % 6) - firstAccent + 6;
  ser.traverse(accents);
}

// The accent (0 for accent1) the series' own look names first; 0 when it names none.
int FirstAccent(pugi::xml_node ser) {
  struct Find : pugi::xml_tree_walker {
    int accent = -1;
    bool for_each(pugi::xml_node& n) override {
      const std::string val = n.attribute("val").value();
      if (Is(n, "schemeClr") && val.size() == 7 && val.compare(0, 6, "accent") == 0 && val[6] >= '1' && val[6] <= '6')
        accent = val[6] - '1';
      return accent < 0;
    }
  } find;
  if (pugi::xml_node look = Child(ser, "spPr")) look.traverse(find);
  return find.accent < 0 ? 0 : find.accent;
}

std::string ColumnRange(const std::string& sheet, std::size_t column, std::size_t points) {
  const std::string col = "$" + ColumnName(column) + "$";
  return sheet + "!" + col + "2:" + col + std::to_string(points < 1 ? 2 : points + 1);
}

}  // namespace

std::string ChartRelationshipId(const std::string& drawing) {
  if (drawing.find(kChartUri) == std::string::npos) return "";
  pugi::xml_document d;
  d.load_buffer(drawing.data(), drawing.size());
  // The first chart a graphic holds (an alternative of a later chart kind may stand before it).
  struct Finder : pugi::xml_tree_walker {
    std::string id;
    bool for_each(pugi::xml_node& n) override {
      if (!Is(n, "chart") || std::strcmp(n.parent().attribute("uri").value(), kChartUri) != 0) return true;
      for (pugi::xml_attribute a : n.attributes())
        if (std::strcmp(LocalName(a.name()), "id") == 0 && std::strchr(a.name(), ':')) id = a.value();
      return id.empty();
    }
  } finder;
  d.traverse(finder);
  return finder.id;
}

std::string DrawingDescription(const std::string& drawing) {
  pugi::xml_document d;
  d.load_buffer(drawing.data(), drawing.size());
  return FindLocal(d, "docPr").attribute("descr").value();
}

std::string WithDrawingDescription(const std::string& drawing, const std::string& text) {
  pugi::xml_document d;
  d.load_buffer(drawing.data(), drawing.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node pr = FindLocal(d.first_child(), "docPr");
  if (!pr) return drawing;
  if (text.empty()) {
    pr.remove_attribute("descr");
  } else {
    if (!pr.attribute("descr")) pr.append_attribute("descr");
    pr.attribute("descr") = text.c_str();
  }
  return NodeXml(d.first_child());
}

bool MarkupMayHold(const std::string& markup, const std::string& text) {
  if (markup.find(text) != std::string::npos) return true;
  // As the markup writes it: pugixml escapes what an attribute must (a text escapes less of it).
  pugi::xml_document d;
  d.append_child("x").append_attribute("v") = text.c_str();
  const std::string tag = NodeXml(d.first_child());  // <x v="..."/>
  const std::size_t open = tag.find('"'), close = tag.rfind('"');
  return open != std::string::npos && close > open &&
         markup.find(tag.substr(open + 1, close - open - 1)) != std::string::npos;
}

std::string ColumnName(std::size_t column) {
  std::string out;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

std::string SheetInFormula(const std::string& sheet) {
  bool plain = !sheet.empty() && !(sheet[0] >= '0' && sheet[0] <= '9');
  for (char c : sheet)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
      plain = false;
  if (plain) return sheet;
  std::string out = "'";
  for (char c : sheet) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string NumberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

ChartView ReadChart(const std::string& xml) {
  pugi::xml_document dom;
  Load(dom, xml);
  pugi::xml_node space = dom.document_element();
  pugi::xml_node chart = Child(space, "chart");
  ChartView view;
  view.kind = KindOf(space);
  if (pugi::xml_node title = Child(chart, "title")) {
    view.hasTitle = true;
    if (pugi::xml_node rich = Child(Child(title, "tx"), "rich")) {
      bool first = true;
      for (pugi::xml_node p = rich.first_child(); p; p = p.next_sibling()) {
        if (!Is(p, "p")) continue;
        if (!first) view.title += "\n";
        view.title += TextBelow(p);
        first = false;
      }
    }
  }
  const std::vector<Series> series = SeriesOf(space);
  for (const Series& s : series) {
    const Source name = ReadSource(Child(s.ser, "tx"));
    view.seriesNames.push_back(name.points.empty() ? "" : name.points[0]);
    if (view.sheet.empty()) view.sheet = SheetOfFormula(name.formula);
  }
  if (!series.empty()) {
    const bool xy = XyPlot(series[0].ser);
    const Source categories = ReadSource(Child(series[0].ser, xy ? "xVal" : "cat"));
    view.categories = categories.points;
    // An x-y plot's x values are numbers, whatever the template's cells held.
    view.numericCategories = xy;
    if (view.sheet.empty()) view.sheet = SheetOfFormula(categories.formula);
    if (view.sheet.empty()) view.sheet = SheetOfFormula(ReadSource(Child(series[0].ser, xy ? "yVal" : "val")).formula);
  }
  for (pugi::xml_attribute a : Child(space, "externalData").attributes())
    if (std::strcmp(LocalName(a.name()), "id") == 0) view.workbookId = a.value();
  return view;
}

std::string ChartWithoutInTitle(const std::string& xml, const std::string& piece) {
  pugi::xml_document dom;
  Load(dom, xml);
  pugi::xml_node chart = Child(dom.document_element(), "chart");
  pugi::xml_node title = Child(chart, "title");
  pugi::xml_node rich = Child(Child(title, "tx"), "rich");
  if (!rich || piece.empty()) return xml;
  const std::string folded = AsciiLower(piece);
  bool anyText = false;
  for (pugi::xml_node p = rich.first_child(); p; p = p.next_sibling()) {
    if (!Is(p, "p")) continue;
    std::string text = TextBelow(p);
    bool changed = false;
    for (std::size_t at = AsciiLower(text).find(folded); at != std::string::npos; at = AsciiLower(text).find(folded)) {
      text.erase(at, piece.size());
      changed = true;
    }
    if (changed) {
      // The paragraph's text goes into its first run, which keeps its look; the others go.
      pugi::xml_node first;
      for (pugi::xml_node r = p.first_child(); r;) {
        pugi::xml_node next = r.next_sibling();
        if (Is(r, "r")) {
          if (!first) first = r;
          else p.remove_child(r);
        }
        r = next;
      }
      if (first) Child(first, "t").text() = text.c_str();
    }
    if (text.find_first_not_of(" \t") != std::string::npos) anyText = true;
  }
  if (!anyText) {
    chart.remove_child(title);
    pugi::xml_node deleted = Child(chart, "autoTitleDeleted");
    if (!deleted) {
      Writer w(PrefixOf(dom.document_element()));
      deleted = w.AddBefore(chart, "autoTitleDeleted", FirstOf(chart, {"pivotFmts", "view3D", "floor", "sideWall",
                                                                       "backWall", "plotArea"}));
    }
    if (!deleted.attribute("val")) deleted.append_attribute("val");
    deleted.attribute("val") = "1";
  }
  return PartText(dom);
}

std::string FilledChart(const std::string& xml, const ChartData& data, const std::string& sheetName) {
  pugi::xml_document dom;
  Load(dom, xml);
  pugi::xml_node space = dom.document_element();
  Writer w(PrefixOf(space));
  std::vector<Series> templates = SeriesOf(space);
  if (templates.empty()) return xml;
  const std::string sheet = SheetInFormula(sheetName);
  const std::size_t points = data.categories.size();

  // The series in their new order: the template series each takes, or a copy of the first.
  std::vector<pugi::xml_node> made;
  std::vector<bool> kept(templates.size(), false);
  pugi::xml_node last = templates.back().ser;
  for (const ChartSeries& s : data.series) {
    const long t = s.templateSeries;
    if (t >= 1 && static_cast<std::size_t>(t) <= templates.size() && !kept[t - 1]) {
      kept[t - 1] = true;
      made.push_back(templates[t - 1].ser);
      continue;
    }
    pugi::xml_node copy = templates[0].plot.insert_copy_after(templates[0].ser, last.parent() == templates[0].plot
                                                                                  ? last
                                                                                  : templates[0].ser);
    MakeCopyFor(copy, made.size(), FirstAccent(templates[0].ser));
    last = copy;
    made.push_back(copy);
  }
  for (std::size_t i = 0; i < templates.size(); ++i)
    if (!kept[i]) {
      // A copy made from the first template series stays when that series itself goes.
      templates[i].plot.remove_child(templates[i].ser);
    }

  for (std::size_t i = 0; i < made.size(); ++i) {
    pugi::xml_node ser = made[i];
    const ChartSeries& s = data.series[i];
    Child(ser, "idx").attribute("val") = std::to_string(i).c_str();
    Child(ser, "order").attribute("val") = std::to_string(i).c_str();
    const bool xy = XyPlot(ser);
    const char* catName = xy ? "xVal" : "cat";
    const char* valName = xy ? "yVal" : "val";

    // The name: row 1 of the series' column.
    pugi::xml_node tx = Child(ser, "tx");
    if (tx) {
      while (tx.first_child()) tx.remove_child(tx.first_child());
    } else {
      tx = w.AddAfter(ser, "tx", Child(ser, "order"));
    }
    w.StringRef(tx, sheet + "!$" + ColumnName(i + 1) + "$1", {s.name});

    std::string formatCode = "General";
    if (pugi::xml_node code = Child(Child(Child(Child(ser, valName), "numRef"), "numCache"), "formatCode"))
      formatCode = code.text().get();
    pugi::xml_node cat = Fresh(w, ser, catName, {valName, "shape", "smooth", "bubbleSize", "bubble3D", "extLst"});
    if (xy || !data.categoryValues.empty()) {
      std::vector<std::optional<double>> xs = data.categoryValues;
      xs.resize(points);
      w.NumberRef(cat, ColumnRange(sheet, 0, points), "General", xs);
    } else {
      w.StringRef(cat, ColumnRange(sheet, 0, points), data.categories);
    }
    pugi::xml_node val = Fresh(w, ser, valName, {"shape", "smooth", "bubbleSize", "bubble3D", "extLst"});
    std::vector<std::optional<double>> values = s.values;
    values.resize(points);
    w.NumberRef(val, ColumnRange(sheet, i + 1, points), formatCode, values);
    DropPointsPast(ser, points);
  }
  return PartText(dom);
}

}  // namespace kestrane::word::ooxml
