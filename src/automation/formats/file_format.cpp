// Telling a document's format by its first bytes, and the names that promise a Word package.
#include "kestrane/automation/file_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "automation/formats/flat.h"
#include "kestrane/host/exception.h"
#include "util/ascii.h"

namespace kestrane::word {

// The tests run from specific signatures to the zero-byte guess, and the first match wins.
FileFormat DetectFileFormat(const std::string& bytes) {
  // Without the OpenDocument type in the first 128 bytes, any PK archive counts as a Word package;
  // nothing here looks for Word parts inside.
  if (bytes.size() >= 4 && bytes.compare(0, 2, "PK") == 0) {
    // OpenDocument keeps its media type as the archive's first, stored entry.
    return bytes.find("application/vnd.oasis.opendocument") < 128 ? FileFormat::OpenDocument
                                                                   : FileFormat::WordPackage;
  }
  if (LooksLikeRtf(bytes)) return FileFormat::Rtf;
  // Must precede the zero-byte test, since UTF-16 text usually contains zero bytes.
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return FileFormat::Text;
  if (bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0) return FileFormat::Compound;
  // Only the first 65536 bytes are searched, so a later zero byte goes unnoticed; empty input has
  // none and counts as Text.
  const std::size_t head = std::min<std::size_t>(bytes.size(), 1 << 16);
  if (std::memchr(bytes.data(), 0, head) == nullptr) return FileFormat::Text;
  return FileFormat::Unknown;
}

bool ReadByEngine(FileFormat format) {
  return format == FileFormat::WordPackage || format == FileFormat::Rtf || format == FileFormat::Text;
}

bool NameClaimsWordPackage(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder: "a.docx/readme" claims nothing.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = fileName.substr(dot + 1);
  ext = AsciiLower(ext);
  return ext == "docx" || ext == "docm" || ext == "dotx" || ext == "dotm";
}

// Checks one direction only: a package named "a.txt" passes, while an empty "a.docx" is detected
// as Text and throws.
void CheckContentMatchesName(const std::string& fileName, const std::string& bytes) {
  if (NameClaimsWordPackage(fileName) && DetectFileFormat(bytes) != FileFormat::WordPackage)
    throw Exception("Cannot open " + fileName + ": the name says Word document, but the file is not one");
}

}  // namespace kestrane::word
