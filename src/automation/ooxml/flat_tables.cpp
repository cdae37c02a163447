// The tables of a flat document written as WordprocessingML. A row names its cells by their right
// edges; the table's grid has a column between each two neighbouring edges of any row, so that
// rows of different cells line up as they did in the source, each cell spanning the columns
// between its own edges. A cell merged into the one before it (\clmrg) widens that cell and gives
// it its text; vertical merges become w:vMerge.
#include "automation/ooxml/flat_tables.h"

#include <algorithm>
#include <set>

#include "automation/ooxml/run_format.h"

namespace kestrane::word::ooxml {
namespace {

constexpr long kDefaultCellTwips = 1440;  // a cell its row does not define

struct Cell {
  std::vector<const FlatParagraph*> paragraphs;
  FlatCellDef def;
  long left = 0;
};

struct Row {
  std::vector<Cell> cells;
  long gap = -1;
  bool header = false;
  std::string alignment;
};

std::string BordersXml(const FlatCellDef& def) {
  static const char* const sides[] = {"w:top", "w:left", "w:bottom", "w:right"};
  std::string out;
  for (int k = 0; k < 4; ++k) {
    const FlatBorder& b = def.borders[k];
    if (b.style.empty()) continue;
    if (b.style == "nil") {
      out += std::string("<") + sides[k] + " w:val=\"nil\"/>";
      continue;
    }
    const int size = std::clamp(b.eighths > 0 ? b.eighths : 4, 2, 96);
    out += std::string("<") + sides[k] + " w:val=\"" + b.style + "\" w:sz=\"" + std::to_string(size) +
           "\" w:space=\"0\" w:color=\"" + ColorHex(b.color) + "\"/>";
  }
  return out.empty() ? "" : "<w:tcBorders>" + out + "</w:tcBorders>";
}

// The rows of the units, each cell with its definition and left edge; cells a row does not
// define get one of the default width after the last defined one.
std::vector<Row> RowsOf(const std::vector<FlatParagraph>& units, std::size_t first, std::size_t last) {
  std::vector<Row> rows;
  Row row;
  std::vector<const FlatParagraph*> cell;
  for (std::size_t i = first; i < last; ++i) {
    const FlatParagraph& u = units[i];
    if (u.mark == FlatMark::RowEnd) {
      long edge = u.rowLeft;
      for (std::size_t k = 0; k < row.cells.size(); ++k) {
        Cell& c = row.cells[k];
        if (k < u.cells.size() && u.cells[k].right > edge) {
          c.def = u.cells[k];
        } else {
          c.def = k < u.cells.size() ? u.cells[k] : FlatCellDef{};
          c.def.right = edge + kDefaultCellTwips;
        }
        c.left = edge;
        edge = c.def.right;
      }
      row.gap = u.cellGap;
      row.header = u.headerRow;
      row.alignment = u.rowAlignment;
      if (!row.cells.empty()) rows.push_back(std::move(row));
      row = Row{};
      continue;
    }
    cell.push_back(&u);
    if (u.mark == FlatMark::CellEnd) {
      row.cells.push_back(Cell{std::move(cell), {}, 0});
      cell.clear();
    }
  }
  return rows;
}

}  // namespace

std::string FlatTableXml(const std::vector<FlatParagraph>& units, std::size_t first, std::size_t last,
                         const std::function<std::string(const FlatParagraph&)>& paragraph) {
  std::vector<Row> rows = RowsOf(units, first, last);
  if (rows.empty()) return "";
  std::set<long> edges;
  for (const Row& r : rows)
    for (const Cell& c : r.cells) {
      edges.insert(c.left);
      edges.insert(c.def.right);
    }
  const std::vector<long> grid(edges.begin(), edges.end());
  auto column = [&](long edge) {
    return static_cast<long>(std::lower_bound(grid.begin(), grid.end(), edge) - grid.begin());
  };
  std::string out = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/>";
  if (!rows.front().alignment.empty()) out += "<w:jc w:val=\"" + rows.front().alignment + "\"/>";
  out += "<w:tblInd w:w=\"" + std::to_string(grid.front()) + "\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/>";
  if (rows.front().gap >= 0) {
    const std::string gap = std::to_string(rows.front().gap);
    out += "<w:tblCellMar><w:left w:w=\"" + gap + "\" w:type=\"dxa\"/><w:right w:w=\"" + gap +
           "\" w:type=\"dxa\"/></w:tblCellMar>";
  }
  out += "</w:tblPr><w:tblGrid>";
  for (std::size_t k = 1; k < grid.size(); ++k)
    out += "<w:gridCol w:w=\"" + std::to_string(grid[k] - grid[k - 1]) + "\"/>";
  out += "</w:tblGrid>";
  for (const Row& r : rows) {
    // Cells merged into the one before them widen it; their text follows its text.
    std::vector<Cell> cells;
    for (const Cell& c : r.cells) {
      if (c.def.horizontal == FlatMerge::Next && !cells.empty()) {
        Cell& into = cells.back();
        into.def.right = c.def.right;
        for (const FlatParagraph* p : c.paragraphs)
          if (!p->Text().empty()) into.paragraphs.push_back(p);
        continue;
      }
      cells.push_back(c);
    }
    out += "<w:tr>";
    const long start = column(cells.front().left);
    std::string rowProps;
    if (start > 0) rowProps += "<w:gridBefore w:val=\"" + std::to_string(start) + "\"/>";
    if (r.header) rowProps += "<w:tblHeader/>";
    if (!rowProps.empty()) out += "<w:trPr>" + rowProps + "</w:trPr>";
    for (const Cell& c : cells) {
      const long span = column(c.def.right) - column(c.left);
      out += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(c.def.right - c.left) + "\" w:type=\"dxa\"/>";
      if (span > 1) out += "<w:gridSpan w:val=\"" + std::to_string(span) + "\"/>";
      if (c.def.vertical == FlatMerge::First) out += "<w:vMerge w:val=\"restart\"/>";
      if (c.def.vertical == FlatMerge::Next) out += "<w:vMerge/>";
      out += BordersXml(c.def) + "</w:tcPr>";
      // A cell's text is its paragraphs, the last one the one its mark ended; a cell merged away
      // keeps its text in the first.
      std::size_t written = 0;
      for (const FlatParagraph* p : c.paragraphs) {
        FlatParagraph plain = *p;
        plain.mark = FlatMark::Paragraph;
        out += paragraph(plain);
        ++written;
      }
      if (written == 0) out += "<w:p/>";
      out += "</w:tc>";
    }
    out += "</w:tr>";
  }
  return out + "</w:tbl>";
}

}  // namespace kestrane::word::ooxml
