// Column and cell widths of tables, and the markup of the tables Tables.Add makes.
#include "automation/ooxml/table_format.h"

#include <algorithm>

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

// Answers width and padding questions about tables in points and produces changed or new table,
// row and cell shells with widths in twips, 20 to the point. A cell's own value comes first, then
// the table's, then a fixed default where there is one. Grid columns count from 1. The writers
// parse a shell, change it and return new text, so the caller has to store the result. CellProps
// only reads and may give a null node, while CellProperties creates what is missing.
double GridColumnWidth(const std::string& tableShell, long column, bool& same) {
  pugi::xml_document d;
  d.load_buffer(tableShell.data(), tableShell.size());
  double first = -1;
  same = true;
  long i = 0;
  double found = 0;
  for (pugi::xml_node g : d.first_child().child("w:tblGrid").children("w:gridCol")) {
    double w = g.attribute("w:w").as_double() / 20.0;
    if (first < 0) first = w;
    // Exact comparison works because equal twips divide to equal doubles. A grid of 2880, 2880,
    // 1440 gives 144, 144, 72 and clears the flag.
    if (w != first) same = false;
    if (++i == column) found = w;
  }
  // Column 0 or less asks for the first column's width. A column past the end, or a table without
  // a grid, gives 0.
  return column > 0 ? found : (first < 0 ? 0 : first);
}

namespace {

// The caller owns the document, as the returned node points into it. For an empty shell the node
// is null, and pugixml lookups on it just give null again.
pugi::xml_node CellProps(pugi::xml_document& d, const std::string& cellShell) {
  if (!cellShell.empty()) d.load_buffer(cellShell.data(), cellShell.size());
  return d.first_child().child("w:tcPr");
}

// A width element's value in points, when it is given in twips (dxa, or no type); else -1.
double Twips(pugi::xml_node w) {
  if (!w || !w.attribute("w:w")) return -1;
  // A missing type means dxa. Percentages and automatic widths give -1, so callers move on to
  // their next source.
  const std::string type = w.attribute("w:type").as_string("dxa");
  if (type != "dxa") return -1;
  return w.attribute("w:w").as_double() / 20.0;
}

}  // namespace

double CellWidth(const std::string& cellShell, const std::string& tableShell, long gridColumn, long& span) {
  pugi::xml_document cell;
  pugi::xml_node pr = CellProps(cell, cellShell);
  // The span is set before the early return below, so callers get it in either case; a missing or
  // zero value becomes 1.
  span = std::max(1L, static_cast<long>(pr.child("w:gridSpan").attribute("w:val").as_int(1)));
  const double own = Twips(pr.child("w:tcW"));
  // A width of 0 counts as none, and the grid decides.
  if (own > 0) return own;
  pugi::xml_document table;
  table.load_buffer(tableShell.data(), tableShell.size());
  double width = 0;
  long i = 0;
  for (pugi::xml_node g : table.first_child().child("w:tblGrid").children("w:gridCol")) {
    ++i;
    // Adds up the columns the cell covers: from column 2 with span 2, a grid of 1440, 2880, 720
    // gives 144 + 36 = 180 points.
    if (i >= gridColumn && i < gridColumn + span) width += g.attribute("w:w").as_double() / 20.0;
  }
  return width;
}

double CellPadding(const std::string& cellShell, const std::string& tableShell, bool left) {
  auto side = [left](pugi::xml_node margins) {
    double v = Twips(margins.child(left ? "w:left" : "w:right"));
    // Some documents name the sides start and end instead of left and right.
    if (v < 0) v = Twips(margins.child(left ? "w:start" : "w:end"));
    return v;
  };
  pugi::xml_document cell;
  double v = side(CellProps(cell, cellShell).child("w:tcMar"));
  // Zero is a real padding here, so only a negative value passes on to the table.
  if (v >= 0) return v;
  pugi::xml_document table;
  table.load_buffer(tableShell.data(), tableShell.size());
  v = side(table.first_child().child("w:tblPr").child("w:tblCellMar"));
  // 5.4 points are the 108 twips that the Normal Table style of a blank document has at left and
  // right.
  return v >= 0 ? v : 5.4;
}

std::string WithGridColumnWidth(const std::string& tableShell, long column, long twips) {
  pugi::xml_document d;
  d.load_buffer(tableShell.data(), tableShell.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  long i = 0;
  for (pugi::xml_node g : d.first_child().child("w:tblGrid").children("w:gridCol"))
    if (++i == column) g.attribute("w:w") = std::to_string(twips).c_str();
  return NodeXml(d.first_child());
}

namespace {

// Reads a cell's shell (an empty one: a bare cell) into d; returns its properties, made when missing.
pugi::xml_node CellProperties(pugi::xml_document& d, const std::string& cellShell) {
  if (cellShell.empty()) d.append_child("w:tc");
  else d.load_buffer(cellShell.data(), cellShell.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node tc = d.first_child();
  pugi::xml_node pr = tc.child("w:tcPr");
  // Cell properties must come before the cell's content, so new ones are prepended.
  return pr ? pr : tc.prepend_child("w:tcPr");
}

}  // namespace

std::string WithCellWidth(const std::string& cellShell, long twips) {
  pugi::xml_document d;
  pugi::xml_node pr = CellProperties(d, cellShell);
  pugi::xml_node tc = d.first_child();
  pugi::xml_node w = pr.child("w:tcW");
  if (!w) w = pr.prepend_child("w:tcW");
  if (!w.attribute("w:w")) w.append_attribute("w:w");
  if (!w.attribute("w:type")) w.append_attribute("w:type");
  w.attribute("w:w") = std::to_string(twips).c_str();
  // The type is overwritten too: a cell that was set in percent would otherwise read the twips as
  // a percentage.
  w.attribute("w:type") = "dxa";
  return NodeXml(tc);
}

// The shell names its style by the id TableGrid, so the document needs that style for the borders
// to show. Each column gets the same width; 3 columns of 3000 twips make three equal grid entries.
std::string NewTableShell(long columns, long columnTwips) {
  std::string grid;
  for (long c = 0; c < columns; ++c) grid += "<w:gridCol w:w=\"" + std::to_string(columnTwips) + "\"/>";
  return "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
         "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" "
         "w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>" + grid +
         "</w:tblGrid></w:tbl>";
}

std::string NewCellShell(long twips) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(twips) + "\" w:type=\"dxa\"/></w:tcPr></w:tc>";
}

std::string NewRowShell() { return "<w:tr/>"; }

std::string WithVerticalMerge(const std::string& cellShell, bool restart) {
  pugi::xml_document d;
  pugi::xml_node pr = CellProperties(d, cellShell);
  pugi::xml_node tc = d.first_child();
  pugi::xml_node v = pr.child("w:vMerge");
  if (!v) {
    // After the width, span and horizontal merge, before the rest (the schema's order).
    pugi::xml_node after;
    // The list is in schema order and the last hit wins, so with tcW and gridSpan present the new
    // element follows gridSpan.
    for (const char* name : {"w:cnfStyle", "w:tcW", "w:gridSpan", "w:hMerge"})
      if (pugi::xml_node n = pr.child(name)) after = n;
    v = after ? pr.insert_child_after("w:vMerge", after) : pr.prepend_child("w:vMerge");
  }
  // An element without a value continues the merge from the cell above, so an old "restart" has to
  // go before the new state is set.
  v.remove_attribute("w:val");
  if (restart) v.append_attribute("w:val") = "restart";
  return NodeXml(tc);
}

}  // namespace kestrane::word::ooxml
