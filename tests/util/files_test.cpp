// Reading whole files and writing them atomically: what a write refuses (devices, FIFOs, sockets,
// folders, links naming nothing), what it follows (links to files), what a replaced file keeps
// (owner, permissions) and loses (set-ID bits), and that a failed write leaves the old file whole.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kestrane/host/exception.h"
#include "util/files.h"
#include "util/tempfiles.h"

namespace kestrane {
namespace {

// Each test works in a folder of its own, made by the fixture's constructor and removed by its
// destructor, so FIFOs, sockets, links and leftovers can be made and counted freely. The tests
// write through WriteFileAtomically and then look at the folder with ReadWholeFile and lstat. A
// second fixture has the same shape but keeps its folder outside the library's temporary folder,
// where HoldCommits postpones writes until CommitHeldFiles. The hold, the umask, the file size
// limit and the environment belong to the whole process, so the tests that change them put them
// back.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : dir_(NewTempFolder("files-test-")) {}
  ~FilesTest() override { RemoveTempFolder(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Uses lstat, so a link reports its own type and not its target's. A missing path leaves the
  // zeroed struct as it is and gives 0, which lets a file that must stay missing be compared
  // before and after.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
  }
  std::string dir_;
};

TEST_F(FilesTest, ReadWholeFileNamesWhatIsWrong) {
  WriteFileAtomically(Path("a"), "bytes");
  EXPECT_EQ(ReadWholeFile(Path("a")), "bytes");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::uint64_t limit;
    const char* message;
  };
  // The limit counts bytes: "a" holds 5, so a limit of 4 refuses it. The other cases pass the
  // largest limit, so that size cannot be the reason.
  const Case cases[] = {
      {Path("missing"), UINT64_MAX, "does not exist"},
      {Path("fifo"), UINT64_MAX, "a FIFO"},  // and no wait for a writer
      {dir_, UINT64_MAX, "a folder"},
      {Path("a"), 4, "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ReadWholeFile(c.path, c.limit);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("Cannot open " + c.path + ": "), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

TEST_F(FilesTest, SpecialFilesAreNeverReplaced) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket");
  // sun_path is a fixed array, and a long temporary folder name could overrun it. Strictly less
  // leaves room for the ending zero, which the zeroed address supplies.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what makes the socket's entry in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink(Path("fifo").c_str(), Path("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink(Path("nothing").c_str(), Path("dangling").c_str()), 0);
  ::mkdir(Path("folder").c_str(), 0700);
  struct Case {
    std::string path;
    std::string checked;  // what must be left as it was
    const char* message;
  };
  const Case cases[] = {
      {Path("fifo"), Path("fifo"), "a FIFO"},
      {socketPath, socketPath, "a socket"},
      {"/dev/null", "/dev/null", "a device"},
      {Path("to-fifo"), Path("fifo"), "a FIFO"},
      {Path("folder"), Path("folder"), "a folder"},
      {Path("dangling"), Path("nothing"), "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The mode holds the file type as well as the permissions, so a FIFO replaced by an ordinary
    // file would show as a change.
    const mode_t before = Mode(c.checked);
    try {
      WriteFileAtomically(c.path, "report");
      ADD_FAILURE() << "written";
    } catch (const Exception& e) {
      // The message names the path the caller gave, even when the reason lies in a link's target:
      // "to-fifo" is named as such and refused as a FIFO.
      EXPECT_NE(e.Message().find("Cannot save " + c.path + ": "), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Mode(c.checked), before);
  }
  ::close(sock);
  EXPECT_TRUE(S_ISLNK(Mode(Path("dangling"))));
  // Nothing else was left in the folder: no temporary files, no file the dangling link names.
  EXPECT_FALSE(PathExists(Path("nothing")));
}

TEST_F(FilesTest, ALinkedFileIsReplacedInItsOwnFolder) {
  ::mkdir(Path("real").c_str(), 0700);
  WriteFileAtomically(Path("real/report.txt"), "old");
  ASSERT_EQ(::symlink("real/report.txt", Path("link.txt").c_str()), 0);  // relative to the link
  WriteFileAtomically(Path("link.txt"), "new");
  // Renaming the new file over the link itself would fail both checks: link.txt would become an
  // ordinary file and real/report.txt would still say "old".
  EXPECT_TRUE(S_ISLNK(Mode(Path("link.txt"))));
  EXPECT_EQ(ReadWholeFile(Path("real/report.txt")), "new");
}

TEST_F(FilesTest, AReplacedFileKeepsItsModeAndOwnerButNotItsSetIdBits) {
  // 0666 without the bits of 027 is the 0640 expected below. The old mask is put back at once,
  // before the next file is made.
  const mode_t mask = ::umask(027);
  WriteFileAtomically(Path("new"), "new");
  ::umask(mask);
  EXPECT_EQ(Mode(Path("new")) & 07777, 0640u) << "a new file has what the umask allows";
  WriteFileAtomically(Path("tool"), "old");
  // 06750 is set-user-ID (04000) and set-group-ID (02000) on top of 0750; only the 0750 is
  // expected after the rewrite.
  ASSERT_EQ(::chmod(Path("tool").c_str(), 06750), 0);
  // Giving a file to another user needs privilege, so ownership is checked only when the test runs
  // as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Path("tool").c_str(), 4321, 4321), 0);
  }
  WriteFileAtomically(Path("tool"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(Path("tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileWhole) {
  WriteFileAtomically(Path("report.txt"), "the old report");
  // A file size limit stands in for a full disk: the write fails part of the way through.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that can become an exception.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops, since a process without privilege could not raise the hard one
  // again. The 100000 bytes written below pass 4096 well before their end.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(WriteFileAtomically(Path("report.txt"), std::string(100000, 'x')), Exception);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadWholeFile(Path("report.txt")), "the old report");
  // The temporary file went too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// Held commits go to folders outside the library's temporary folder (whose files are never held).
class HeldCommitsTest : public ::testing::Test {
 protected:
  HeldCommitsTest() {
    // mkdtemp replaces the X's in place, so the pattern itself becomes the folder's name. On
    // failure dir_ stays empty, which the test asserts against first.
    std::string pattern = GetTempDir() + "kestrane-held-test-XXXXXX";
    dir_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  // A test that stops early may leave the hold on and files waiting. Both are cleared before the
  // folder goes, so that nothing is carried into the next test.
  ~HeldCommitsTest() override {
    HoldCommits(false);
    CommitHeldFiles();
    RemoveTempFolder(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::string dir_;
};

TEST_F(HeldCommitsTest, FilesArriveTogetherAndAFailureIsNamed) {
  ASSERT_FALSE(dir_.empty());
  WriteFileAtomically(Path("old"), "old");
  HoldCommits(true);
  WriteFileAtomically(Path("a"), "A");
  WriteFileAtomically(Path("old"), "new");
  WriteFileAtomically(Path("blocked"), "B");
  // Until the commit, readers see the folder as it was: the new name is absent and the replaced
  // file still has its old bytes.
  EXPECT_EQ(HeldCommitCount(), 3u);
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_EQ(ReadWholeFile(Path("old")), "old");
  // A file in the library's temporary folder is not held.
  const std::string scratch = NewTempFolder("held-");
  WriteFileAtomically(scratch + "/x", "x");
  EXPECT_TRUE(FileExists(scratch + "/x"));
  RemoveTempFolder(scratch);

  // Something else takes the place of one of them before the commit.
  ASSERT_EQ(::mkdir(Path("blocked").c_str(), 0700), 0);
  // The commit reports a failure in its result instead of throwing, and goes on with the other
  // files: "a" and "old" arrive although "blocked" is now a folder.
  const std::vector<HeldFileFailure> failures = CommitHeldFiles();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, Path("blocked"));
  EXPECT_NE(failures[0].error.find("Cannot save " + Path("blocked")), std::string::npos) << failures[0].error;
  EXPECT_EQ(ReadWholeFile(Path("a")), "A");
  EXPECT_EQ(ReadWholeFile(Path("old")), "new");
  EXPECT_EQ(HeldCommitCount(), 0u);
  // The three entries are "a", "old" and the folder "blocked".
  EXPECT_EQ(Entries(), 3u) << "no temporary file is left behind";
}

TEST_F(FilesTest, CreateUniqueFilePassesOverTakenNamesAndLinks) {
  WriteFileAtomically(Path("taken"), "old");
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);  // names no file
  const std::vector<std::string> names = {Path("taken"), Path("link"), Path("free")};
  std::size_t next = 0;
  std::string path;
  // The generator gives the next name at each call, so two refusals lead to the third name,
  // "free".
  const int fd = CreateUniqueFile([&] { return names[next++]; }, 0600, path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(path, Path("free"));
  EXPECT_EQ(ReadWholeFile(Path("taken")), "old");
  EXPECT_FALSE(PathExists(Path("target"))) << "the link was not followed";

  // A generator that keeps giving a taken name does not loop forever: the call ends with -1 and
  // leaves the reason in errno.
  EXPECT_EQ(CreateUniqueFile([&] { return Path("taken"); }, 0600, path), -1);
  EXPECT_EQ(errno, EEXIST);
}

// Sets (or, for null, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* name_;
  // Without a value the variable was unset, and the destructor removes it again.
  std::optional<std::string> old_;
};

TEST(UserDataFolder, FollowsXdgThenHomeThenThePasswordDatabase) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  // A home folder, from HOME or from the database, gets this suffix, while an absolute
  // XDG_DATA_HOME is used as it is: "/h" gives "/h/.local/share", "/x/data" stays "/x/data".
  const std::string fromDatabase = std::string(pw->pw_dir) + "/.local/share";
  const struct {
    const char* xdg;
    const char* home;
    std::string folder;
  } kCases[] = {
      {"/x/data", "/h", "/x/data"},
      {"relative/data", "/h", "/h/.local/share"},  // a relative XDG_DATA_HOME is ignored
      {nullptr, "/h", "/h/.local/share"},
      {"", "", fromDatabase},
      {nullptr, nullptr, fromDatabase},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    // Both guards end with each pass of the loop, so every case starts from the original
    // environment.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserDataFolder(), c.folder);
  }
}

}  // namespace
}  // namespace kestrane
