// The workbook embedded beside a chart (word/embeddings/*.xlsx), which Word opens when its user
// edits the chart's data: rewritten to hold the data the chart shows, in the cells the chart's
// references name (column A the categories, then a column per series, row 1 their headings),
// with the sheet's table and dimension covering them and new texts added to the shared strings.
#pragma once

#include <string>

#include "kestrane/automation/word.h"

namespace kestrane::word::ooxml {

// The workbook's first sheet, its name given in `sheet`, holding data. Throws kestrane::Exception
// when the bytes are no workbook this can rewrite.
std::string FilledWorkbook(const std::string& xlsx, const ChartData& data, std::string& sheet);

}  // namespace kestrane::word::ooxml
