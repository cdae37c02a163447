// A format-free document: paragraphs of runs with the few character and paragraph properties that
// plain text and RTF carry. The readers of those formats produce it; the engine converts it into its
// own model.
#pragma once

#include <string>
#include <vector>

namespace kestrane::word {

struct FlatRun {
  std::string text;  // UTF-8; may contain "\t", "\v" (line break) and "\f" (page break)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  double sizePt = 0;  // 0: the default size
  int color = -1;     // Word's colour number blue*65536 + green*256 + red; -1: automatic
  std::string font;   // "": the default font

  bool SameFormat(const FlatRun& o) const {
    return bold == o.bold && italic == o.italic && underline == o.underline && sizePt == o.sizePt &&
           color == o.color && font == o.font;
  }
};

// A border of a table cell as the source draws it. style "" : the source says nothing (the
// table's default applies); "nil": none; else WordprocessingML's name ("single", "double", ...).
struct FlatBorder {
  std::string style;
  int eighths = 0;  // width in eighths of a point
  int color = -1;   // Word's colour number; -1: automatic
};

enum class FlatMerge : unsigned char { None, First, Next };

// One cell of a row's definition: where it ends and how it is merged and bordered.
struct FlatCellDef {
  long right = 0;  // twips from the row's origin
  FlatMerge horizontal = FlatMerge::None;
  FlatMerge vertical = FlatMerge::None;
  FlatBorder borders[4];  // top, left, bottom, right
};

// Paragraphs are laid out as the model lays out a story: a table cell's last paragraph ends with a
// cell mark, a row with a row-end unit that carries the row's definition.
enum class FlatMark : unsigned char { Paragraph, CellEnd, RowEnd };

struct FlatParagraph {
  std::vector<FlatRun> runs;
  std::string alignment;  // "", "left", "center", "right", "both"
  FlatMark mark = FlatMark::Paragraph;
  int depth = 0;  // tables around it: 0 or 1
  // RowEnd: the row's cells, its left edge and the space between cells' text and their edges.
  std::vector<FlatCellDef> cells;
  long rowLeft = 0;
  long cellGap = -1;  // twips; -1: the default
  bool headerRow = false;    // repeated at the top of each page
  std::string rowAlignment;  // "", "center", "right"

  std::string Text() const {
    std::string s;
    for (const FlatRun& r : runs) s += r.text;
    return s;
  }
};

// Always holds at least one paragraph.
struct FlatDocument {
  std::vector<FlatParagraph> paragraphs;
};

// Plain text: UTF-8 with or without BOM, UTF-16LE/BE with BOM. CR, LF and CRLF end paragraphs;
// invalid UTF-8 becomes U+FFFD; control characters other than tab, vertical tab and form feed are
// dropped.
FlatDocument ReadPlainText(const std::string& bytes);

// RTF: text with bold, italic, underline, size, colour, font and paragraph alignment, and tables
// (rows, cells with their widths, horizontal and vertical merges and borders). Destinations
// that are not main text (font and colour tables, styles, info, pictures, headers, footers, field
// instructions, ...) are skipped. Throws kestrane::Exception for input that is not RTF or nests
// absurdly deep; other damage is read as well as it can be.
bool LooksLikeRtf(const std::string& bytes);
FlatDocument ReadRtf(const std::string& bytes);

}  // namespace kestrane::word
