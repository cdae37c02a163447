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

struct FlatParagraph {
  std::vector<FlatRun> runs;
  std::string alignment;  // "", "left", "center", "right", "both"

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

// RTF: text with bold, italic, underline, size, colour, font and paragraph alignment. Destinations
// that are not main text (font and colour tables, styles, info, pictures, headers, footers, field
// instructions, ...) are skipped. Throws kestrane::Exception for input that is not RTF or nests
// absurdly deep; other damage is read as well as it can be.
bool LooksLikeRtf(const std::string& bytes);
FlatDocument ReadRtf(const std::string& bytes);

}  // namespace kestrane::word
