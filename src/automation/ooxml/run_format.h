// Character formatting as the object model's Font sees it, read from and written into a run shell
// (the run element with its properties, "<w:r ...><w:rPr/></w:r>", as the model interns it).
#pragma once

#include <string>
#include <string_view>

namespace kestrane::word::ooxml {

struct RunFormat {
  bool bold = false, italic = false, underline = false;
  double size = 0;   // points, 0: inherited
  long color = -1;   // Word colour number, -1: automatic
  std::string font;
};
// A Word colour number (blue*65536 + green*256 + red) as the "RRGGBB" that w:color and CSS
// take; "auto" for automatic (any negative number).
std::string ColorHex(long color);
// "RRGGBB" back to a Word colour number; -1 for "auto" or anything that is not six hex digits.
long ColorFromHex(std::string_view hex);

RunFormat ReadRunFormat(const std::string& shell);
// A run shell carrying a paragraph mark's character properties ("" when it has none).
std::string MarkRunShell(const std::string& paragraphShell);
enum class RunAttr { Bold, Italic, Underline, Size, Color, Font };
std::string SetRunFormat(const std::string& shell, RunAttr attr, double number,
                         const std::string& text = "");

}  // namespace kestrane::word::ooxml
