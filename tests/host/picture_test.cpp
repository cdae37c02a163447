// Pictures: format detection from signatures, header sizes, and byte-exact round trips.
#include <gtest/gtest.h>

#include <string>

#include "kestrane/host/picture.h"
#include "kestrane/host/streams.h"

namespace kestrane {
namespace {

// Builds small image headers in memory and feeds them to TPicture, which must report format,
// extension and size without any pixel data. The helpers write integers in big-endian order for
// PNG and little-endian order for GIF, BMP and TIFF, and the case table joins them into headers.
// The second test moves one such header through a stream, a file and Assign to show that the bytes
// stay intact.
std::string Be32(unsigned v) {
  return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}
std::string Le16(unsigned v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// The result is 29 bytes, with the width at offset 16 and the height at offset 20. No checksum or
// further chunk follows, so a size must be readable from this much alone.
std::string Png(unsigned w, unsigned h) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
         std::string(5, '\0');
}

TEST(Picture, FormatAndSizeComeFromTheHeader) {
  // The size sits in the second segment, so the reader has to skip the first by its length of 4,
  // which counts the two length bytes. Height comes before width: 0x30 is 48 and 0x40 is 64.
  const std::string jpeg = std::string("\xFF\xD8", 2) + "\xFF\xE0" + std::string("\x00\x04\x00\x00", 4) +
                           "\xFF\xC0" + std::string("\x00\x11\x08\x00\x30\x00\x40", 7);
  const std::string bmp = "BM" + std::string(12, '\0') + Le32(40) + Le32(33) +
                          Le32(static_cast<unsigned>(-44));  // top-down rows: negative height
  // The two directory entries store their values differently: width 5 is a 16-bit value padded to
  // four bytes, height 6 a full 32-bit one.
  const std::string tiff = std::string("II*\0", 4) + Le32(8) + Le16(2) +
                           Le16(256) + Le16(3) + Le32(1) + Le16(5) + Le16(0) +
                           Le16(257) + Le16(4) + Le32(1) + Le32(6);
  const struct {
    std::string bytes;
    TPictureFormat format;
    const char* extension;
    int width, height;
  } cases[] = {
      {Png(640, 480), TPictureFormat::pfPng, ".png", 640, 480},
      {jpeg, TPictureFormat::pfJpeg, ".jpg", 64, 48},
      {"GIF89a" + Le16(10) + Le16(20), TPictureFormat::pfGif, ".gif", 10, 20},
      {bmp, TPictureFormat::pfBmp, ".bmp", 33, 44},
      {tiff, TPictureFormat::pfTiff, ".tif", 5, 6},
      {Png(1, 1).substr(0, 12), TPictureFormat::pfPng, ".png", 0, 0},  // cut short: no size
      {"plain text", TPictureFormat::pfUnknown, ".bin", 0, 0},
      {"", TPictureFormat::pfNone, ".bin", 0, 0},
  };
  for (const auto& c : cases) {
    TPicture p;
    p.SetData(c.bytes);
    EXPECT_EQ(p.Format(), c.format) << c.extension;
    EXPECT_EQ(p.Extension(), c.extension);
    EXPECT_EQ(p.Width(), c.width) << c.extension;
    EXPECT_EQ(p.Height(), c.height) << c.extension;
  }
}

TEST(Picture, StreamsAndFilesKeepTheBytes) {
  TPicture p;
  TMemoryStream s;
  s.WriteString("junk" + Png(2, 3));
  // Loading starts at the current position, so the four bytes of "junk" must be skipped first.
  s.SetPosition(4);
  p.LoadFromStream(s);
  EXPECT_EQ(p.Width(), 2);
  const std::string path = ::testing::TempDir() + "kestrane_picture.png";
  p.SaveToFile(path);
  TPicture q;
  q.LoadFromFile(path);
  EXPECT_EQ(q.Data(), Png(2, 3));
  TPicture copy;
  copy.Assign(q);
  EXPECT_EQ(copy.Height(), 3);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kestrane
