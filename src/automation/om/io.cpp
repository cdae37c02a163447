// Opening and saving documents. A file is recognised by its content: an OOXML package (any
// extension), RTF, plain text; anything else goes through LibreOffice when it is installed. A name
// that promises a Word package (.docx and its kin) must hold one. Saving writes .docx itself
// (changed parts only), hands plain and Unicode text and HTML to their writers, and sends PDF, ODT
// and RTF through LibreOffice, on a copy stripped of external references. Every write is atomic.
#include <cctype>
#include <filesystem>

#include "automation/formats/external.h"
#include "automation/om/state.h"
#include "automation/om/writers.h"
#include "kestrane/automation/file_format.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/tempfiles.h"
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
  return LoadBytes(ReadFile(path), path, path);
}

std::unique_ptr<ooxml::OoxmlDocument> LoadBytes(std::string bytes, const std::string& name,
                                                const std::string& path) {
  CheckContentMatchesName(name, bytes);
  const FileFormat format = DetectFileFormat(bytes);
  std::unique_ptr<ooxml::OoxmlDocument> content;
  // A file LibreOffice converts must be a file: bytes without one are written to a private folder.
  auto convert = [&](const std::string& why) {
    if (!path.empty()) return Convert(path, why);
    const std::string dir = NewTempFolder("open-");
    ScopeGuard cleanup{[&dir] { RemoveTempFolder(dir); }};
    std::string ext = std::filesystem::path(name).extension().string();
    const std::string file = dir + "/document" + (ext.empty() ? ".bin" : ext);
    WriteTempFile(file, bytes);
    return Convert(file, why);
  };
  switch (format) {
    case FileFormat::WordPackage:
      content = ooxml::OoxmlDocument::Load(Package::FromBytes(std::move(bytes), name));
      content->MakeDocument();
      break;
    case FileFormat::OpenDocument:
      content = convert("an OpenDocument file");
      break;
    case FileFormat::Rtf:
      content = ooxml::OoxmlDocument::FromFlat(ReadRtf(bytes));
      break;
    case FileFormat::Text:
      content = ooxml::OoxmlDocument::FromFlat(ReadPlainText(bytes));
      break;
    case FileFormat::Compound:  // Word 97-2003 and other compound files
      content = convert("a binary Word document");
      break;
    case FileFormat::Unknown:
      throw Exception("Cannot open " + name + ": not a document");
  }
  return content;
}

std::string PackageForLibreOffice(std::string docx, const std::string& name) {
  // LibreOffice would load what external relationships name (a picture linked to a URL or a local
  // file) and put it into the result: a conversion must neither make a request nor read a file
  // the document names, so the copy it gets has them dropped. Hyperlinks are only written out.
  // Only the relationship parts are read and written again; every other part is copied as stored.
  Package copy = Package::FromBytes(std::move(docx), name);
  for (const std::string& source : copy.RelationshipSources()) {
    for (const Relationship& r : copy.Relationships(source)) {
      const bool hyperlink = r.type.size() >= 10 && r.type.compare(r.type.size() - 10, 10, "/hyperlink") == 0;
      if (r.external && !hyperlink) copy.RemoveRelationship(source, r.id);
    }
  }
  return copy.SaveToBytes();
}

std::string BytesForLibreOffice(ooxml::OoxmlDocument& doc) {
  return PackageForLibreOffice(doc.SaveToBytes(), "the copy for LibreOffice");
}

