// Whole-file reading, existence tests and atomic writing, as every layer of the library does them.
// A write never goes into the file in place: the bytes go to a new file beside the target, which is
// renamed over it once they are safely on disk, so a failure (a full disk, a signal) leaves the old
// file whole. A write refuses what is not a plain file (a device, FIFO, socket or folder); a
// symbolic link is followed, and the file it names is replaced in that file's own folder (a link
// that names no file is refused). A replaced file keeps its owner and permissions where the
// process may give them, but never its set-user-ID or set-group-ID bits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// A file (not a folder) of that name exists; symbolic links are followed.
bool FileExists(const std::string& path);

// Something of that name exists, a symbolic link (even one naming nothing) included.
bool PathExists(const std::string& path);

// Both name the same existing file; symbolic links are followed.
bool SameFile(const std::string& a, const std::string& b);

// The bytes of a regular file. Throws "Cannot open PATH: ..." when it is missing, is not a
// regular file (a FIFO is not waited on), cannot be read or is larger than maxBytes.
std::string ReadWholeFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// A regular file read a piece at a time, for files too large to hold whole. Opening it throws
// as ReadWholeFile does; so does a failed read.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Fills data with up to size bytes, fewer only at the end of the file; 0 there.
  std::size_t Read(char* data, std::size_t size);

 private:
  std::string path_;
  int fd_ = -1;
};

// The one way the library makes a file under a name of its own: creates a file that did not exist
// (O_CREAT | O_EXCL, so no two threads or processes can both have it, and no symbolic link is
// followed) under the first free name of those nextName makes, with the permissions asked for
// (less the umask). path holds the name; returns the open descriptor, or -1 with errno set
// (EEXIST when 100 names in a row were taken).
int CreateUniqueFile(const std::function<std::string()>& nextName, mode_t mode, std::string& path);

// The user's folder for data files: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share, home being $HOME or, without it, the user's entry in the password database.
// Not created here; "" when the user has no home folder.
std::string UserDataFolder();

// The file a write to path replaces or creates: path itself, or the file its chain of symbolic
// links ends in. Throws "Cannot save PATH: ..." for a device, FIFO, socket or folder, a link that
// names no file, and a path without a file name.
std::string OutputTarget(const std::string& path);

// A program that writes many files (a batch of reports) can have them committed in groups, which
// costs one flush to disk per group instead of two per file: while HoldCommits is on (for the
// calling thread's writes; other threads' are not held), a commit
// leaves the file written under its temporary name, and CommitHeldFiles forces every held file
// to disk at once, renames each over its target and forces their folders. A file is thus never
// in place before its contents are on disk. A file that cannot be put in place is reported, by
// its path as given, with the reason ("Cannot save PATH: ..."); its temporary file is removed.
struct HeldFileFailure {
  std::string path;
  std::string error;
};
void HoldCommits(bool hold);
std::size_t HeldCommitCount();
std::vector<HeldFileFailure> CommitHeldFiles();

// The same in two steps, so that a group can be committed on another thread while the next one
// is written: TakeHeldFiles takes the files held so far out of the hold, CommitFiles commits them.
struct HeldFile {
  std::string path, target, temp;
};
std::vector<HeldFile> TakeHeldFiles();
std::vector<HeldFileFailure> CommitFiles(const std::vector<HeldFile>& files);

// Writes bytes to path atomically (see above). Throws "Cannot save PATH: ..." naming the reason.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The same in steps, for output written piece by piece: the pieces go to a temporary file beside
// the target, and Commit renames it over the target. Without Commit the temporary file is removed.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);
  void Commit();
  // The temporary file's descriptor, for writers that need one; it stays owned by this object.
  int Descriptor() const { return fd_; }

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  bool held_ = false;  // handed over to CommitHeldFiles

  [[noreturn]] void Fail(const std::string& why) const;
};

}  // namespace kestrane
