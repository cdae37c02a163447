// The embedded workbook's rewrite: an xlsx is an OPC package like a document, so it is opened
// with the engine's own package reader, its first sheet's cells replaced by the chart's data, and
// written back. Shared strings are only ever added to (other sheets may use those there); a
// calculation chain, which would name cells that are gone, is removed.
#include "automation/ooxml/chart_workbook.h"

#include <cstring>
#include <set>
#include <unordered_map>

#include <pugixml.hpp>

#include "automation/ooxml/chart_part.h"
#include "automation/ooxml/chart_xml.h"
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/xml.h"
#include "automation/package/package.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {
namespace {

// The common stem of the relationship types looked up here; each use adds the last segment
// ("sharedStrings", "table" or "calcChain").
constexpr const char* kSheetRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kSharedStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

using chartxml::Child;
using chartxml::Is;
using chartxml::PrefixOf;


// Takes the first attribute whose local name is "id" and that carries a namespace prefix, whatever
// the prefix is. The colon test passes over a plain id attribute, which is not a relationship id.
// Gives "" when there is none.
std::string RelId(pugi::xml_node n) {
  for (pugi::xml_attribute a : n.attributes())
    if (std::strcmp(LocalName(a.name()), "id") == 0 && std::strchr(a.name(), ':')) return a.value();
  return "";
}

// Leaves the tree in the caller's document, so node handles taken from it last only as long as
// that document does.
void Parse(pugi::xml_document& dom, const std::string& bytes, const std::string& what) {
  if (!dom.load_buffer(bytes.data(), bytes.size(), kXmlFlags))
    throw Exception("its " + what + " is not well-formed XML");
}


// The workbook's shared strings, added to as cells need them.
class SharedStrings {
 public:
  // An empty part_ after this means the package has no usable shared strings part: a blank table
  // is built in memory, and Write() gives it a name and a relationship.
  SharedStrings(Package& pkg, const std::string& workbook) : pkg_(pkg), workbook_(workbook) {
    part_ = pkg.RelatedPart(workbook, std::string(kSheetRel) + "sharedStrings");
    if (!part_.empty() && pkg.Has(part_)) {
      Parse(dom_, pkg.Read(part_), "shared strings part");
    } else {
      part_.clear();
      dom_.load_string(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"0\"/>",
          kXmlFlags);
    }
    root_ = dom_.document_element();
    prefix_ = PrefixOf(root_);
    for (pugi::xml_node si = root_.first_child(); si; si = si.next_sibling()) {
      // Cells refer to entries by position, so count_ has to advance for each si, rich ones too.
      // When two plain entries hold the same text, emplace keeps the first one's index.
      if (!Is(si, "si")) continue;
      // Only plain entries are shared with new cells: a rich one shows more than its text.
      if (pugi::xml_node t = Child(si, "t"); t && !Child(si, "r")) index_.emplace(t.text().get(), count_);
      ++count_;
    }
  }

  // Returns the 0-based position a cell stores for this text, appending an entry when no plain one
  // matches. Existing entries are never moved, so indexes in other sheets stay right. Each call
  // counts as one use, also when the text was already there.
  std::size_t Index(const std::string& text) {
    ++uses_;
    auto it = index_.find(text);
    if (it != index_.end()) return it->second;
    pugi::xml_node t = root_.append_child((prefix_ + "si").c_str()).append_child((prefix_ + "t").c_str());
    t.text() = text.c_str();
    // Without xml:space a reader may drop the outer spaces of the text or alter its line breaks.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.find('\n') != std::string::npos))
      t.append_attribute("xml:space") = "preserve";
    index_.emplace(text, count_);
    return count_++;
  }

  void Write() {
    if (uses_ == 0 && part_.empty()) return;
    // The total of uses is not known for the other sheets: it is at least the entries there are.
    if (!root_.attribute("count")) root_.append_attribute("count");
    // With 6 entries, an old count of 10 and 4 new uses this writes 14. A missing count reads as
    // 0, and then the number of entries is the least that is written.
    root_.attribute("count") = std::to_string(std::max<unsigned long long>(count_, root_.attribute("count").as_ullong() + uses_)).c_str();
    if (!root_.attribute("uniqueCount")) root_.append_attribute("uniqueCount");
    root_.attribute("uniqueCount") = std::to_string(count_).c_str();
    if (part_.empty()) {
      // For a workbook at "xl/workbook.xml" the directory is "xl/". Without a slash, npos + 1
      // wraps to 0 and the directory is empty. The relationship target below is the bare file name
      // because it is resolved against the workbook's own directory.
      const std::string dir = workbook_.substr(0, workbook_.rfind('/') + 1);
      part_ = dir + "sharedStrings.xml";
      pkg_.SetContentTypeOverride(part_, kSharedStringsType);
      pkg_.AddRelationship(workbook_, std::string(kSheetRel) + "sharedStrings", "sharedStrings.xml");
    }
    pkg_.Write(part_, PartText(dom_));
  }

