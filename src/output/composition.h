// Moving a report document through files and other documents: saving it and carrying on with a
// fresh copy (BackupDoc), going back to such a file (RestoreDoc), making it a new document by way
// of the clipboard (MakeAsNewDoc). InsertReport, which runs one template as a sub-report and puts
// the result into another report, is declared with the component.
#pragma once

#include <string>

namespace kestrane {

class ReportRun;

// Saves the report into AFileName and goes on with a new, unnamed document based on that file;
// the saved flag stays as it was. Nothing without an open document.
void BackupDoc(ReportRun& R, const std::string& AFileName);
// Goes on with a new, unnamed document based on AFileName; the current one is closed.
void RestoreDoc(ReportRun& R, const std::string& AFileName);
// Replaces the report by a new blank document holding a copy of its main text, through the
// clipboard, whose text is put back afterwards.
void MakeAsNewDoc(ReportRun& R);
// Always raises "Not implemented!".
[[noreturn]] void DetachDocFromFile(ReportRun& R);

}  // namespace kestrane
