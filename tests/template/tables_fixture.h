// Reading tables of a finished report as text, for the table construct tests: one line per row,
// cells separated by "|", each cell's text without its end-of-cell mark.
#pragma once

#include <string>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"

namespace kestrane {

inline std::string CellText(word::Cell cell) {
  std::string text = cell.Range().Text();
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\a") == 0) text.resize(text.size() - 2);
  return text;
}

inline std::string TableText(word::Table table) {
  std::string out;
  const long rows = table.Rows().Count();
  for (long r = 1; r <= rows; ++r) {
    if (r > 1) out += "\n";
    word::Cells cells = table.Rows().Item(r).Cells();
    const long n = cells.Count();
    for (long c = 1; c <= n; ++c) {
      if (c > 1) out += "|";
      out += CellText(cells.Item(c));
    }
  }
  return out;
}

// A one-column table of three rows, "top", the given table nested in the middle row, "bottom".
inline std::string AroundNestedTable(const std::string& inner) {
  const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>";
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
         "<w:gridCol w:w=\"4000\"/></w:tblGrid>"
         "<w:tr>" + cell + "<w:p><w:r><w:t>top</w:t></w:r></w:p></w:tc></w:tr>"
         "<w:tr>" + cell + inner + "<w:p/></w:tc></w:tr>"
         "<w:tr>" + cell + "<w:p><w:r><w:t>bottom</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
}

// A dataset of people: NAME (string), AMOUNT (currency), BORN (date), one record per name.
inline void People(TMemDataSet& ds, const std::vector<std::string>& names) {
  ds.AddFieldDef("NAME", ftString, 20);
  ds.AddFieldDef("AMOUNT", ftCurrency);
  ds.AddFieldDef("CITY", ftString, 20);
  ds.Open();
  double amount = 1234.5;
  for (const std::string& name : names) {
    ds.AppendRecord({name, amount, name + " town"});
    amount += 1;
  }
  ds.First();
}

}  // namespace kestrane