 private:
  Package& pkg_;
  std::string workbook_, part_, prefix_;
  pugi::xml_document dom_;
  pugi::xml_node root_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t count_ = 0;
  unsigned long long uses_ = 0;
};

// Headings made unique and never empty, as a table's columns must be: the same text twice gets
// " 2", " 3", ...
std::vector<std::string> Headings(const ChartData& data) {
  // The order is that of the sheet's columns: the category label first, then one heading for each
  // series, so series i has heading i + 1.
  std::vector<std::string> out;
  std::set<std::string> taken;
  auto add = [&](std::string text, const std::string& fallback) {
    if (text.find_first_not_of(' ') == std::string::npos) text = fallback;
    std::string name = text;
    // The suffix goes on the original text, not on the last attempt: three series called "Sales"
    // become "Sales", "Sales 2" and "Sales 3". A number that another heading already uses is
    // skipped.
    for (int n = 2; !taken.insert(name).second; ++n) name = text + " " + std::to_string(n);
    out.push_back(name);
  };
  add(data.categoryLabel, "Categories");
  for (std::size_t i = 0; i < data.series.size(); ++i) add(data.series[i].name, "Series " + std::to_string(i + 1));
  return out;
}

// Appends rows and cells at the end without sorting, so callers must go down the rows and from
// left to right, the order SpreadsheetML expects. It holds a node of the sheet's document and a
// reference to the shared strings; both must outlive it.
class SheetWriter {
 public:
  SheetWriter(pugi::xml_node sheetData, std::string prefix, SharedStrings& strings)
      : data_(sheetData), p_(std::move(prefix)), strings_(strings) {}

  pugi::xml_node Row(std::size_t r) {
    pugi::xml_node row = data_.append_child((p_ + "row").c_str());
    row.append_attribute("r") = std::to_string(r).c_str();
    return row;
  }
  void Text(pugi::xml_node row, std::size_t col, std::size_t r, const std::string& text) {
    pugi::xml_node c = Cell(row, col, r);
    // Type "s" makes the cell's v an index into the shared strings instead of the text itself.
    c.append_attribute("t") = "s";
    c.append_child((p_ + "v").c_str()).text() = std::to_string(strings_.Index(text)).c_str();
  }
  void Number(pugi::xml_node row, std::size_t col, std::size_t r, const std::optional<double>& value) {
    // A missing value leaves no cell at all, just as the chart's number cache leaves out that
    // point.
    if (!value) return;
    Cell(row, col, r).append_child((p_ + "v").c_str()).text() = NumberText(*value).c_str();
  }

 private:
  pugi::xml_node Cell(pugi::xml_node row, std::size_t col, std::size_t r) {
    pugi::xml_node c = row.append_child((p_ + "c").c_str());
    c.append_attribute("r") = (ColumnName(col) + std::to_string(r)).c_str();
    return c;
  }
  pugi::xml_node data_;
  std::string p_;
  SharedStrings& strings_;
};

// The sheet's first table made to cover the data, its columns named by the headings.
void FitTable(Package& pkg, const std::string& table, const std::string& ref, const std::vector<std::string>& headings) {
  pugi::xml_document dom;
  Parse(dom, pkg.Read(table), "table");
  pugi::xml_node root = dom.document_element();
  const std::string p = PrefixOf(root);
  root.attribute("ref") = ref.c_str();
  if (pugi::xml_node filter = Child(root, "autoFilter")) filter.attribute("ref") = ref.c_str();
  pugi::xml_node columns = Child(root, "tableColumns");
  if (!columns) columns = root.append_child((p + "tableColumns").c_str());
  // Gathered before any column is appended, so the list holds just the columns the table came
  // with.
  std::vector<pugi::xml_node> old;
  for (pugi::xml_node c = columns.first_child(); c; c = c.next_sibling())
    if (Is(c, "tableColumn")) old.push_back(c);
  for (std::size_t i = 0; i < headings.size(); ++i) {
    // Existing columns are reused by position and keep their other attributes. With 4 old columns
    // and 3 headings the fourth is removed below; with 5 headings one is appended.
    pugi::xml_node c = i < old.size() ? old[i] : columns.append_child((p + "tableColumn").c_str());
    while (c.first_child()) c.remove_child(c.first_child());  // formulas of cells that are gone
    // Assigning to an absent attribute does nothing in pugixml, so both must exist before they are
    // set.
    for (const char* a : {"id", "name"})
      if (!c.attribute(a)) c.append_attribute(a);
    c.attribute("id") = std::to_string(i + 1).c_str();
    c.attribute("name") = headings[i].c_str();
  }
  for (std::size_t i = headings.size(); i < old.size(); ++i) columns.remove_child(old[i]);
  if (!columns.attribute("count")) columns.append_attribute("count");
  columns.attribute("count") = std::to_string(headings.size()).c_str();
  pkg.Write(table, PartText(dom));
}

void RemoveCalculationChain(Package& pkg, const std::string& workbook) {
  for (const Relationship& r : pkg.Relationships(workbook)) {
    if (r.external || r.type != std::string(kSheetRel) + "calcChain") continue;
    // The target is relative to the workbook part and has to be resolved to a part name before the
    // package can be asked for it.
    const std::string part = pkg.ResolveTarget(workbook, r.target);
    pkg.RemoveRelationship(workbook, r.id);
    if (pkg.Has(part)) pkg.Remove(part);
  }
}

}  // namespace

