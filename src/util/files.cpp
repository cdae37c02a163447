// Reading whole files, testing for them, and writing them atomically through a temporary file in
// the target's folder, with the checks that keep a write from landing on a device or a FIFO or
// handing a replaced file's set-ID bits to the new one.
#include "util/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

#include "kestrane/host/exception.h"
#include "util/tempfiles.h"
#include "util/scope_guard.h"
#include "util/signal_cleanup.h"

namespace kestrane {

namespace {

// Files written and waiting for CommitHeldFiles, while HoldCommits is on. A hold is the thread's
// that turned it on: files other threads write (other reports of the same process) go in place
// as usual.
struct HeldFiles {
  std::mutex mutex;
  bool on = false;
  std::vector<HeldFile> files;
};

HeldFiles& Held() {
  thread_local HeldFiles held;
  return held;
}

void ForceFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Six letters and digits from the system's randomness; without any to be had, the clock, the
// process and a counter still make likely-new ones.
std::string RandomLetters() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char random[6];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    for (unsigned char& r : random) {
      r = static_cast<unsigned char>(mix);
      mix >>= 8;
    }
  }
  std::string letters(6, ' ');
  for (std::size_t i = 0; i < 6; ++i) letters[i] = kLetters[random[i] % 62];
  return letters;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

Exception CannotOpen(const std::string& path, const std::string& why) {
  return Exception("Cannot open " + path + ": " + why);
}

// A descriptor of the regular file, and its size.
int OpenRegularFile(const std::string& path, std::uint64_t& size) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; fstat then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw CannotOpen(path, errno == ENOENT ? "the file does not exist" : std::strerror(errno));
  ScopeGuard close{[fd] { ::close(fd); }};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw CannotOpen(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw CannotOpen(path, std::string("it is ") + KindOf(st.st_mode));
  close.Dismiss();
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Up to size bytes at data; 0 at the end of the file.
std::size_t ReadSome(int fd, const std::string& path, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw CannotOpen(path, std::strerror(errno));
  }
}

}  // namespace

std::string ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
  std::uint64_t size = 0;
  const int fd = OpenRegularFile(path, size);
  ScopeGuard close{[fd] { ::close(fd); }};
  if (size > maxBytes) throw CannotOpen(path, "the file is larger than " + std::to_string(maxBytes >> 20) + " MiB");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = ReadSome(fd, path, bytes.data() + done, bytes.size() - done);
    if (n == 0) break;  // shrunk while we read
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

FileReader::FileReader(const std::string& path) : path_(path) {
  std::uint64_t size = 0;
  fd_ = OpenRegularFile(path, size);
}

FileReader::~FileReader() { ::close(fd_); }

std::size_t FileReader::Read(char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = ReadSome(fd_, path_, data + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

int CreateUniqueFile(const std::function<std::string()>& nextName, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = nextName();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string UserDataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return dataHome;
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = env;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  if (home.empty()) return "";
  return home + "/.local/share";
}

std::string OutputTarget(const std::string& path) {
  auto fail = [&path](const std::string& why) -> Exception { return Exception("Cannot save " + path + ": " + why); };
  if (path.empty() || path.back() == '/') throw fail("no file name");
  std::string target = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) throw fail(std::strerror(errno));
      if (hops > 0) throw fail("the symbolic link names " + target + ", which does not exist");
      return target;
    }
    if (S_ISREG(st.st_mode)) return target;
    if (!S_ISLNK(st.st_mode)) throw fail(std::string("it is ") + KindOf(st.st_mode));
    if (hops == 40) throw fail("too many levels of symbolic links");
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) throw fail(std::strerror(errno));
    std::string next(buffer, static_cast<std::size_t>(n));
    if (next.empty()) throw fail("an empty symbolic link");
    // A relative link is read from the folder the link stands in.
    target = next[0] == '/' ? next : Folder(target) + "/" + next;
    if (target.back() == '/') throw fail("the symbolic link names a folder");
  }
}

