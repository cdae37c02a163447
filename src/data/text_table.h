// The intermediate form of the text-file readers: column names and rows of cells as text with
// their kind, and the typing step that turns it into fields and cached rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {

struct TextCell {
  enum Kind : std::uint8_t { kNull, kText, kNumber, kBool };
  Kind kind = kNull;
  std::string text;  // as written (a JSON boolean: "true" or "false")
};

struct TextTable {
  std::vector<std::string> names;
  std::vector<std::vector<TextCell>> rows;  // each as long as names
};

// Names that are empty or repeated get a distinct name ("FIELD3", "NAME_1").
void MakeNamesUnique(std::vector<std::string>& names);

}  // namespace kestrane
