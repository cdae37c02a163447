// Renders a flat document as one line for table-driven tests: paragraphs joined by "¶", an aligned
// paragraph prefixed with <alignment>, a formatted run as {flags:text}. A table cell's last
// paragraph ends in "|"; a row's end reads [edges], each cell's right edge followed by its merges
// (">" first of a horizontal merge, "=" merged into the one before, "^" first of a vertical merge,
// "v" merged into the one above) and its borders (t, l, b, r: drawn; "-": none).
#pragma once

#include <string>

#include "automation/formats/flat.h"

namespace kestrane::word {

inline std::string RenderFlat(const FlatDocument& doc) {
  std::string out;
  for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
    const FlatParagraph& paragraph = doc.paragraphs[p];
    if (p) out += "¶";
    if (paragraph.mark == FlatMark::RowEnd) {
      out += "[";
      for (std::size_t c = 0; c < paragraph.cells.size(); ++c) {
        const FlatCellDef& cell = paragraph.cells[c];
        if (c) out += " ";
        out += std::to_string(cell.right);
        if (cell.horizontal == FlatMerge::First) out += ">";
        if (cell.horizontal == FlatMerge::Next) out += "=";
        if (cell.vertical == FlatMerge::First) out += "^";
        if (cell.vertical == FlatMerge::Next) out += "v";
        for (int k = 0; k < 4; ++k) {
          const std::string& style = cell.borders[k].style;
          if (style == "nil") out += "-";
          else if (!style.empty()) out += "tlbr"[k];
        }
      }
      out += "]";
      continue;
    }
    if (!paragraph.alignment.empty()) out += "<" + paragraph.alignment + ">";
    for (const FlatRun& run : paragraph.runs) {
      std::string flags;
      auto flag = [&flags](const std::string& f) { flags += (flags.empty() ? "" : " ") + f; };
      if (run.bold) flag("b");
      if (run.italic) flag("i");
      if (run.underline) flag("u");
      if (run.sizePt) {
        char size[16];
        std::snprintf(size, sizeof size, "%gpt", run.sizePt);
        flag(size);
      }
      if (run.color >= 0) flag("#" + std::to_string(run.color));
      if (!run.font.empty()) flag("f=" + run.font);
      out += flags.empty() ? run.text : "{" + flags + ":" + run.text + "}";
    }
    if (paragraph.mark == FlatMark::CellEnd) out += "|";
  }
  return out;
}

}  // namespace kestrane::word
