// Pictures kept as the bytes of their file. The format comes from the first bytes, the size in
// pixels from the header: PNG's IHDR, GIF's logical screen, BMP's info header, the first JPEG
// start-of-frame segment, and the first TIFF directory's width and length tags. Headers that are
// cut short or malformed give a size of 0, never an error.
#include "kestrane/host/picture.h"

#include <cstdint>
#include <cstdlib>

#include "kestrane/host/streams.h"

namespace kestrane {

namespace {

// SetData takes in new bytes for both load methods: it detects the format from the signature, then
// lets the matching size reader fill in width and height. The readers fetch big-endian or
// little-endian numbers by position through a view that does not own the bytes. Only its Has
// method tests bounds, so a reader calls it before fetching header fields and returns early when
// it fails. Extension and MimeType answer from the detected format, not from a file name.
struct Bytes {
  const std::string& s;
  // The second test catches a pos so large that pos + n wraps round to a small number.
  bool Has(std::size_t pos, std::size_t n) const { return pos + n <= s.size() && pos + n >= pos; }
  // Without the cast, bytes from 0x80 up would turn negative where char is signed.
  std::uint32_t At(std::size_t pos) const { return static_cast<unsigned char>(s[pos]); }
  std::uint32_t Be16(std::size_t p) const { return At(p) << 8 | At(p + 1); }
  std::uint32_t Le16(std::size_t p) const { return At(p + 1) << 8 | At(p); }
  std::uint32_t Be32(std::size_t p) const { return Be16(p) << 16 | Be16(p + 2); }
  std::uint32_t Le32(std::size_t p) const { return Le16(p + 2) << 16 | Le16(p); }
};

// Out-of-range sizes become 0 rather than the nearest limit: 1,000,001 gives 0.
int Clamp(std::int64_t v) { return v < 0 || v > 1'000'000 ? 0 : static_cast<int>(v); }

void PngSize(const Bytes& b, int& w, int& h) {
  // Skips the 8-byte signature and the first chunk's length and type, 4 bytes each.
  if (!b.Has(16, 8)) return;
  w = Clamp(b.Be32(16));
  h = Clamp(b.Be32(20));
}

void GifSize(const Bytes& b, int& w, int& h) {
  if (!b.Has(6, 4)) return;
  w = Clamp(b.Le16(6));
  h = Clamp(b.Le16(8));
}

void BmpSize(const Bytes& b, int& w, int& h) {
  if (!b.Has(14, 4)) return;
  if (b.Le32(14) == 12) {  // the old core header
    if (!b.Has(18, 4)) return;
    w = Clamp(b.Le16(18));
    h = Clamp(b.Le16(20));
    return;
  }
  if (!b.Has(18, 8)) return;
  w = Clamp(static_cast<std::int32_t>(b.Le32(18)));
  // A negative height marks rows stored top-down, so -480 means 480. Widening to 64 bits first
  // lets abs handle the lowest 32-bit value too.
  h = Clamp(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(b.Le32(22)))));
}

// Hops from segment to segment until a frame header turns up. A segment at 2 with length 16 puts
// the next marker at 2 + 2 + 16 = 20.
void JpegSize(const Bytes& b, int& w, int& h) {
  std::size_t p = 2;
  while (b.Has(p, 4)) {
    if (b.At(p) != 0xFF) return;
    const std::uint32_t marker = b.At(p + 1);
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    // These markers stand alone; the bytes after them are not a length.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      p += 2;
      continue;
    }
    const std::uint32_t length = b.Be16(p + 2);
    // C4, C8 and CC lie in the same range but do not start a frame.
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                              marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      // Marker, length and a precision byte take 5 bytes; height is stored before width.
      if (!b.Has(p + 5, 4)) return;
      h = Clamp(b.Be16(p + 5));
      w = Clamp(b.Be16(p + 7));
      return;
    }
    // The length counts its own two bytes, so a smaller one is malformed.
    if (length < 2) return;
    p += 2 + length;
  }
}

