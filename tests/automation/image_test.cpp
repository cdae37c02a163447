// Picture probing over tiny pictures written byte by byte: format, pixel size and resolution for
// each format and byte order, and the errors for damaged or unknown input.
#include "automation/formats/image.h"

#include <gtest/gtest.h>

#include "kestrane/host/exception.h"

namespace kestrane::word {
namespace {

// Assembles pictures from byte strings and hands them to ProbeImage, then checks the format, pixel
// size and resolution it reports or the error it raises. The four integer writers feed the format
// builders, and each builder writes only the headers a probe needs, with no real pixel data.
// Strings holding zero bytes are built with an explicit length, since a plain literal would end at
// the first zero.
std::string Be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string Le16(unsigned v) { return {char(v), char(v >> 8)}; }
std::string Be32(unsigned v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string PngChunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, not the type or the checksum.
  return Be32(data.size()) + type + data + "CRC!";  // the probe does not check CRCs
}

std::string Png(unsigned w, unsigned h, unsigned ppm = 0) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\0\0\0", 5));
  // The closing 1 marks the density as pixels per metre: 11811 times 0.0254 gives 300 dpi.
  if (ppm) png += PngChunk("pHYs", Be32(ppm) + Be32(ppm) + std::string(1, '\x01'));
  return png + PngChunk("IDAT", "xx") + PngChunk("IEND", "");
}

std::string JpegSegment(unsigned char marker, const std::string& body) {
  // A segment's length includes its own two bytes but not the marker, hence the 2 added.
  return std::string{'\xFF', char(marker)} + Be16(body.size() + 2) + body;
}

std::string Jpeg(unsigned w, unsigned h, const std::string& app) {
  // The application segment comes first and a table segment follows, so the probe has to step over
  // both by their lengths to reach the frame header, which holds the height before the width.
  return std::string("\xFF\xD8", 2) + app + JpegSegment(0xDB, std::string(65, '\x01')) +
         JpegSegment(0xC2, std::string(1, '\x08') + Be16(h) + Be16(w) + std::string(1, '\x03')) +
         std::string("\xFF\xDA", 2);
}

std::string Jfif(unsigned char units, unsigned density) {
  // Unit 1 is dots per inch, 2 is dots per centimetre, and 0 gives only an aspect ratio.
  return JpegSegment(0xE0, std::string("JFIF\0\x01\x02", 7) + char(units) + Be16(density) + Be16(density) + Be16(0));
}

// A TIFF structure with width, height, X/Y resolution (num/1) and resolution unit.
std::string Tiff(bool little, unsigned w, unsigned h, unsigned res, unsigned unit) {
  auto u16 = little ? Le16 : Be16;
  auto u32 = little ? Le32 : Be32;
  std::string out = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  out += u32(8);
  // The resolutions lie behind the directory: 8 header bytes, 2 for the count, 5 entries of 12 and
  // 4 for the next directory's offset put the first at 74 and the second at 82.
  const unsigned entries = 5, rationals = 8 + 2 + entries * 12 + 4;
  out += u16(entries);
  auto entry = [&](unsigned tag, unsigned type, unsigned value) {
    // A short value fills the first two bytes of the four-byte field in either byte order, so the
    // padding follows it. A rational does not fit, and its field holds an offset instead.
    std::string v = type == 3 ? u16(value) + u16(0) : u32(value);
    return u16(tag) + u16(type) + u32(1) + v;
  };
  // Width is written as a short and height as a long, so both types have to be read. Tags stand in
  // ascending order, as TIFF requires.
  out += entry(256, 3, w) + entry(257, 4, h) + entry(282, 5, rationals) + entry(283, 5, rationals + 8) +
         entry(296, 3, unit) + u32(0);
  out += u32(res) + u32(1) + u32(res) + u32(1);
  return out;
}

std::string Bmp(int w, int h, unsigned ppm) {
  // A negative height wraps to its two's complement bits when passed as unsigned, which is how a
  // BMP marks rows stored from the top.
  std::string info = Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(ppm) + Le32(ppm) +
                     Le32(0) + Le32(0);
  return "BM" + Le32(14 + info.size()) + Le32(0) + Le32(54) + info;
}

TEST(ProbeImage, ReadsFormatSizeAndResolution) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* format;
    int w, h;
    double dpi;
  } cases[] = {
      {"png without pHYs", Png(640, 480), "png", 640, 480, 96},
      {"png at 300 dpi", Png(3, 2, 11811), "png", 3, 2, 300},
      {"jpeg with JFIF dpi", Jpeg(10, 20, Jfif(1, 72)), "jpeg", 10, 20, 72},
      {"jpeg with JFIF dots per cm", Jpeg(10, 20, Jfif(2, 118)), "jpeg", 10, 20, 299.72},
      {"jpeg with JFIF aspect only", Jpeg(10, 20, Jfif(0, 1)), "jpeg", 10, 20, 96},
      {"jpeg with EXIF", Jpeg(7, 9, JpegSegment(0xE1, std::string("Exif\0\0", 6) + Tiff(false, 1, 1, 200, 2))), "jpeg",
       7, 9, 200},
      {"gif", std::string("GIF89a") + Le16(5) + Le16(7) + std::string(3, '\0'), "gif", 5, 7, 96},
      {"bmp bottom-up", Bmp(4, 3, 3780), "bmp", 4, 3, 96.012},
      {"bmp top-down", Bmp(4, -3, 0), "bmp", 4, 3, 96},
      {"tiff little-endian", Tiff(true, 100, 50, 150, 2), "tiff", 100, 50, 150},
      {"tiff big-endian in cm", Tiff(false, 100, 50, 10, 3), "tiff", 100, 50, 25.4},
      {"tiff without unit", Tiff(true, 100, 50, 150, 1), "tiff", 100, 50, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ImageInfo info = ProbeImage(c.bytes);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.widthPx, c.w);
    EXPECT_EQ(info.heightPx, c.h);
    EXPECT_NEAR(info.dpiX, c.dpi, 0.01);
    EXPECT_NEAR(info.dpiY, c.dpi, 0.01);
  }
}

