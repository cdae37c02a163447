// Looking into a document as the engine reads it, for tools and tests: the text of every story
// (main text, headers, footers, text boxes), each under a name.
#pragma once

#include <string>
#include <vector>

#include "kestrane/automation/word.h"

namespace kestrane::word {

struct StoryText {
  std::string name;  // "Main text", "Header word/header1.xml", "Text box 1", ...
  std::string text;  // Word's text with paragraph marks as "\n" (cell and row marks "\n\a")
};

// The main text first, then headers and footers in package order, then text boxes.
std::vector<StoryText> DocumentStories(const Document& document);

}  // namespace kestrane::word
