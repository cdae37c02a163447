// The resident converter: one kestrane-converter process per program, hosting LibreOfficeKit, that
// converts documents (to PDF above all) without starting LibreOffice for each one. Callers queue
// for it in the order they come; a converter that dies is started again for the next caller, and
// one that does not answer in time is killed. LibreOffice crashing never ends the caller.
#pragma once

#include <chrono>
#include <string>

#include "kestrane/automation/services.h"  // StartResidentConverter, ResidentConverterPid

namespace kestrane::word {

// Whether conversions can go this way: LibreOffice is installed (soffice in PATH) and the
// kestrane-converter program is found (beside the running program, in ../libexec/kestrane, or
// where the library was installed).
bool ResidentConverterAvailable();

// Converts inPath (an absolute path) into outPath as format ("pdf", "odt", "rtf", "docx", ...),
// starting the converter when it is not running. Throws naming the file when the conversion fails
// or the converter cannot start.
// A conversion that runs past `timeout` stops the converter (started afresh by the next one).
void ConvertInResidentConverter(const std::string& inPath, const std::string& outPath,
                                const std::string& format, std::chrono::milliseconds timeout);

}  // namespace kestrane::word
