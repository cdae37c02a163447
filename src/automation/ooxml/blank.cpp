// Documents the engine makes itself: the blank document (A4, Word's default styles with headings
// and "Table Grid") and documents built from a flat text (plain text and RTF readers). Both are
// written as a small package and read back through the ordinary reader.
#include <cmath>
#include <string>

#include "automation/ooxml/flat_tables.h"
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/run_format.h"
#include "automation/ooxml/styles.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {
namespace {

// Makes one w:r from a run: the properties are gathered first because w:rPr has to precede the
// run's content. They are appended in the order the WordprocessingML schema lists them (fonts,
// bold, italic, color, size, underline), so a new property must go in at its schema position, not
// at the end.
std::string FlatRunXml(const FlatRun& run) {
  std::string props;
  if (!run.font.empty())
    props += "<w:rFonts w:ascii=\"" + EscapeXml(run.font) + "\" w:hAnsi=\"" + EscapeXml(run.font) + "\"/>";
  if (run.bold) props += "<w:b/>";
  if (run.italic) props += "<w:i/>";
  // Zero is black and gets written; a negative color leaves the element out, so the style's color
  // applies.
  if (run.color >= 0) props += "<w:color w:val=\"" + ColorHex(run.color) + "\"/>";
  if (run.sizePt > 0) {
    // w:sz counts half points: 10.5 pt becomes 21, and 10.3 pt rounds from 20.6 to 21.
    int half = static_cast<int>(std::lround(run.sizePt * 2));
    props += "<w:sz w:val=\"" + std::to_string(half) + "\"/><w:szCs w:val=\"" +
             std::to_string(half) + "\"/>";
  }
  if (run.underline) props += "<w:u w:val=\"single\"/>";
  std::string out = "<w:r>";
  if (!props.empty()) out += "<w:rPr>" + props + "</w:rPr>";
  std::string text;
  // Plain characters collect in text until a tab or break needs its own element. Each such branch
  // flushes first, or the element would land before the text it follows. The preserve attribute
  // keeps blanks at either end.
  auto flush = [&]() {
    if (text.empty()) return;
    out += "<w:t xml:space=\"preserve\">" + EscapeXml(text) + "</w:t>";
    text.clear();
  };
  for (std::size_t i = 0; i < run.text.size(); ++i) {
    const char c = run.text[i];
    const auto next = [&](std::size_t k) { return static_cast<unsigned char>(run.text[i + k]); };
    if (static_cast<unsigned char>(c) == 0xEF && i + 2 < run.text.size() && next(1) == 0xBF &&
        next(2) >= 0xBE) {
      i += 2;  // U+FFFE and U+FFFF: XML cannot hold them
    } else if (static_cast<unsigned char>(c) == 0xED && i + 2 < run.text.size() && next(1) >= 0xA0) {
      // ED A0 to ED BF begin the UTF-8 forms of U+D800 to U+DFFF, while ED 9F BF is the valid
      // U+D7FF. Each three-byte form becomes one U+FFFD.
      text += "\xEF\xBF\xBD";  // a surrogate on its own
      i += 2;
    } else if (c == '\t') {
      flush();
      out += "<w:tab/>";
    } else if (c == '\v' || c == '\n') {
      flush();
      out += "<w:br/>";
    } else if (c == '\f') {
      flush();
      out += "<w:br w:type=\"page\"/>";
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      // Control characters not handled above are dropped, so CR LF yields a single break. The
      // unsigned cast keeps the bytes of multibyte characters, which would be negative where char
      // is signed.
      text += c;
    }
  }
  flush();
  return out + "</w:r>";
}

// Sizes are in twentieths of a point, so 1440 is a one-inch margin. The body's own w:sectPr has to
// be its last child, so Build puts this after the blocks.
constexpr const char* kSectPr =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
    "<w:cols w:space=\"708\"/></w:sectPr>";

// Takes finished block markup and inserts it unescaped, so callers escape their text and use only
// the w and r prefixes declared here.
std::unique_ptr<OoxmlDocument> Build(const std::string& bodyXml) {
  Package pkg = Package::Create("Document1");
  pkg.EnsureDefault("xml", "application/xml");
  pkg.EnsureDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
  std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                    "<w:document xmlns:w=\"" + kW + "\" xmlns:r=\"" + kR + "\"><w:body>" + bodyXml +
                    kSectPr + "</w:body></w:document>";
  pkg.Write("word/document.xml", doc);
  pkg.SetContentTypeOverride("word/document.xml", std::string(kCtBase) + "document.main+xml");
  pkg.Write("word/styles.xml", DefaultStylesXml());
  pkg.SetContentTypeOverride("word/styles.xml", std::string(kCtBase) + "styles+xml");
  pkg.Write("word/settings.xml",
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings xmlns:w=\"") + kW +
                "\"><w:defaultTabStop w:val=\"708\"/><w:compat><w:compatSetting "
                "w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
                "w:val=\"15\"/></w:compat></w:settings>");
  pkg.SetContentTypeOverride("word/settings.xml", std::string(kCtBase) + "settings+xml");
  pkg.AddRelationship("", kRelOfficeDocument, "word/document.xml");
  // Targets resolve against the source part's folder: styles.xml here means word/styles.xml, while
  // the package-level relationship above needs the full path.
  pkg.AddRelationship("word/document.xml", std::string(kRelBase) + "styles", "styles.xml");
  pkg.AddRelationship("word/document.xml", std::string(kRelBase) + "settings", "settings.xml");
  auto d = OoxmlDocument::Load(std::move(pkg));
  return d;
}


}  // namespace

std::unique_ptr<OoxmlDocument> OoxmlDocument::Blank() { return Build("<w:p/>"); }

std::unique_ptr<OoxmlDocument> OoxmlDocument::FromFlat(const FlatDocument& flat) {
  auto paragraph = [](const FlatParagraph& p) {
    std::string xml = "<w:p>";
    if (!p.alignment.empty() && p.alignment != "left")
      xml += "<w:pPr><w:jc w:val=\"" + EscapeXml(p.alignment) + "\"/></w:pPr>";
    for (const FlatRun& r : p.runs) xml += FlatRunXml(r);
    return xml + "</w:p>";
  };
  std::string body;
  const std::vector<FlatParagraph>& units = flat.paragraphs;
  bool endsWithTable = false;
  for (std::size_t i = 0; i < units.size();) {
    if (units[i].depth == 0) {
      body += paragraph(units[i++]);
      endsWithTable = false;
      continue;
    }
    // A table: its units up to its last row's end.
    std::size_t end = i, lastRow = i;
    // lastRow ends one past the last RowEnd. With units cell, RowEnd, cell from i = 0, end is 3
    // and lastRow 2: the first two form the table, and the third comes round again as a paragraph.
    while (end < units.size() && units[end].depth > 0)
      if (units[end++].mark == FlatMark::RowEnd) lastRow = end;
    if (lastRow == i) {
      // Cell text that never became a row is read as paragraphs.
      for (; i < end; ++i) body += paragraph(units[i]);
      continue;
    }
    body += FlatTableXml(units, i, lastRow, paragraph);
    endsWithTable = true;
    i = lastRow;
  }
  // The body's last block is a paragraph, as Word wants it after a table.
  if (body.empty() || endsWithTable) body += "<w:p/>";
  return Build(body);
}

}  // namespace kestrane::word::ooxml
