// The private temporary folder, temporary names, exclusive creation and background deletion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "util/tempfiles.h"

namespace kestrane {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(TempFiles, GetTempDirEndsWithASeparator) {
  const char* saved = std::getenv("TMPDIR");
  const std::string restore = saved ? saved : "";
  ::setenv("TMPDIR", "/tmp", 1);
  EXPECT_EQ(GetTempDir(), "/tmp/");
  ::setenv("TMPDIR", "/no/such/folder", 1);
  EXPECT_EQ(GetTempDir(), "/tmp/");
  if (saved) ::setenv("TMPDIR", restore.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(TempFiles, NamesLiveInAPrivateFolder) {
  const std::string folder = TempFolder();
  ASSERT_EQ(folder.back(), '/');
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());

  const std::string a = NewTempDocName();
  const std::string b = NewTempDocName();
  // folder + "kestrane_" + digits only + ".doc"
  auto wellFormed = [&](const std::string& name) {
    const std::string head = folder + "kestrane_";
    if (name.rfind(head, 0) != 0 || name.size() <= head.size() + 4) return false;
    if (name.compare(name.size() - 4, 4, ".doc") != 0) return false;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
    return digits.find_first_not_of("0123456789") == std::string::npos;
  };
  EXPECT_TRUE(wellFormed(a)) << a;
  EXPECT_TRUE(wellFormed(b)) << b;
  EXPECT_NE(a, b);
}

// Threads asking at once (as reports on several threads do, each deleting its names before use)
// never get one another's names. (One thread asking twice in a millisecond without making the file
// may: its callers keep their names apart themselves.)
TEST(TempFiles, NamesAreDistinctAcrossThreads) {
  constexpr int kThreads = 8, kNames = 300;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&names, t] {
      for (int i = 0; i < kNames; ++i) names[t].push_back(NewTempDocName());
    });
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  std::size_t each = 0;
  for (const auto& list : names) {
    each += std::set<std::string>(list.begin(), list.end()).size();
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), each);
}

TEST(TempFiles, ExclusiveCreationRefusesExistingNamesAndLinks) {
  const std::string name = NewTempDocName();
  WriteTempFile(name, "x");
  EXPECT_THROW(WriteTempFile(name, "y"), Exception);
  EXPECT_EQ(ReadFileBytes(name), "x");
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string target = NewTempDocName();
  const std::string link = NewTempDocName();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);  // a dangling link
  EXPECT_THROW(WriteTempFile(link, "y"), Exception);
  EXPECT_FALSE(Exists(target));
  ::unlink(link.c_str());
  ::unlink(name.c_str());
}

TEST(TempFiles, CreateTempDocMakesANewPrivateFileWithItsBytes) {
  const std::string a = CreateTempDoc(".tmp", std::string("x\0y", 3));
  const std::string b = CreateTempDoc();
  EXPECT_EQ(a.rfind(TempFolder() + "kestrane_", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  EXPECT_NE(a, b);
  EXPECT_EQ(ReadFileBytes(a), std::string("x\0y", 3));
  EXPECT_EQ(ReadFileBytes(b), "");
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(a.c_str());
  ::unlink(b.c_str());
}

TEST(TempFiles, DeleteFileThreadedRemovesTheFileInTheBackground) {
  const std::string name = NewTempDocName();
  WriteTempFile(name, "data");
  // A folder with a file inside stands for a file that stays held: it is still pending when asked,
  // however fast the worker deletes the others.
  const std::string held = NewTempFolder("held-");
  WriteTempFile(held + "/f", "");
  DeleteFileThreaded(held);
  DeleteFileThreaded(name);
  DeleteFileThreaded(NewTempDocName());  // a name that does not exist: one attempt
  EXPECT_GE(PendingDeletions(), 1);
  RemoveTempFolder(held);
  WaitForPendingDeletions();
  EXPECT_FALSE(Exists(name));
  EXPECT_EQ(PendingDeletions(), 0);
}

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(TempFiles, OneWorkerDeletesEveryFileHandedOver) {
  // Folders with a file inside cannot be unlinked: they stand for files that stay held, each of
  // which is retried for seconds. However many there are, one thread does the retrying.
  const int threadsBefore = ThreadCount();
  std::vector<std::string> held;
  for (int i = 0; i < 200; ++i) {
    held.push_back(NewTempFolder("held-"));
    WriteTempFile(held.back() + "/f", "");
    DeleteFileThreaded(held.back());
  }
  const std::string gone = NewTempDocName();
  WriteTempFile(gone, "x");
  DeleteFileThreaded(gone);
  EXPECT_LE(ThreadCount(), threadsBefore + 1);
  EXPECT_GE(PendingDeletions(), 200);
  for (const std::string& folder : held) RemoveTempFolder(folder);
  WaitForPendingDeletions();
  EXPECT_EQ(PendingDeletions(), 0);
  EXPECT_FALSE(Exists(gone));
}

TEST(TempFiles, NewTempFolderIsPrivateAndInsideTheLibrarysFolder) {
  const std::string folder = NewTempFolder("convert-");
  EXPECT_EQ(folder.rfind(TempFolder() + "convert-", 0), 0u) << folder;
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WriteTempFile(folder + "/a.docx", "x");
  RemoveTempFolder(folder);
  EXPECT_FALSE(Exists(folder));
}

// A fake tick count that starts just below 2^32 and advances 700 ms each time it is read.
TDelThread::TickSource WrappingTicks() {
  auto now = std::make_shared<std::uint32_t>(0xFFFFFFFFu - 1000);
  return [now] {
    std::uint32_t t = *now;
    *now += 700;
    return t;
  };
}

TEST(DelThread, GivesUpAfterItsTimeLimitAlsoWhenTheTickCountWraps) {
  // A folder with a file in it cannot be unlinked: it stands for a file that stays held.
  const std::string held = NewTempDocName();
  ASSERT_EQ(::mkdir(held.c_str(), 0700), 0);
  const std::string inside = held + "/f";
  WriteTempFile(inside, "");
  TDelThread thread(held, 5000, WrappingTicks());
  thread.SetFreeOnTerminate(false);
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(Exists(held));
  EXPECT_EQ(thread.Attempts(), 7);  // tries at 700, 1400, ... 4900 ms on the fake clock, then stops
  ::unlink(inside.c_str());
  ::rmdir(held.c_str());
}

TEST(DelThread, StopsAfterOneAttemptWhenTheFileIsGoneAndMakesNoneWithoutTime) {
  const std::string name = NewTempDocName();
  WriteTempFile(name, "x");
  TDelThread once(name, 5000);
  once.SetFreeOnTerminate(false);
  once.Start();
  once.WaitFor();
  EXPECT_EQ(once.Attempts(), 1);
  EXPECT_FALSE(Exists(name));

  TDelThread never(name, 0);
  never.SetFreeOnTerminate(false);
  never.Start();
  never.WaitFor();
  EXPECT_EQ(never.Attempts(), 0);
}

}  // namespace
}  // namespace kestrane
