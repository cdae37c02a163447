// Memory and file streams: positions, sizes, copying and whole-file round trips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"

namespace kestrane {
namespace {

// Exercises memory and file streams through their shared position and size rules, then passes a
// large buffer through a file and back. Reads, writes and seeks all act on one position per
// stream, so most expectations depend on the calls before them. The process id in the file name
// keeps test processes running at the same time from sharing a file.
std::string TempPath(const char* stem) {
  return std::string(::testing::TempDir()) + stem + std::to_string(::getpid());
}

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteString("hello world");
  EXPECT_EQ(s.Position(), 11);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Seek(-5, TSeekOrigin::soEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);  // a short read at the end
  // The buffer started zeroed and only five bytes were read, so the text is still terminated.
  EXPECT_EQ(std::string(buf), "world");
  EXPECT_EQ(s.Read(buf, 1), 0);
  s.SetPosition(0);
  s.WriteString("J");
  EXPECT_EQ(s.Bytes(), "Jello world");
  s.SetPosition(13);  // past the end: the gap is zero-filled on write
  s.WriteString("!");
  EXPECT_EQ(s.Size(), 14);
  EXPECT_EQ(s.Bytes()[11], '\0');
  // Shrinking also pulls the position back from 14 to 5, so ReadBuffer, which needs the full
  // count, throws.
  s.SetSize(5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_THROW(s.ReadBuffer(buf, 1), Exception);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), Exception);
}

TEST(MemoryStream, CopyFromWithZeroCountTakesTheWholeSource) {
  TMemoryStream source, target;
  source.WriteString("abcdef");
  source.SetPosition(4);
  // A zero count ignores the source position of 4 and copies all six bytes; a non-zero count
  // starts where the source stands.
  EXPECT_EQ(target.CopyFrom(source, 0), 6);
  source.SetPosition(1);
  EXPECT_EQ(target.CopyFrom(source, 2), 2);
  EXPECT_EQ(target.Bytes(), "abcdefbc");
  // Only three bytes remain after position 3, so asking for ten raises.
  EXPECT_THROW(target.CopyFrom(source, 10), Exception);
}

TEST(FileStream, RoundTripThroughFilesKeepsEveryByte) {
  const std::string path = TempPath("kestrane_stream");
  std::string bytes(200000, '\0');
  // Since 7 is odd, the low byte runs through all 256 values, zero and line breaks included.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  TMemoryStream m;
  m.WriteString(bytes);
  m.SaveToFile(path);
  {
    TFileStream f(path, fmOpenReadWrite);
    EXPECT_EQ(f.Size(), 200000);
    f.Seek(0, TSeekOrigin::soEnd);
    f.WriteString("tail");
    // Cuts the 200004 bytes to 200002, leaving "ta" of the tail.
    f.SetSize(200002);
  }
  TMemoryStream back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Bytes(), bytes + "ta");
  std::remove(path.c_str());
  EXPECT_THROW(TFileStream(path, fmOpenRead), Exception);
}

}  // namespace
}  // namespace kestrane
