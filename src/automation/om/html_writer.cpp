// The HTML writer behind SaveAs in HTML: the main text as paragraphs, headings, numbered and bulleted
// lists and tables (nested ones within their cells), with the bold, italic, underline, size, colour
// and font of its runs; inline pictures as images held in the page itself (data: URIs).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "automation/model/utf.h"
#include "automation/om/writers.h"
#include "automation/ooxml/paragraph_format.h"
#include "automation/ooxml/pictures.h"
#include "automation/ooxml/run_format.h"

namespace kestrane::word::detail {

namespace {

std::string Escape(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    switch (c) {
      case u'&': out += "&amp;"; break;
      case u'<': out += "&lt;"; break;
      case u'>': out += "&gt;"; break;
      case u'"': out += "&quot;"; break;
      case u'\t': out += "&emsp;"; break;
      case u'\v': out += "<br>"; break;
      default:
        if (c >= 0x20) out += Utf16ToUtf8(std::u16string(1, c));
    }
  }
  return out;
}

// A font name as a quoted CSS string inside a double-quoted attribute: characters that could end
// the string or the attribute, or start an escape or an entity, never belong to a font's name.
std::string CssFontName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"'\\&<>", c) != nullptr) continue;
    out += c;
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// An inline picture of the part as an <img> of its size holding the image itself (a data: URI),
// so that the page stands alone; "" for any other object or an image the package lacks.
std::string PictureHtml(ooxml::OoxmlDocument& doc, const std::string& part, const std::string& object) {
  const ooxml::EmbeddedImage image = ooxml::PictureImage(doc.GetPackage(), part, object);
  if (image.contentType.empty()) return "";
  auto pixels = [&](ooxml::Dimension d) {
    return std::to_string(static_cast<long>(ooxml::PictureExtent(object, d) * 96 / 72 + 0.5));
  };
  return "<img src=\"data:" + image.contentType + ";base64," + Base64(image.bytes) + "\" width=\"" +
         pixels(ooxml::Dimension::Width) + "\" height=\"" + pixels(ooxml::Dimension::Height) + "\" alt=\"\">";
}

std::string RunsHtml(ooxml::OoxmlDocument& doc, const std::string& part, const model::Para& p) {
  const model::DocModel& m = doc.Model();
  std::string out;
  std::size_t i = 0;
  while (i < p.text.size()) {
    std::size_t j = i + 1;
    while (j < p.text.size() && m.BaseRun(p.runs[j]) == m.BaseRun(p.runs[i])) ++j;
    if (const std::string& object = m.Run(p.runs[i]).object; !object.empty()) {
      for (std::size_t k = i; k < j; ++k) out += PictureHtml(doc, part, object);
      i = j;
      continue;
    }
    ooxml::RunFormat f = ooxml::ReadRunFormat(m.Run(p.runs[i]).props);
    std::string text = Escape(p.text.substr(i, j - i));
    std::string style;
    if (f.size > 0) style += "font-size:" + std::to_string(static_cast<int>(f.size)) + "pt;";
    if (f.color >= 0) style += "color:#" + ooxml::ColorHex(f.color) + ";";
    if (const std::string font = CssFontName(f.font); !font.empty()) style += "font-family:'" + font + "';";
    if (f.bold) text = "<b>" + text + "</b>";
    if (f.italic) text = "<i>" + text + "</i>";
    if (f.underline) text = "<u>" + text + "</u>";
    if (!style.empty()) text = "<span style=\"" + style + "\">" + text + "</span>";
    out += text;
    i = j;
  }
  return out;
}

}  // namespace

std::string DocumentHtml(ooxml::OoxmlDocument& doc) {
  const model::Story& s = *doc.Main();
  const model::DocModel& m = doc.Model();
  const ooxml::StoryPart* mainPart = doc.PartOf(&s);
  const std::string part = mainPart ? mainPart->name : doc.GetPackage().MainDocumentPart();
  auto ordered = ooxml::OrderedLists(doc);
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Document</title>\n"
      "</head>\n<body>\n";
  int openTables = 0;
  // Per table level: whether a row and a cell are open.
  std::vector<char> inRow(1, 0), inCell(1, 0);
  std::string listTag;
  auto closeList = [&]() {
    if (!listTag.empty()) out += "</" + listTag + ">\n";
    listTag.clear();
  };
  for (std::size_t i = 0; i < s.Count(); ++i) {
    const model::Para& p = s.At(i);
    int keep = p.depth - p.tableStarts;
    while (openTables > keep) {
      closeList();
      if (inCell[openTables]) out += "</td>";
      if (inRow[openTables]) out += "</tr>";
      out += "</table>\n";
      --openTables;
    }
    while (openTables < p.depth) {
      closeList();
      if (openTables > 0 && !inRow[openTables]) {
        out += "<tr>";
        inRow[openTables] = 1;
      }
      if (openTables > 0 && !inCell[openTables]) {
        out += "<td>";
        inCell[openTables] = 1;
      }
      out += "<table border=\"1\" cellspacing=\"0\">\n";
      ++openTables;
      inRow.resize(openTables + 1, 0);
      inCell.resize(openTables + 1, 0);
      inRow[openTables] = inCell[openTables] = 0;
    }
    int d = p.depth;
    if (d > 0 && !inRow[d]) {
      out += "<tr>";
      inRow[d] = 1;
    }
    if (p.mark == model::Mark::RowEnd) {
      closeList();
      out += "</tr>\n";
      inRow[d] = 0;
      continue;
    }
    if (d > 0 && !inCell[d]) {
      out += "<td>";
      inCell[d] = 1;
    }
    ooxml::ParagraphFormat st = ooxml::ReadParagraphFormat(m.Blob(p.props));
    std::string body = RunsHtml(doc, part, p);
    std::string attr = st.align.empty() ? "" : " style=\"text-align:" + st.align + "\"";
    if (st.list) {
      std::string tag = ordered[st.numId] ? "ol" : "ul";
      if (tag != listTag) {
        closeList();
        out += "<" + tag + ">\n";
        listTag = tag;
      }
      out += "<li" + attr + ">" + body + "</li>\n";
    } else {
      closeList();
      if (st.heading > 0) {
        std::string h = "h" + std::to_string(st.heading);
        out += "<" + h + attr + ">" + body + "</" + h + ">\n";
      } else {
        out += "<p" + attr + ">" + (body.empty() ? "&nbsp;" : body) + "</p>\n";
      }
    }
    if (p.mark == model::Mark::CellEnd) {
      closeList();
      out += "</td>";
      inCell[d] = 0;
    }
  }
  closeList();
  while (openTables-- > 0) out += "</table>\n";
  return out + "</body>\n</html>\n";
}

}  // namespace kestrane::word::detail
