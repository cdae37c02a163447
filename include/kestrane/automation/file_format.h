// What a file holds, told by its content as the engine tells it when it opens a document, for the
// layers above that must decide the same way (whether a file is read by the engine itself or
// converted through LibreOffice first).
#pragma once

#include <string>

namespace kestrane::word {

enum class FileFormat {
  WordPackage,   // a zip archive that is not OpenDocument: .docx, .docm, .dotx, .dotm
  OpenDocument,  // a zip archive whose first entry names an OpenDocument media type
  Rtf,
  Text,          // UTF-16 with a byte order mark, or anything without a zero byte in its first 64 KiB
  Compound,      // an OLE compound file: Word 97-2003 and its relatives
  Unknown,
};

FileFormat DetectFileFormat(const std::string& bytes);

// The engine reads these itself; the others go through LibreOffice when it is installed.
bool ReadByEngine(FileFormat format);

// The name ends in .docx, .docm, .dotx or .dotm (any letter case): the file must then be a Word
// package, whatever else its content would be taken for.
bool NameClaimsWordPackage(const std::string& fileName);
// Raises "Cannot open FILE: ..." when the name claims a Word package and the bytes are not one.
void CheckContentMatchesName(const std::string& fileName, const std::string& bytes);

}  // namespace kestrane::word
