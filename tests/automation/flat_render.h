// Renders a flat document as one line for table-driven tests: paragraphs joined by "¶", an aligned
// paragraph prefixed with <alignment>, a formatted run as {flags:text}.
#pragma once

#include <string>

#include "automation/formats/flat.h"

namespace kestrane::word {

inline std::string RenderFlat(const FlatDocument& doc) {
  std::string out;
  for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
    const FlatParagraph& paragraph = doc.paragraphs[p];
    if (p) out += "¶";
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
  }
  return out;
}

}  // namespace kestrane::word