void HoldCommits(bool hold) {
  HeldFiles& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.on = hold;
}

std::size_t HeldCommitCount() {
  HeldFiles& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.files.size();
}

std::vector<HeldFile> TakeHeldFiles() {
  std::vector<HeldFile> files;
  HeldFiles& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  files.swap(h.files);
  return files;
}

std::vector<HeldFileFailure> CommitHeldFiles() { return CommitFiles(TakeHeldFiles()); }

std::vector<HeldFileFailure> CommitFiles(const std::vector<HeldFile>& files) {
  std::vector<HeldFileFailure> failures;
  if (files.empty()) return failures;
  // One flush of each file system written to puts every held file's contents on disk.
  std::set<std::string> folders;
  std::set<dev_t> flushed;
  for (const HeldFile& f : files) {
    folders.insert(Folder(f.target));
    struct stat st;
    if (::stat(f.temp.c_str(), &st) != 0 || !flushed.insert(st.st_dev).second) continue;
    const int fd = ::open(f.temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::syncfs(fd) != 0) ::fsync(fd);
    ::close(fd);
  }
  for (const HeldFile& f : files) {
    std::string error;
    struct stat now;
    if (::lstat(f.target.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
      error = std::string("it is ") + KindOf(now.st_mode);
    else if (::rename(f.temp.c_str(), f.target.c_str()) != 0)
      error = std::strerror(errno);
    if (!error.empty()) {
      ::unlink(f.temp.c_str());
      failures.push_back({f.path, "Cannot save " + f.path + ": " + error});
    }
    ForgetOnSignal(f.temp);
  }
  for (const std::string& folder : folders) ForceFolder(folder);
  return failures;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

AtomicFile::AtomicFile(const std::string& path) : path_(path), target_(OutputTarget(path)) {
  const std::string dir = Folder(target_);
  const std::string stem = (dir == "/" ? "" : dir) + "/." + BaseName(target_) + ".";
  // A replaced file's owner and permissions carry over where the process may give them; its
  // set-ID and sticky bits never do. Until they are given, nobody else may open the file: what is
  // written next may be for the old file's few readers only.
  struct stat old;
  const bool replacing = ::stat(target_.c_str(), &old) == 0;
  // 0666 (less the umask) gives a new file the permissions any new file gets, as mkstemp cannot.
  fd_ = CreateUniqueFile([&stem] { return stem + RandomLetters(); }, replacing ? 0600 : 0666, temp_);
  if (fd_ < 0) {
    temp_.clear();
    Fail(std::strerror(errno));
  }
  RemoveOnSignal(temp_);
  if (!replacing) return;
  if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  }
  if (::fchmod(fd_, old.st_mode & 0777) != 0) Fail(std::strerror(errno));
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (held_) return;  // CommitHeldFiles finishes it
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (!temp_.empty()) ForgetOnSignal(temp_);
}

void AtomicFile::Fail(const std::string& why) const { throw Exception("Cannot save " + path_ + ": " + why); }

void AtomicFile::Write(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
}

void AtomicFile::Commit() {
  // The library's own temporary documents (sub-reports, block files) live for a moment and are
  // never read after a crash: they are not worth waiting for the disk.
  const bool durable = !IsInTempFolder(target_);
  if (durable) {
    HeldFiles& h = Held();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.on) {
      const int result = ::close(fd_);
      fd_ = -1;
      if (result != 0) Fail(std::strerror(errno));
      h.files.push_back({path_, target_, temp_});
      held_ = true;
      return;
    }
  }
  if (durable && ::fsync(fd_) != 0) Fail(std::strerror(errno));
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) Fail(std::strerror(errno));
  // The target may have been swapped for something else since it was checked.
  struct stat now;
  if (::lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
    Fail(std::string("it is ") + KindOf(now.st_mode));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(std::strerror(errno));
  committed_ = true;
  if (durable) ForceFolder(Folder(target_));
}

}  // namespace kestrane
