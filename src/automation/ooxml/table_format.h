// Table and cell properties as the object model's tables need them: the widths of a table's grid
// columns and of a cell, read from and written into the shells the model keeps for them (the
// table element with its properties and grid, the cell element with its properties), and the
// shells of a new table.
#pragma once

#include <string>

namespace kestrane::word::ooxml {

// The width of grid column `column` (1-based) in points, or of the first one for 0; `same` tells
// whether every column is as wide as the first.
double GridColumnWidth(const std::string& tableShell, long column, bool& same);
std::string WithGridColumnWidth(const std::string& tableShell, long column, long twips);
// The width in points of a cell that starts at grid column `gridColumn` (1-based): its own width
// when the cell gives one in twips, else the sum of the grid columns it spans. `span` receives the
// number of grid columns it spans.
double CellWidth(const std::string& cellShell, const std::string& tableShell, long gridColumn, long& span);
// The cell's left (or right) margin in points: its own, else the table's default, else Word's
// 5.4 points (0.08 inch).
double CellPadding(const std::string& cellShell, const std::string& tableShell, bool left);
// A cell shell ("" for none) with its preferred width set, in twips.
std::string WithCellWidth(const std::string& cellShell, long twips);

// A cell shell that starts (restart) or continues a vertical merge.
std::string WithVerticalMerge(const std::string& cellShell, bool restart);

// The shells of a new table in the "Table Grid" style: columns of equal width, in twips.
std::string NewTableShell(long columns, long columnTwips);
std::string NewCellShell(long twips);
std::string NewRowShell();

}  // namespace kestrane::word::ooxml
