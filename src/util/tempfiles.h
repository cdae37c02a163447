// Temporary documents and their deletion in the background. Every temporary file of the library
// lives in a folder of the process's own (mode 0700, made under $TMPDIR or /tmp on first use and
// removed at exit with whatever is still in it, or on SIGINT and SIGTERM), so that no other user
// can predict or plant a name in it. Files are deleted by one background worker, which retries
// while another program still holds a file; it is stopped at exit without waiting, so it never
// outlives the library and never holds up the end of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kestrane/host/threads.h"

namespace kestrane {

class TFileStream;

// The system's folder for temporary files ($TMPDIR when it names a folder, else /tmp), ending
// with '/'. The library itself keeps its files in TempFolder.
std::string GetTempDir();

// The library's own temporary folder, ending with '/'; created on first use. Raises when it
// cannot be created.
std::string TempFolder();
// Whether path lies in TempFolder; false while the folder has not been made.
bool IsInTempFolder(const std::string& path);

// A new, empty folder in TempFolder named prefix + six random characters, with owner-only access.
// Raises when it cannot be created.
std::string NewTempFolder(const std::string& prefix);
// Removes a folder and everything in it; missing folders and failures are ignored.
void RemoveTempFolder(const std::string& folder);

// A new file in TempFolder named "kestrane_" + tick count + a random number 0..999 + the calling
// thread's id + extension, for example /tmp/kestrane-Xa81Qz/kestrane_93741233417.doc, created
// exclusively (CreateUniqueFile) with owner-only access and holding bytes; its name. The file is
// the caller's, to be handed to DeleteFileThreaded. Raises when it cannot be made.
std::string CreateTempDoc(const std::string& extension = ".doc", std::string_view bytes = {});

// A name of the same form whose file does not exist, for a caller that needs the name free (a
// save that asks before it overwrites): made by creating the file as above and removing it
// again. No other thread gets the name, and no other process writes in TempFolder.
std::string NewTempDocName(const std::string& extension = ".doc");

// Creates fileName, which must not exist (not even as a symbolic link), with owner-only access.
std::unique_ptr<TFileStream> CreateTempFileStream(const std::string& fileName);
// The same, writing bytes and closing the file.
void WriteTempFile(const std::string& fileName, const std::string& bytes);

// Hands the file to the background worker, which deletes it at once and, while it is held, tries
// again every 100 ms for up to 5 seconds; returns at once. After the library's exit handling has
// run, the file is deleted on the spot instead.
void DeleteFileThreaded(const std::string& fileName);

// The files handed to DeleteFileThreaded that the worker has not finished with.
int PendingDeletions();
// Waits until the worker has finished with every file; each is given up after its time limit.
void WaitForPendingDeletions();

// Deletes one file, retrying every 100 ms while it exists until maxWaitMS have passed on the tick
// source (modulo 2^32, so the wait also ends when the tick count wraps); it ends as soon as the
// file is gone. Created suspended and
// freeing itself when done, unless SetFreeOnTerminate(false) is called before Start.
class TDelThread : public TThread {
 public:
  using TickSource = std::function<std::uint32_t()>;

  TDelThread(const std::string& AFileToDelete, std::int32_t AMaxWaitMS,
             TickSource ticks = nullptr);
  ~TDelThread() override;

  const std::string& FileToDelete() const { return fFileToDelete; }
  int Attempts() const { return attempts_; }  // deletions tried, for diagnostics
  std::string ClassName() const override { return "TDelThread"; }

 protected:
  void Execute() override;

 private:
  std::string fFileToDelete;
  std::int32_t fMaxWaitMS;
  TickSource ticks_;
  std::atomic<int> attempts_{0};
};

}  // namespace kestrane
