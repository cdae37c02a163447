// WordprocessingML for the tables of a flat document (the RTF reader's): a grid made of every
// cell edge its rows name, cells spanning the grid columns between their edges, merges and
// borders as the rows define them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "automation/formats/flat.h"

namespace kestrane::word::ooxml {

// The w:tbl of the units [first, last) of `units`, all of them in a table (depth 1) and ending
// with a row's end; `paragraph` writes one paragraph's w:p.
std::string FlatTableXml(const std::vector<FlatParagraph>& units, std::size_t first, std::size_t last,
                         const std::function<std::string(const FlatParagraph&)>& paragraph);

}  // namespace kestrane::word::ooxml
