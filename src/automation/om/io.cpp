// Opening and saving documents. A file is recognised by its content: an OOXML package (any
// extension), RTF, plain text; anything else goes through LibreOffice when it is installed. A name
// that promises a Word package (.docx and its kin) must hold one. Saving
// writes .docx itself (changed parts only), plain and Unicode text and HTML (pictures inline); PDF, ODT and RTF go
// through LibreOffice. Every write is atomic.
#include <cstring>
#include <filesystem>
#include <map>

#include "automation/formats/external.h"
#include "automation/model/utf.h"
#include "automation/om/state.h"
#include "automation/ooxml/paragraph_format.h"
#include "automation/ooxml/pictures.h"
#include "automation/ooxml/run_format.h"
#include "kestrane/automation/file_format.h"
#include "kestrane/util/files.h"
#include "kestrane/util/tempfiles.h"
#include "util/scope_guard.h"

namespace kestrane::word::detail {

std::shared_ptr<DocState> RegisterDocument(const std::shared_ptr<AppState>& app,
                                           std::unique_ptr<ooxml::OoxmlDocument> content);

namespace {

constexpr std::uintmax_t kMaxInputBytes = 512ull << 20;

std::string ReadFile(const std::string& path) { return ReadWholeFile(path, kMaxInputBytes); }

std::unique_ptr<ooxml::OoxmlDocument> Convert(const std::string& path, const std::string& why) {
  if (!LibreOfficeAvailable())
    throw Exception("Cannot open " + path + ": " + why +
                    ", and LibreOffice is not installed to convert it");
  std::string converted = ConvertWithLibreOffice(path, "docx");
  ScopeGuard cleanup{[&converted] { RemoveConvertedFile(converted); }};
  std::string bytes = ReadFile(converted);
  return ooxml::OoxmlDocument::Load(Package::FromBytes(std::move(bytes), path));
}

}  // namespace

std::shared_ptr<DocState> OpenDocument(const std::shared_ptr<AppState>& app,
                                       const std::string& path) {
  return RegisterDocument(app, LoadFile(path));
}

std::unique_ptr<ooxml::OoxmlDocument> LoadFile(const std::string& path) {
  std::string bytes = ReadFile(path);
  CheckContentMatchesName(path, bytes);
  const FileFormat format = DetectFileFormat(bytes);
  std::unique_ptr<ooxml::OoxmlDocument> content;
  switch (format) {
    case FileFormat::WordPackage:
      content = ooxml::OoxmlDocument::Load(Package::FromBytes(std::move(bytes), path));
      content->MakeDocument();
      break;
    case FileFormat::OpenDocument:
      content = Convert(path, "an OpenDocument file");
      break;
    case FileFormat::Rtf:
      content = ooxml::OoxmlDocument::FromFlat(ReadRtf(bytes));
      break;
    case FileFormat::Text:
      content = ooxml::OoxmlDocument::FromFlat(ReadPlainText(bytes));
      break;
    case FileFormat::Compound:  // Word 97-2003 and other compound files
      content = Convert(path, "a binary Word document");
      break;
    case FileFormat::Unknown:
      throw Exception("Cannot open " + path + ": not a document");
  }
  return content;
}

// ---- text ----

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

namespace {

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

}  // namespace

std::string BytesForLibreOffice(ooxml::OoxmlDocument& doc) {
  // LibreOffice would load what external relationships name (a picture linked to a URL or a local
  // file) and put it into the result: a conversion must neither make a request nor read a file
  // the document names, so the copy it gets has them dropped. Hyperlinks are only written out.
  Package copy = Package::FromBytes(doc.SaveToBytes(), "the copy for LibreOffice");
  for (const std::string& part : copy.PartNames()) {
    const std::size_t folder = part.rfind("_rels/");
    if (folder == std::string::npos || part.size() < 5 || part.compare(part.size() - 5, 5, ".rels") != 0)
      continue;
    const std::string source = part.substr(0, folder) + part.substr(folder + 6, part.size() - folder - 11);
    for (const Relationship& r : copy.Relationships(source)) {
      const bool hyperlink = r.type.size() >= 10 && r.type.compare(r.type.size() - 10, 10, "/hyperlink") == 0;
      if (r.external && !hyperlink) copy.RemoveRelationship(source, r.id);
    }
  }
  return copy.SaveToBytes();
}

namespace {

void ConvertOut(DocState& doc, const std::string& path, const std::string& ext) {
  if (!LibreOfficeAvailable())
    throw Exception("Cannot save " + path + " as " + ext + ": LibreOffice is not installed");
  // Refused before any work when the target is no place to write.
  OutputTarget(path);
  const std::string dir = NewTempFolder("save-");
  ScopeGuard cleanup{[&dir] { RemoveTempFolder(dir); }};
  std::string stem = std::filesystem::path(path).stem().string();
  if (stem.empty()) stem = "document";
  std::string docx = dir + "/" + stem + ".docx";
  WriteTempFile(docx, BytesForLibreOffice(*doc.doc));
  std::string converted = ConvertWithLibreOffice(docx, ext);
  ScopeGuard remove{[&converted] { RemoveConvertedFile(converted); }};
  WriteFileAtomically(path, ReadFile(converted));
}

}  // namespace

void SaveDocument(DocState& doc, const std::string& path, int format) {
  switch (format) {
    case wdFormatDocument:
    case wdFormatXMLDocument:
    case wdFormatDocumentDefault:
      doc.doc->Save(path);
      break;
    case wdFormatText:
      WriteFileAtomically(path, PlainText(*doc.doc->Main(), true));
      break;
    case wdFormatUnicodeText:
      WriteFileAtomically(path, Utf16LeWithBom(PlainText(*doc.doc->Main(), true)));
      break;
    case wdFormatHTML:
    case wdFormatFilteredHTML:
      WriteFileAtomically(path, DocumentHtml(*doc.doc));
      break;
    case wdFormatPDF:
      ConvertOut(doc, path, "pdf");
      break;
    case wdFormatOpenDocumentText:
      ConvertOut(doc, path, "odt");
      break;
    case wdFormatRTF:
      ConvertOut(doc, path, "rtf");
      break;
    default:
      throw Exception("Unsupported save format " + std::to_string(format));
  }
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  doc.fullName = ec ? path : abs.string();
  doc.savedAt = doc.Model().EditCount();
  doc.savedFlag = true;
}

// ---- HTML ----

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
  if (!ooxml::IsPicture(object)) return "";
  const std::string attribute = "r:embed=\"";
  const std::size_t start = object.find(attribute);
  if (start == std::string::npos) return "";
  const std::size_t end = object.find('"', start + attribute.size());
  const std::string id = object.substr(start + attribute.size(), end - start - attribute.size());
  Package& pkg = doc.GetPackage();
  for (const Relationship& r : pkg.Relationships(part)) {
    if (r.id != id || r.external) continue;
    const std::string name = pkg.ResolveTarget(part, r.target);
    const std::string type = pkg.ContentType(name);
    if (type.rfind("image/", 0) != 0 || !pkg.Has(name)) return "";
    auto pixels = [&](ooxml::Dimension d) {
      return std::to_string(static_cast<long>(ooxml::PictureExtent(object, d) * 96 / 72 + 0.5));
    };
    return "<img src=\"data:" + type + ";base64," + Base64(pkg.Read(name)) + "\" width=\"" +
           pixels(ooxml::Dimension::Width) + "\" height=\"" + pixels(ooxml::Dimension::Height) + "\" alt=\"\">";
  }
  return "";
}

std::string RunsHtml(ooxml::OoxmlDocument& doc, const std::string& part, const model::Para& p) {
  const model::DocModel& m = doc.Model();
  std::string out;
  std::size_t i = 0;
  while (i < p.text.size()) {
    std::size_t j = i + 1;
    while (j < p.text.size() && p.runs[j] == p.runs[i]) ++j;
    if (const std::string& object = m.Run(p.runs[i]).object; !object.empty()) {
      for (std::size_t k = i; k < j; ++k) out += PictureHtml(doc, part, object);
      i = j;
      continue;
    }
    ooxml::RunFormat f = ooxml::ReadRunFormat(m.Run(p.runs[i]).props);
    std::string text = Escape(p.text.substr(i, j - i));
    std::string style;
    if (f.size > 0) style += "font-size:" + std::to_string(static_cast<int>(f.size)) + "pt;";
    if (f.color >= 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X%02X%02X", static_cast<int>(f.color & 0xFF),
                    static_cast<int>((f.color >> 8) & 0xFF), static_cast<int>((f.color >> 16) & 0xFF));
      style += std::string("color:#") + hex + ";";
    }
    if (!f.font.empty()) style += "font-family:'" + f.font + "';";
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
