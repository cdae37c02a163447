// External programs the engine hands work to: LibreOffice for formats it does not write itself, the
// print spooler and the desktop's viewer, each run as process.h runs programs.
#pragma once

#include <chrono>
#include <string>

#include "kestrane/automation/services.h"  // LibreOfficeAvailable, OpenInViewer, ConverterPool

namespace kestrane::word {

// How long one conversion may take unless the application says otherwise.
inline constexpr std::chrono::milliseconds kConversionTimeout = std::chrono::minutes(3);

// Where a conversion goes and how: the resident converters (null for the process's),
// LibreOffice's export filter options ("" for its defaults), and whether a PDF's fields and
// indexes are brought up to date first (off for a document that has none that need it).
struct Conversion {
  ConverterPool* converters = nullptr;
  std::string filterOptions;
  bool updateFields = true;
};

// Converts inPath to targetExt ("docx", "pdf", "odt", "rtf", ...) with LibreOffice and returns the
// path of the result, alone in a new private folder that the caller removes with
// RemoveConvertedFile. Throws naming the file and what is missing or what went wrong.
// A conversion that runs past `timeout` is stopped (its LibreOffice killed) and reported.
std::string ConvertWithLibreOffice(const std::string& inPath, const std::string& targetExt,
                                   std::chrono::milliseconds timeout = kConversionTimeout,
                                   const Conversion& how = {});
void RemoveConvertedFile(const std::string& convertedPath);

// Prints a PDF through the spooler: `<printCommand> -n COPIES FILE`.
void PrintFile(const std::string& pdfPath, int copies, const std::string& printCommand = "lp");

// The per-user folder for documents handed to the user ($XDG_DATA_HOME/kestrane/documents, else
// ~/.local/share/kestrane/documents), created with owner-only rights.
std::string UserDocumentsFolder();

}  // namespace kestrane::word