void TiffSize(const Bytes& b, int& w, int& h) {
  // Reading the first byte untested relies on DetectFormat having matched a four-byte signature.
  const bool le = b.At(0) == 'I';
  auto u16 = [&](std::size_t p) { return le ? b.Le16(p) : b.Be16(p); };
  auto u32 = [&](std::size_t p) { return le ? b.Le32(p) : b.Be32(p); };
  if (!b.Has(4, 4)) return;
  const std::size_t ifd = u32(4);
  if (!b.Has(ifd, 2)) return;
  const std::uint32_t entries = u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow a 2-byte count: with ifd at 8, entry 1 starts at 22.
    const std::size_t e = ifd + 2 + 12 * static_cast<std::size_t>(i);
    if (!b.Has(e, 12)) return;
    const std::uint32_t tag = u16(e);
    const std::uint32_t type = u16(e + 2);
    // A SHORT fills only the first half of the value field. Read as four bytes in a big-endian
    // file, 640 would come out 65536 times too large.
    const std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);  // SHORT or LONG
    if (tag == 256) w = Clamp(value);
    if (tag == 257) h = Clamp(value);
  }
}

}  // namespace

TPictureFormat TPicture::DetectFormat(const std::string& bytes) {
  if (bytes.empty()) return TPictureFormat::pfNone;
  // The explicit length matters because the TIFF signatures contain a zero byte. A file shorter
  // than the signature compares unequal.
  auto starts = [&](const char* sig, std::size_t n) { return bytes.compare(0, n, sig, n) == 0; };
  if (starts("\x89PNG\r\n\x1A\n", 8)) return TPictureFormat::pfPng;
  if (starts("\xFF\xD8\xFF", 3)) return TPictureFormat::pfJpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return TPictureFormat::pfGif;
  // Two letters alone could begin plain text, so room for a file header and the smallest info
  // header (14 + 12 bytes) is required too.
  if (starts("BM", 2) && bytes.size() >= 26) return TPictureFormat::pfBmp;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return TPictureFormat::pfTiff;
  return TPictureFormat::pfUnknown;
}

void TPicture::SetData(std::string bytes) {
  data_ = std::move(bytes);
  format_ = DetectFormat(data_);
  // Cleared first because a reader that returns early leaves them untouched.
  width_ = height_ = 0;
  const Bytes b{data_};
  switch (format_) {
    case TPictureFormat::pfPng: PngSize(b, width_, height_); break;
    case TPictureFormat::pfJpeg: JpegSize(b, width_, height_); break;
    case TPictureFormat::pfGif: GifSize(b, width_, height_); break;
    case TPictureFormat::pfBmp: BmpSize(b, width_, height_); break;
    case TPictureFormat::pfTiff: TiffSize(b, width_, height_); break;
    default: break;
  }
  // A size is known in full or not at all: 640 by 0 becomes 0 by 0.
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
}

void TPicture::LoadFromFile(const std::string& fileName) { SetData(ReadFileBytes(fileName)); }

void TPicture::SaveToFile(const std::string& fileName) const { WriteFileBytes(fileName, data_); }

void TPicture::LoadFromStream(TStream& stream) { SetData(stream.ReadAll()); }

void TPicture::SaveToStream(TStream& stream) const { stream.WriteString(data_); }

std::string TPicture::Extension() const {
  switch (format_) {
    case TPictureFormat::pfPng: return ".png";
    case TPictureFormat::pfJpeg: return ".jpg";
    case TPictureFormat::pfGif: return ".gif";
    case TPictureFormat::pfBmp: return ".bmp";
    case TPictureFormat::pfTiff: return ".tif";
    default: return ".bin";
  }
}

std::string TPicture::MimeType() const {
  switch (format_) {
    case TPictureFormat::pfPng: return "image/png";
    case TPictureFormat::pfJpeg: return "image/jpeg";
    case TPictureFormat::pfGif: return "image/gif";
    case TPictureFormat::pfBmp: return "image/bmp";
    case TPictureFormat::pfTiff: return "image/tiff";
    default: return "application/octet-stream";
  }
}

void TPicture::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TPicture*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Format and size are copied along with the bytes they were derived from, so nothing is parsed
  // again.
  data_ = other->data_;
  format_ = other->format_;
  width_ = other->width_;
  height_ = other->height_;
}

}  // namespace kestrane