// Returns the new package bytes and sets `sheet` to the first sheet's name as the workbook has it,
// unquoted; FilledChart quotes it for formulas. `sheet` is set before the later checks, so it may
// have changed even when this throws.
std::string FilledWorkbook(const std::string& xlsx, const ChartData& data, std::string& sheet) {
  Package pkg = Package::FromBytes(xlsx, "the chart's workbook");
  const std::string workbook = pkg.MainDocumentPart();
  pugi::xml_document book;
  Parse(book, pkg.Read(workbook), "workbook part");
  // First in the workbook's sheet list, which need not be the first sheet part in the package; the
  // relationship id leads to the part.
  pugi::xml_node first = Child(Child(book.document_element(), "sheets"), "sheet");
  if (!first) throw Exception("it has no sheet");
  sheet = first.attribute("name").value();
  std::string sheetPart;
  for (const Relationship& r : pkg.Relationships(workbook))
    if (r.id == RelId(first) && !r.external) sheetPart = pkg.ResolveTarget(workbook, r.target);
  if (sheetPart.empty() || !pkg.Has(sheetPart)) throw Exception("its first sheet is missing");

  pugi::xml_document dom;
  Parse(dom, pkg.Read(sheetPart), "sheet");
  pugi::xml_node root = dom.document_element();
  const std::string p = PrefixOf(root);
  pugi::xml_node sheetData = Child(root, "sheetData");
  if (!sheetData) throw Exception("its first sheet has no cells");
  while (sheetData.first_child()) sheetData.remove_child(sheetData.first_child());

  SharedStrings strings(pkg, workbook);
  SheetWriter cells(sheetData, p, strings);
  const std::vector<std::string> headings = Headings(data);
  pugi::xml_node heading = cells.Row(1);
  for (std::size_t c = 0; c < headings.size(); ++c) cells.Text(heading, c, 1, headings[c]);
  const bool numericCategories = !data.categoryValues.empty();
  for (std::size_t i = 0; i < data.categories.size(); ++i) {
    // Row 1 holds the headings, so category 0 goes into row 2. The chart's references count the
    // same way: three points are $A$2:$A$4, and the two must stay in step.
    const std::size_t r = i + 2;
    pugi::xml_node row = cells.Row(r);
    // One numeric category makes the whole column numeric. Values that run short leave the cell
    // out, but the row is still written.
    if (numericCategories) cells.Number(row, 0, r, i < data.categoryValues.size() ? data.categoryValues[i] : std::nullopt);
    else cells.Text(row, 0, r, data.categories[i]);
    for (std::size_t s = 0; s < data.series.size(); ++s)
      cells.Number(row, s + 1, r, i < data.series[s].values.size() ? data.series[s].values[i] : std::nullopt);
  }
  // A table holds at least one row below its headings, empty as it may be.
  const std::string ref = "A1:" + ColumnName(headings.size() - 1) + std::to_string(std::max<std::size_t>(data.categories.size(), 1) + 1);
  if (pugi::xml_node dimension = Child(root, "dimension")) dimension.attribute("ref") = ref.c_str();
  pkg.Write(sheetPart, PartText(dom));
  // Must follow the last Text() call, since entries added after this would not reach the package
  // and their cells would point past the table's end.
  strings.Write();

  const std::string table = pkg.RelatedPart(sheetPart, std::string(kSheetRel) + "table");
  if (!table.empty() && pkg.Has(table)) FitTable(pkg, table, ref, headings);
  RemoveCalculationChain(pkg, workbook);
  // The document deflates the workbook as a whole when it is saved.
  return pkg.SaveToBytes(false);
}

}  // namespace kestrane::word::ooxml
