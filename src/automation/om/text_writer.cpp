// The plain-text writer: a story as text, as `kestrane text` shows it (LF line ends, cells ending in
// BEL) or as SaveAs writes a text file (CRLF line ends, the cells of a row between tabs), and that
// text as a Unicode text file, UTF-16LE after a byte order mark.
#include "automation/model/utf.h"
#include "automation/om/writers.h"

namespace kestrane::word::detail {

std::string PlainText(const model::Story& story, bool forFile) {
  std::u16string out;
  for (std::size_t i = 0; i < story.Count(); ++i) {
    const model::Para& p = story.At(i);
    for (char16_t c : p.text) {
      if (c == u'\v') {
        out += forFile ? u"\r\n" : u"\n";
      } else if (c == u'\f' || c == 0x0e) {
        out += forFile ? u"\r\n" : u"\n";
      } else if (c >= 0x20 || c == u'\t') {
        out += c;
      }
    }
    if (!forFile) {
      out += p.mark == model::Mark::Paragraph ? u"\n" : u"\n\a";
      continue;
    }
    if (p.mark == model::Mark::Paragraph) {
      if (i + 1 < story.Count() || !p.text.empty()) out += u"\r\n";
    } else if (p.mark == model::Mark::CellEnd) {
      bool lastCell = i + 1 < story.Count() && story.At(i + 1).mark == model::Mark::RowEnd &&
                      story.At(i + 1).depth == p.depth;
      if (!lastCell) out += u'\t';
    } else {
      out += u"\r\n";
    }
  }
  return Utf16ToUtf8(out);
}

std::string Utf16LeWithBom(const std::string& utf8) {
  std::u16string s = Utf8ToUtf16(utf8);
  std::string out = "\xFF\xFE";
  out.reserve(2 + s.size() * 2);
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

}  // namespace kestrane::word::detail
