// The component's members that hand its document on (shown, printed, saved, streamed) or put
// pictures into it: each checks what is the component's to check (an open document, the
// overwrite question) and leaves the work to the document output and the pictures construct.
#include "core/report_run.h"
#include "kestrane/core/kestrane.h"
#include "output/document_output.h"
#include "template/pictures.h"
#include "template/word_text.h"
#include "util/files.h"

namespace kestrane {

void TKestrane::Preview() {
  Parse();
  ShowWord();
  FRun->Reset();
}

void TKestrane::Print() { xPrint(1); }

void TKestrane::xPrint(int Copies) { PrintDocument(*FRun, Copies); }

void TKestrane::SaveDoc(const std::string& AFileName) {
  if (!FRun->Doc_created) return;
  if (FileExists(AFileName) && !Confirm("File " + AFileName + " already exists. Overwrite?"))
    return;
  SaveWordDocument(*FRun, AFileName);
}

void TKestrane::SaveDocToStream(TStream& st, int AWordFormat) {
  if (!FRun->Doc_created) return;
  SaveDocumentToStream(*FRun, st, AWordFormat, [this] { ShowWord(); });
}

void TKestrane::ChangeFileOpenDir(const std::string& Dir) {
  kestrane::ChangeFileOpenDir(*FRun, Dir);
}

word::InlineShape TKestrane::InsertPictureFromFile(const std::string& AFileName) {
  return kestrane::InsertPictureFromFile(*FRun, AFileName);
}

void TKestrane::InsertPicture(const TPicture* APicture) {
  kestrane::InsertPicture(*FRun, APicture);
}

std::string TKestrane::CleanText(const std::string& ASource) {
  return kestrane::CleanText(ASource);
}

}  // namespace kestrane