namespace {

// Whether a document holds a field whose result LibreOffice computes only when told to update it:
// an index (a table of contents, figures, authorities), a reference or a sequence number. Page
// numbers and counts (PAGE, NUMPAGES, SECTIONPAGES) come out right of the layout itself.
bool HasFieldsToUpdate(const std::string& docx) {
  Package package = Package::FromBytes(docx, "the copy for LibreOffice");
  static const char* const kNames[] = {"TOC", "TOA", "INDEX", "REF", "PAGEREF", "NOTEREF", "STYLEREF", "SEQ"};
  for (const std::string& part : package.PartNames()) {
    if (part.rfind("word/", 0) != 0 || part.size() < 4 || part.compare(part.size() - 4, 4, ".xml") != 0) continue;
    const std::string& xml = package.Read(part);
    // The instruction of a complex field (instrText) or of a simple one (w:instr="...").
    for (const std::string mark : {"<w:instrText", "w:instr=\""}) {
      for (std::size_t at = xml.find(mark); at != std::string::npos; at = xml.find(mark, at + 1)) {
        const std::size_t text = mark[0] == '<' ? xml.find('>', at) + 1 : at + mark.size();
        const std::size_t word = xml.find_first_not_of(" \t", text);
        if (text == 0 || word == std::string::npos) break;
        std::size_t end = word;
        while (end < xml.size() && std::isalpha(static_cast<unsigned char>(xml[end]))) ++end;
        const std::string name = AsciiUpper(xml.substr(word, end - word));
        for (const char* n : kNames)
          if (name == n) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string ConvertedPackage(std::string docx, const std::string& stem, const std::string& ext,
                             std::chrono::milliseconds timeout, const std::string& what, const Conversion& given) {
  Conversion how = given;
  // Bringing the fields up to date costs LibreOffice a pass over the document: only for those it
  // would change.
  if (ext == "pdf" && how.updateFields) how.updateFields = HasFieldsToUpdate(docx);
  const std::string dir = NewTempFolder("save-");
  ScopeGuard cleanup{[&dir] { RemoveTempFolder(dir); }};
  const std::string file = dir + "/" + (stem.empty() ? "document" : stem) + ".docx";
  WriteTempFile(file, docx);
  docx = std::string();
  std::string converted;
  try {
    converted = ConvertWithLibreOffice(file, ext, timeout, how);
  } catch (const Exception& e) {
    std::string why = e.Message();
    for (std::size_t at = why.find(file); at != std::string::npos; at = why.find(file, at))
      why.replace(at, file.size(), "the document");
    throw Exception(what + ": " + why);
  }
  ScopeGuard remove{[&converted] { RemoveConvertedFile(converted); }};
  return ReadFile(converted);
}

namespace {

// The document converted by LibreOffice to ext. Messages name what the caller named: the file
// being saved (path), or, for bytes, no file at all (path empty); never the copies made here or
// the document's own temporary name.
std::string ConvertedBytes(DocState& doc, const std::string& path, const std::string& ext) {
  const std::string what = path.empty() ? "Cannot write the document as " + ext : "Cannot save " + path + " as " + ext;
  if (!LibreOfficeAvailable()) throw Exception(what + ": LibreOffice is not installed");
  const auto app = doc.app.lock();
  return ConvertedPackage(BytesForLibreOffice(*doc.doc), std::filesystem::path(path).stem().string(), ext,
                          app ? app->conversionTimeout : kConversionTimeout, what,
                          app ? app->ConversionTo(ext) : Conversion{});
}

void ConvertOut(DocState& doc, const std::string& path, const std::string& ext) {
  // Refused before any work when the target is no place to write.
  OutputTarget(path);
  WriteFileAtomically(path, ConvertedBytes(doc, path, ext));
}

}  // namespace

std::string DocumentBytes(DocState& doc, int format) {
  switch (format) {
    case wdFormatDocument:
    case wdFormatXMLDocument:
    case wdFormatDocumentDefault:
      return doc.doc->SaveToBytes();
    case wdFormatText:
      return PlainText(*doc.doc->Main(), true);
    case wdFormatUnicodeText:
      return Utf16LeWithBom(PlainText(*doc.doc->Main(), true));
    case wdFormatHTML:
    case wdFormatFilteredHTML:
      return DocumentHtml(*doc.doc);
    case wdFormatPDF:
      return ConvertedBytes(doc, "", "pdf");
    case wdFormatOpenDocumentText:
      return ConvertedBytes(doc, "", "odt");
    case wdFormatRTF:
      return ConvertedBytes(doc, "", "rtf");
    default:
      throw Exception("Unsupported save format " + std::to_string(format));
  }
}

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

}  // namespace kestrane::word::detail

namespace kestrane::word {

std::string ConvertDocx(std::string docx, const std::string& format, std::chrono::milliseconds timeout) {
  return ConvertDocx(std::move(docx), format, timeout, ConverterPool::Process());
}

std::string ConvertDocx(std::string docx, const std::string& format, std::chrono::milliseconds timeout,
                        ConverterPool& converters, const std::string& filterOptions) {
  const std::string what = "Cannot convert the report to " + format;
  if (!LibreOfficeAvailable()) throw Exception(what + ": LibreOffice is not installed");
  return detail::ConvertedPackage(detail::PackageForLibreOffice(std::move(docx), "the report"), "report", format,
                                  timeout, what, Conversion{&converters, filterOptions});
}

}  // namespace kestrane::word
