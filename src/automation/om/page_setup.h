// The width that content has where a range stands: the text width of the innermost table cell
// holding it, else of its text box, else of a text column of its section's page. New tables, markup tables and pictures
// are made to fit it.
#pragma once

#include <memory>
#include <vector>

#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word::detail {

struct RangeState;

// In twips; never below one inch, so that a cell too narrow to tell still gets a usable table.
long TextWidthAt(const RangeState& at);

// The section that shows unit `unit` of `story` (`main` being the main story), of the document's
// `sections`; and the width of one of its text columns, in twips. For walks over many units, which
// read the sections once.
const ooxml::SectionStories& SectionAt(const std::vector<ooxml::SectionStories>& sections,
                                       const model::Story& story, const model::Story* main, std::size_t unit);
long ColumnTwips(const ooxml::SectionStories& section);

}  // namespace kestrane::word::detail
