// JSON text written by hand where a line or a small array is all there is to write (the batch
// manifest, template findings): strings quoted and escaped so that the output stays valid JSON
// whatever bytes a value holds.
#pragma once

#include <string>

namespace kestrane {

// Appends text as a JSON string; bytes that are not UTF-8 (a value read from a legacy source)
// become U+FFFD.
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace kestrane
