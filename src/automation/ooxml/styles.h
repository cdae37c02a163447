// The styles part of a blank document: Word's defaults with headings and "Table Grid".
#pragma once

#include <string>

namespace kestrane::word::ooxml {

std::string DefaultStylesXml();

}  // namespace kestrane::word::ooxml
