// Child processes and the frames sent to them: a resident child stands in a process group of its
// own, and ending it ends what it started; frames come back as they were sent, and a malformed
// one, a peer gone or a deadline passed is told apart.
#include "util/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// Whether the process runs (a zombie waiting for its parent counts as ended).
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

TEST(ChildProcess, AResidentChildHasAGroupOfItsOwnAndEndingItEndsWhatItStarted) {
  const std::string file = ::testing::TempDir() + "child-" + std::to_string(::getpid());
  std::remove(file.c_str());
  ChildOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", "sleep 60 & echo $! > " + file + "; wait"};
  ResidentChild child(o, "the test's child");
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(::getpgid(child.Pid()), child.Pid());
  pid_t grandchild = 0;
  for (int i = 0; i < 200 && grandchild == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(file) >> grandchild;
  }
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(child.End(100ms), "signal Terminated");
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !Runs(grandchild);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "what the child started outlived it";
  EXPECT_FALSE(child.Started());
  std::remove(file.c_str());

  pid_t pid = -1;
  o.program = "kestrane-no-such-program";
  o.searchPath = true;
  EXPECT_EQ(SpawnProcess(o, pid), ENOENT);
  EXPECT_THROW(ResidentChild(o, "a missing program"), std::exception);
}

TEST(Frames, ComeBackAsSentAndTellAMalformedOneAGonePeerAndALateOne) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Frame sent;
  sent.Add("name", "first");
  sent.Add("name", "second");  // names repeat, in order
  sent.Add("bytes", std::string("a\0b\n", 4));
  sent.Add("", "");
  std::thread writer([&] { WriteFrame(pair[0], sent); });
  Frame got;
  EXPECT_EQ(ReadFrame(pair[1], got), FrameRead::Ok);
  writer.join();
  EXPECT_EQ(got.fields, sent.fields);
  EXPECT_EQ(got.Get("name"), "first");
  EXPECT_EQ(got.Get("missing"), "");

  const auto deadline = std::chrono::steady_clock::now() + 50ms;
  EXPECT_EQ(ReadFrame(pair[1], got, deadline), FrameRead::TimedOut);
  // A length too small to hold a field count is no frame.
  const char tooShort[8] = {4, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(::write(pair[0], tooShort, sizeof tooShort), 8);
  EXPECT_EQ(ReadFrame(pair[1], got), FrameRead::Closed);
  ::close(pair[0]);
  EXPECT_EQ(ReadFrame(pair[1], got), FrameRead::Closed);
  ::close(pair[1]);
}

}  // namespace
}  // namespace kestrane
