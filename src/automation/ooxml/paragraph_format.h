// Paragraph formatting as the HTML writer shows it: heading level (from the paragraph's style),
// list membership and alignment, read from a paragraph shell, and which lists are numbered.
#pragma once

#include <map>
#include <string>

#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word::ooxml {

struct ParagraphFormat {
  int heading = 0;    // 1 to 6; 0: not a heading
  bool list = false;
  std::string numId;  // the list it belongs to
  std::string align;  // a CSS text-align value, "" for the start
};
ParagraphFormat ReadParagraphFormat(const std::string& shell);

// numId -> the list is numbered (not bulleted), from its first level's number format.
std::map<std::string, bool> OrderedLists(OoxmlDocument& doc);

}  // namespace kestrane::word::ooxml
