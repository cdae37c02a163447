// What the engine offers beside documents to the programs built on it (the report server, the demo
// page): whether LibreOffice is there for the formats the engine does not write itself, the one
// resident converter process it keeps for them, and showing a file in the desktop's viewer.
#pragma once

#include <chrono>
#include <string>

namespace kestrane::word {

bool LibreOfficeAvailable();

// Starts the resident converter ahead of its first conversion (without waiting for it to be ready);
// false when it cannot run.
bool StartResidentConverter();
// The converter's process id, 0 while none runs.
int ResidentConverterPid();
// How many times a converter process has been started (a restart after it died counts again).
long ResidentConverterStarts();

// A .docx's bytes converted by LibreOffice to format ("pdf", "odt", "rtf") within timeout, for a
// program that has the report's bytes and not the document (its render ran elsewhere). What external
// relationships name is dropped first, as for every conversion, and the package is not parsed as a
// document: only its relationships are read. Throws when LibreOffice is missing, fails, or runs past
// the time (it is stopped then).
std::string ConvertDocx(std::string docx, const std::string& format, std::chrono::milliseconds timeout);

// Shows a file in viewerCommand, else in xdg-open when a desktop session is there. Does not wait for
// the viewer; returns false, never throws, when nothing could show it.
bool OpenInViewer(const std::string& path, const std::string& viewerCommand = "");

}  // namespace kestrane::word
