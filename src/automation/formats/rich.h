// Formatted content as the HTML and Markdown readers hand it to the engine: paragraphs of styled
// runs, laid out as the model lays out a story (table cells end in a cell mark, rows in a row-end
// unit, each unit knowing how many tables stand around it), with headings, list items, quotes and
// links named but not yet made into styles, numbering or relationships. The engine turns it into
// native units of the document it goes into (automation/om/markup.cpp).
//
// The readers bound what hostile input can cost: nesting deeper than the limits below is
// flattened (its text kept), so nothing downstream walks or stores a depth an input chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::word {

struct RichStyle {
  bool bold = false, italic = false, underline = false, strike = false;
  bool superscript = false, subscript = false, code = false;
  long color = -1;    // Word's colour number blue*65536 + green*256 + red; -1: the base's
  double sizePt = 0;  // 0: the base's size

  bool operator==(const RichStyle&) const = default;
};

struct RichRun {
  std::string text;  // UTF-8; "\v" is a line break, "\t" a tab
  RichStyle style;
  int link = -1;     // index into RichDocument::links; -1: none
  int picture = -1;  // a picture run (its text a placeholder): index into RichDocument::pictures
};

struct RichParagraph {
  enum class Mark : std::uint8_t { Paragraph, CellEnd, RowEnd };
  std::vector<RichRun> runs;
  Mark mark = Mark::Paragraph;
  int depth = 0;        // tables around the unit
  int tableStarts = 0;  // tables that begin at this unit
  int heading = 0;      // 1 to 6; 0: body text
  int list = -1;        // index into RichDocument::lists; -1: not a list item
  int level = 0;        // list level, 0 to kMaxListLevel
  int indent = 0;       // a list item's later paragraphs: the levels they stand under
  int quote = 0;        // blockquotes around it, at most kMaxQuoteDepth
  bool code = false;    // a block of preformatted text
  int columns = 0;      // RowEnd: the columns of its table
};

struct RichDocument {
  std::vector<RichParagraph> paragraphs;
  std::vector<bool> lists;  // each list of the content: numbered (true) or bulleted
  // Link targets that passed the scheme rule (http, https, mailto), as written.
  std::vector<std::string> links;
  // The bytes of pictures the content holds inline (HTML's <img> with a data: URI only).
  std::vector<std::string> pictures;
  // Only inline content (no block element): it stays inside the paragraph it is put into.
  bool inlineOnly = true;
};

inline constexpr int kMaxListLevel = 8;     // Word's nine levels
inline constexpr int kMaxQuoteDepth = 8;
inline constexpr int kMaxTableDepth = 3;    // tables inside one value; deeper ones become text
inline constexpr int kMaxElementDepth = 512;

// Whether a link target may become a hyperlink: http, https and mailto only (in any letter case,
// leading blanks ignored). Anything else (javascript:, data:, file:, relative paths) stays text.
bool SafeLinkTarget(const std::string& url);

// HTML5 (a fragment or a whole page) by a conforming parser. Scripts, styles, comments and the
// head are dropped; unknown elements keep their text. An <img> becomes a picture only when its
// source is a base64 data: URI of an image; nothing is ever fetched, other sources are dropped.
RichDocument ReadHtml(const std::string& html);
// CommonMark with tables, strikethrough and autolinks. Raw HTML in it is kept as text.
RichDocument ReadMarkdown(const std::string& markdown);

// Builds a RichDocument; both readers write through it.
class RichBuilder {
 public:
  // collapse: runs of white space read as one space, as HTML lays out text (but in code blocks).
  explicit RichBuilder(bool collapse);
  RichDocument Take();

  // Inline content: text in the current style, line breaks, links.
  void Text(const std::string& text, const RichStyle& style, int link);
  void LineBreak(const RichStyle& style);
  // A picture of these bytes, inline; the engine drops bytes that are no picture it knows.
  void Picture(std::string bytes, const RichStyle& style, int link);
  int Link(const std::string& url);  // -1 when the target is refused

  // Blocks. Each block start ends the paragraph being written, so that text after a block
  // element goes into a paragraph of its own.
  void BreakParagraph();
  void BeginHeading(int level);
  void EndHeading();
  void BeginQuote();
  void EndQuote();
  void BeginList(bool ordered);
  void EndList();
  void BeginItem();
  void EndItem();
  void BeginCode();
  void EndCode();
  void BeginTable();
  void EndTable();
  void BeginRow();
  void EndRow();
  void BeginCell();
  void EndCell();

 private:
  RichParagraph& Current();
  void Close();  // ends the open paragraph, if any
  void Append(const std::string& text, const RichStyle& style, int link);
  void FinishTable(std::size_t first, int columns);  // rows made rectangular

  RichDocument doc_;
  bool collapse_;
  bool open_ = false;     // a paragraph is being written
  bool space_ = true;     // the text written last ends in white space (or none was written)
  int heading_ = 0;
  int quote_ = 0, quoteOver_ = 0;
  int code_ = 0;
  struct ListLevel {
    int list;
    bool itemOpen = false;
    bool numbered = false;  // the open item's first paragraph is written
  };
  std::vector<ListLevel> lists_;
  int listOver_ = 0;  // lists nested past the limit, read as their parent's
  struct TableLevel {
    int rows = 0;
    int cellsInRow = 0;
    bool rowOpen = false, cellOpen = false;
    std::size_t first = 0;  // its first unit
    std::size_t cellFirst = 0;  // the open cell's first unit
    int columns = 0;
  };
  std::vector<TableLevel> tables_;
  int tableOver_ = 0;  // tables nested past the limit: their cells become paragraphs
  int pendingStarts_ = 0;  // tables begun whose first unit is not written yet
};

}  // namespace kestrane::word
