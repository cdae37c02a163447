// A document's text as a reader of templates sees it: every story under the name a user knows it
// by (the body, each section's headers and footers, text boxes, footnotes, endnotes, comments),
// each paragraph with the table cells around it, its text, and the places inside it where a
// field, a hyperlink or a content control begins or ends. And the place of a range, named the
// same way, for messages about what stands there.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kestrane/automation/word.h"

namespace kestrane::word {

// One table level around a paragraph, each number 1-based: the table among those of its story (or
// of the cell it is nested in), its row, and the cell in that row.
struct CellPath {
  long table = 0;
  long row = 0;
  long cell = 0;
  bool operator==(const CellPath&) const = default;
};

// What stands between two characters and splits the text a reader sees as one.
enum class TextBreak : unsigned char { Field, Hyperlink, ContentControl };

struct OutlineParagraph {
  long number = 0;              // 1-based within the story
  std::vector<CellPath> cells;  // outermost table first; empty outside tables
  std::string text;             // without its mark; a field's result is text, its code is not
  std::vector<std::pair<std::size_t, TextBreak>> breaks;  // byte offsets into text, in order
  // The fields that open in the paragraph: byte offset and instruction text (the part of a
  // field's code in this paragraph, without the fields nested in it, which have their own).
  std::vector<std::pair<std::size_t, std::string>> fields;
  // The content controls that open in the paragraph or just before it (around it, its row or its
  // cell): byte offset, tag, title and the XPath of its data binding ("" when unbound).
  struct Control {
    std::size_t offset = 0;
    std::string tag, title, xpath;
  };
  std::vector<Control> controls;
  // The room a picture put here has, in points: the text width of its table cell, else of its
  // text box (whose height then bounds it too), else of its section's text column. Told only
  // for paragraphs with text.
  double width = 0;
  double height = 0;  // a text box's, outside tables in it; 0: no bound
};

// Where a story is: its name ("body", "header", "first-page header", "even-page footer",
// "text box", "footnote", "endnote", "comment"), the first section whose header or footer it is,
// and the number of a text box, note or comment.
struct StoryName {
  std::string story;
  long section = 0;  // headers and footers; 0 otherwise
  long number = 0;   // text boxes, notes and comments (1-based); 0 otherwise
};

struct OutlineStory {
  StoryName name;
  bool headerFooter = false;  // a header or footer, or a text box anchored in one
  std::vector<OutlineParagraph> paragraphs;
};

// The body first, then headers and footers by section, text boxes (those of the body, then those
// of headers and footers), footnotes, endnotes and comments.
std::vector<OutlineStory> DocumentOutline(const Document& document);

// Where a range starts: its story, paragraph and cells, and the text of that paragraph.
struct TextPlace {
  StoryName name;
  long paragraph = 0;
  std::vector<CellPath> cells;
  std::string text;            // the paragraph's text
  std::size_t offset = 0;      // the range's start in it, in bytes
};
TextPlace PlaceOf(const Range& range);

}  // namespace kestrane::word
