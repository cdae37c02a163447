// What happens to the finished document: printed, saved to a file, or written into a stream by way
// of two temporary files, after which the report holds an equal, unnamed document. Showing it
// and asking before an existing file is overwritten are the component's (core/).
#include "output/document_output.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/report_run.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"
#include "util/tempfiles.h"
#include "util/scope_guard.h"

namespace kestrane {
namespace {

// How long SaveDocToStream waits for Word to let go of the file it saved.
constexpr std::uint32_t kStreamFileWaitMS = 50000;

void DeleteQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

void PrintDocument(ReportRun& R, int ACopies) {
  word::Application& W = R.W;
  const bool background = W.Options().PrintBackground();
  W.Options().SetPrintBackground(false);  // the job is spooled before PrintOut returns
  ScopeGuard restore{[&W, background] {
    try {
      W.Options().SetPrintBackground(background);
    } catch (const std::exception&) {
      // Word went away while printing: there is no setting left to restore.
    }
  }};
  R.WDoc.PrintOut(ACopies);
}

void SaveWordDocument(RunContext& R, const std::string& AFileName) {
  R.WDoc.SaveAs(AFileName, word::wdFormatDocument, false, "", false, "", false, false, false, false,
              false);
}

void SaveDocumentToStream(ReportRun& R, TStream& st, int AWordFormat,
                          const std::function<void()>& AShow) {
  // Both files are made here (empty) and replaced by the saves, so the names cannot meet.
  const std::string copyA = CreateTempDoc();
  const std::string copyB = CreateTempDoc();
  ScopeGuard deleteBoth{[&] {
    DeleteQuietly(copyA);
    DeleteQuietly(copyB);
  }};

  const bool visible = R.Doc_Visible;
  R.WDoc.SaveAs(copyA, word::wdFormatDocument, false, "", false, "", false, false, false, false,
                false);
  try {
    R.WDoc.SaveAs(copyB, AWordFormat, false, "", false, "", false, false, false, false, false);
  } catch (const Exception& e) {
    // The copy is this function's own business: the caller hears of the report, not of the file.
    std::string message = e.Message();
    for (std::size_t at = message.find(copyB); at != std::string::npos; at = message.find(copyB, at))
      message.replace(at, copyB.size(), "the report");
    throw Exception(message);
  }
  R.Doc_Visible = false;
  R.WDoc.Close();

  // The document comes back from copy A whether or not the bytes reached the stream.
  auto reopen = [&] {
    R.WDoc = R.W.Documents().Add(copyA);
    R.WDocWin = R.WDoc.Windows().Item(1);
    R.W.SetVisible(false);
    R.Doc_created = true;
    if (visible) AShow();
  };
  try {
    std::unique_ptr<TFileStream> file;
    const std::uint32_t t0 = GetTickCount();
    while (!file) {
      try {
        file = std::make_unique<TFileStream>(copyB, fmOpenRead);
      } catch (const std::exception&) {
        if (static_cast<std::uint32_t>(GetTickCount() - t0) >= kStreamFileWaitMS)
          throw Exception("Cannot open " + copyB + " to copy the document into the stream");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    file->Seek(0, TSeekOrigin::soBeginning);
    st.CopyFrom(*file, file->Size());
  } catch (...) {
    try {
      reopen();
    } catch (const std::exception&) {
    }
    throw;
  }
  reopen();
}

void RemovePanes(RunContext& R) {
  R.W.ActiveWindow().View().SetSplitSpecial(word::wdPaneNone);
  R.WDoc.Content().Select();
}

}  // namespace kestrane
