// Plain text into the flat model: the encoding comes from the byte-order mark (UTF-8 without one),
// every CR, LF or CRLF ends a paragraph, and characters a document cannot hold are dropped.
#include <cstdint>

#include "automation/formats/flat.h"
#include "host/utf8.h"

namespace kestrane::word {

namespace {

// Turns plain text bytes into paragraphs that have one unformatted run, or none if the line is
// empty. ReadPlainText picks the decoding from the first bytes and hands code points one by one to
// a ParagraphBuilder, which gathers a line and moves it into the document at each paragraph end.
// Finish comes last and once, since it moves the document out.
class ParagraphBuilder {
 public:
  void Add(char32_t cp) {
    if (cp == '\r' || cp == '\n' || cp == 0x2029) {
      // CRLF is one paragraph end.
      if (!(cp == '\n' && lastWasCr_)) End();
      lastWasCr_ = cp == '\r';
      return;
    }
    lastWasCr_ = false;
    // A Unicode line separator stays inside the paragraph as a line break.
    if (cp == 0x2028) cp = '\v';
    if ((cp < 0x20 && cp != '\t' && cp != '\v' && cp != '\f') || cp == 0x7F || cp == 0xFEFF) return;
    AppendUtf8(text_, cp);
  }

  FlatDocument Finish() {
    // A final line end adds no empty paragraph, so "a\n" gives one, but empty input still gives
    // one.
    if (!text_.empty() || doc_.paragraphs.empty()) End();
    return std::move(doc_);
  }

 private:
  void End() {
    FlatParagraph paragraph;
    if (!text_.empty()) {
      paragraph.runs.emplace_back();
      paragraph.runs.back().text = std::move(text_);
    }
    text_.clear();
    doc_.paragraphs.push_back(std::move(paragraph));
  }

  FlatDocument doc_;
  std::string text_;
  bool lastWasCr_ = false;
};

void ReadUtf16(const std::string& bytes, size_t start, bool little, ParagraphBuilder& out) {
  auto unit = [&](size_t at) {
    auto b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(little ? b0 | b1 << 8 : b0 << 8 | b1);
  };
  // An odd byte at the end is dropped.
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.Add(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is no character, so it is replaced.
    out.Add(u >= 0xD800 && u <= 0xDFFF ? kReplacementCharacter : u);
  }
}

}  // namespace

FlatDocument ReadPlainText(const std::string& bytes) {
  ParagraphBuilder out;
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    ReadUtf16(bytes, 2, true, out);
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
    ReadUtf16(bytes, 2, false, out);
  } else {
    size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < bytes.size()) out.Add(NextUtf8(bytes, i));
  }
  return out.Finish();
}

}  // namespace kestrane::word
