// The width that content has where a range stands: the text width of the innermost table cell
// holding it, else of a text column of its section's page. New tables, markup tables and pictures
// are made to fit it.
#pragma once

#include <memory>

namespace kestrane::word::detail {

struct RangeState;

// In twips; never below one inch, so that a cell too narrow to tell still gets a usable table.
long TextWidthAt(const RangeState& at);

}  // namespace kestrane::word::detail