TEST(ProbeImage, SizeInPoints) {
  ImageInfo info = ProbeImage(Png(192, 96));
  // 192 pixels at the default 96 dpi are 2 inches, or 144 points.
  EXPECT_DOUBLE_EQ(info.WidthPoints(), 144);
  EXPECT_DOUBLE_EQ(info.HeightPoints(), 72);
  EXPECT_EQ(info.mime, "image/png");
  EXPECT_EQ(ProbeImage(Jpeg(1, 1, "")).extension, "jpeg");
}

TEST(ProbeImage, RejectsDamagedAndUnknownPictures) {
  std::string png = Png(3, 2);
  std::string jpeg = Jpeg(10, 20, Jfif(1, 72));
  struct Case {
    const char* label;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "empty picture"},
      {"text", "just some text", "not a picture in a known format"},
      {"truncated png", png.substr(0, 20), "truncated PNG"},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() - 12), "truncated JPEG"},
      {"jpeg without frame", std::string("\xFF\xD8", 2) + Jfif(1, 72) + "\xFF\xDA", "without a frame header"},
      {"zero-width gif", std::string("GIF87a") + Le16(0) + Le16(7), "GIF picture has no size"},
      {"zero-height png", Png(3, 0), "PNG picture has no size"},
      {"tiff with a wild offset", std::string("II*\0", 4) + Le32(0x7FFFFFF0), "truncated TIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      ProbeImage(c.bytes, "pic.bin");
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // The message has to start with the name passed in, so a user can tell which picture failed.
      EXPECT_EQ(std::string(e.what()).rfind("pic.bin: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kestrane::word
