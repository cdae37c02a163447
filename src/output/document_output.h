// What happens to a finished report document: printed, saved as a Word document, written into a
// stream, its panes closed after a parse. The component's members of the same names are thin
// wrappers over these (core/).
#pragma once

#include <functional>
#include <string>

namespace kestrane {

class ReportRun;
class RunContext;
class TStream;

// Prints ACopies copies, spooled before it returns; Word's background printing is put back.
void PrintDocument(ReportRun& R, int ACopies);
// Saves the document as AFileName in Word's document format, overwriting it.
void SaveWordDocument(RunContext& R, const std::string& AFileName);
// Appends the document, saved in AWordFormat, to st; the report then holds an equal, unnamed
// document, shown again through AShow when it was shown.
void SaveDocumentToStream(ReportRun& R, TStream& st, int AWordFormat,
                          const std::function<void()>& AShow);
// Closes what visiting headers and footers leaves open, and selects the main text.
void RemovePanes(RunContext& R);
// Points Word's file-open folder at Dir; a Dir of fewer than two characters, blanks and control
// characters trimmed, is ignored.
void ChangeFileOpenDir(ReportRun& R, const std::string& Dir);

}  // namespace kestrane
