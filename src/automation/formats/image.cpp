// Picture probing by content: the signature tells the format, and each format's header gives the
// pixel size and, where the picture declares one, its resolution (PNG pHYs, JPEG JFIF or EXIF
// density, BMP pixels per metre, TIFF resolution tags). Every read is bounds-checked: a picture comes
// from an untrusted file.
#include "automation/formats/image.h"

#include <cstdint>
#include <optional>

#include "kestrane/host/exception.h"
#include "util/ascii.h"

namespace kestrane::word {

namespace {

// Must equal the defaults of dpiX and dpiY in ImageInfo, so that an implausible resolution gives
// the same result as an undeclared one.
constexpr double kDefaultDpi = 96.0;
constexpr double kInchesPerMetre = 39.37007874015748;

// Bounds-checked reads; a read past the end throws "truncated".
class Reader {
 public:
  Reader(const std::string& bytes, const std::string& what) : bytes_(bytes), what_(what) {}

  size_t Size() const { return bytes_.size(); }
  void Need(size_t offset, size_t count) const {
    // Compares by subtraction because offset + count could wrap around. With 10 bytes, offset 8
    // and count 4, 4 exceeds the remaining 2 and it throws.
    if (offset > bytes_.size() || count > bytes_.size() - offset) throw Exception("truncated " + what_ + " picture");
  }
  uint8_t U8(size_t at) const {
    Need(at, 1);
    // Plain char may be signed; without the cast 0xFF could widen to -1 and spoil the shifts and
    // marker tests.
    return static_cast<uint8_t>(bytes_[at]);
  }
  // The bytes 01 2C give 300 in big-endian order and 11265 in little-endian order.
  uint16_t U16(size_t at, bool little) const {
    Need(at, 2);
    return little ? static_cast<uint16_t>(U8(at) | U8(at + 1) << 8) : static_cast<uint16_t>(U8(at) << 8 | U8(at + 1));
  }
  uint32_t U32(size_t at, bool little) const {
    Need(at, 4);
    // Each half is widened to uint32_t before the shift, since a half of 0x8000 or more shifted as
    // int would overflow.
    return little ? static_cast<uint32_t>(U16(at, true)) | static_cast<uint32_t>(U16(at + 2, true)) << 16
                  : static_cast<uint32_t>(U16(at, false)) << 16 | U16(at + 2, false);
  }
  // Unlike the other reads, this returns false past the end instead of throwing, so it can test
  // for optional content.
  bool Matches(size_t at, const char* text, size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at && bytes_.compare(at, count, text, count) == 0;
  }

 private:
  const std::string& bytes_;
  std::string what_;
};

// A resolution is used only when it is plausible; anything else means "none declared".
double Dpi(double value) { return value >= 1.0 && value <= 100000.0 ? value : kDefaultDpi; }

// Takes long long so that a full 32-bit size arrives unchanged and is range-checked before the
// narrowing to int. The resolution stays at its default until the caller sets it.
ImageInfo Make(const char* format, const char* mime, const char* extension, long long width, long long height) {
  const std::string name = AsciiUpper(format);
  if (width <= 0 || height <= 0) throw Exception(name + " picture has no size");
  if (width > 1000000 || height > 1000000) throw Exception(name + " picture is too large");
  ImageInfo info;
  info.format = format;
  info.mime = mime;
  info.extension = extension;
  info.widthPx = static_cast<int>(width);
  info.heightPx = static_cast<int>(height);
  return info;
}

ImageInfo ProbePng(const Reader& r) {
  if (!r.Matches(12, "IHDR", 4)) throw Exception("PNG picture without a header chunk");
  ImageInfo info = Make("png", "image/png", "png", r.U32(16, false), r.U32(20, false));
  // pHYs must come before the image data; stop there.
  size_t at = 8;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. The walk starts at IHDR
  // itself: with its 13 data bytes, the next chunk is at 8 + 12 + 13 = 33.
  while (at + 8 <= r.Size()) {
    uint32_t length = r.U32(at, false);
    if (r.Matches(at + 4, "IDAT", 4) || r.Matches(at + 4, "IEND", 4)) break;
    if (r.Matches(at + 4, "pHYs", 4) && length >= 9) {
      if (r.U8(at + 16) == 1) {  // unit: metre
        // 3780 pixels per metre / 39.37 gives about 96 dpi.
        info.dpiX = Dpi(r.U32(at + 8, false) / kInchesPerMetre);
        info.dpiY = Dpi(r.U32(at + 12, false) / kInchesPerMetre);
      }
      break;
    }
    if (length > r.Size()) break;
    at += 12 + static_cast<size_t>(length);
  }
  return info;
}

// Always in dots per inch; readers convert from centimetres before filling it.
struct Resolution {
  double x, y;
};

// Resolution tags of a TIFF structure (a TIFF file, or the EXIF block of a JPEG) starting at base.
struct TiffFields {
  long long width = 0, height = 0;
  std::optional<Resolution> resolution;
};

// Reads only the first directory. Offsets stored in the structure count from base, not from the
// start of the file, which matters for EXIF inside a JPEG.
TiffFields ReadTiff(const Reader& r, size_t base) {
  bool little;
  if (r.Matches(base, "II*\0", 4)) {
    little = true;
  } else if (r.Matches(base, "MM\0*", 4)) {
    little = false;
  } else {
    throw Exception("TIFF structure with a wrong byte-order mark");
  }
  size_t ifd = base + r.U32(base + 4, little);
  uint16_t count = r.U16(ifd, little);
  TiffFields fields;
  double resX = 0, resY = 0;
  int unit = 2;  // inch unless said otherwise
  // The value field holds the offset of a numerator and denominator pair. A zero denominator
  // yields 0, which later counts as no resolution.
  auto rational = [&](size_t entry) {
    size_t at = base + r.U32(entry + 8, little);
    uint32_t num = r.U32(at, little), den = r.U32(at + 4, little);
    return den == 0 ? 0.0 : static_cast<double>(num) / den;
  };
  for (uint16_t i = 0; i < count; ++i) {
    // Entries are 12 bytes each after the 2-byte count, so entry 1 starts at ifd + 14.
    size_t entry = ifd + 2 + 12u * i;
    uint16_t tag = r.U16(entry, little);
    uint16_t type = r.U16(entry + 2, little);
    // SHORT values sit in the first half of the value field, LONG values fill it.
    auto integer = [&] { return type == 3 ? r.U16(entry + 8, little) : r.U32(entry + 8, little); };
    switch (tag) {
      case 256: fields.width = integer(); break;
      case 257: fields.height = integer(); break;
      case 282: resX = rational(entry); break;
      case 283: resY = rational(entry); break;
      case 296: unit = integer(); break;
      default: break;
    }
  }
  // Applied after the loop, so the unit tag may come before or after the resolutions. Unit 3 is
  // per centimetre: 118 becomes 299.72 dpi. Other units leave the resolution unset.
  if (resX > 0 && resY > 0 && (unit == 2 || unit == 3)) {
    double factor = unit == 3 ? 2.54 : 1.0;
    fields.resolution = Resolution{resX * factor, resY * factor};
  }
  return fields;
}

ImageInfo ProbeJpeg(const Reader& r) {
  std::optional<Resolution> jfif, exif;
  size_t at = 2;
  // Ends only by returning at a frame header or by throwing; running off the end throws from the
  // reader.
  for (;;) {
    // Markers may be padded with any number of 0xFF bytes.
    if (r.U8(at) != 0xFF) throw Exception("damaged JPEG picture");
    while (r.U8(at) == 0xFF) ++at;
    uint8_t marker = r.U8(at++);
    // These markers stand alone, with no length field to skip.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) throw Exception("JPEG picture without a frame header");
    uint16_t length = r.U16(at, false);
    // The length counts its own two bytes; a value of 0 would leave the position where it is.
    if (length < 2) throw Exception("damaged JPEG picture");
    size_t body = at + 2;
    // C4, C8 and CC lie in the frame range but are not frame headers.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // The frame body is one precision byte, then height, then width.
      ImageInfo info = Make("jpeg", "image/jpeg", "jpeg", r.U16(body + 3, false), r.U16(body + 1, false));
      // JFIF density wins over EXIF. JFIF units of 0 give only an aspect ratio, so jfif stays
      // empty and EXIF can apply.
      std::optional<Resolution> res = jfif ? jfif : exif;
      if (res) {
        info.dpiX = Dpi(res->x);
        info.dpiY = Dpi(res->y);
      }
      return info;
    }
    if (marker == 0xE0 && length >= 14 && r.Matches(body, "JFIF\0", 5)) {
      uint8_t units = r.U8(body + 7);
      double x = r.U16(body + 8, false), y = r.U16(body + 10, false);
      if (units == 1) jfif = Resolution{x, y};
      if (units == 2) jfif = Resolution{x * 2.54, y * 2.54};
    } else if (marker == 0xE1 && length >= 16 && r.Matches(body, "Exif\0\0", 6)) {
      try {
        exif = ReadTiff(r, body + 6).resolution;
      } catch (const Exception&) {
        // A damaged EXIF block only costs the resolution.
      }
    }
    at += length;
  }
}

ImageInfo ProbeBmp(const Reader& r) {
  uint32_t header = r.U32(14, true);
  // The 12-byte header stores 16-bit sizes and has no resolution fields.
  if (header == 12) return Make("bmp", "image/bmp", "bmp", r.U16(18, true), r.U16(20, true));
  if (header < 40) throw Exception("BMP picture with an unknown header");
  long long width = static_cast<int32_t>(r.U32(18, true));
  long long height = static_cast<int32_t>(r.U32(22, true));
  // A negative height means rows run top-down. Negating in long long is exact even for the lowest
  // 32-bit value.
  ImageInfo info = Make("bmp", "image/bmp", "bmp", width, height < 0 ? -height : height);
  uint32_t ppmX = r.U32(38, true), ppmY = r.U32(42, true);
  if (ppmX > 0 && ppmY > 0) {
    info.dpiX = Dpi(ppmX / kInchesPerMetre);
    info.dpiY = Dpi(ppmY / kInchesPerMetre);
  }
  return info;
}

ImageInfo ProbeTiff(const Reader& r) {
  TiffFields fields = ReadTiff(r, 0);
  ImageInfo info = Make("tiff", "image/tiff", "tiff", fields.width, fields.height);
  if (fields.resolution) {
    info.dpiX = Dpi(fields.resolution->x);
    info.dpiY = Dpi(fields.resolution->y);
  }
  return info;
}

ImageInfo Probe(const std::string& bytes) {
  // The explicit lengths in these comparisons let signatures contain NUL bytes, as the TIFF ones
  // do.
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) return ProbePng(Reader(bytes, "PNG"));
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF", 3) == 0) return ProbeJpeg(Reader(bytes, "JPEG"));
  if (bytes.size() >= 6 && (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0)) {
    Reader r(bytes, "GIF");
    // GIF sizes are little-endian; the resolution stays at the default.
    return Make("gif", "image/gif", "gif", r.U16(6, true), r.U16(8, true));
  }
  if (bytes.size() >= 2 && bytes.compare(0, 2, "BM") == 0) return ProbeBmp(Reader(bytes, "BMP"));
  if (bytes.size() >= 4 && (bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0))
    return ProbeTiff(Reader(bytes, "TIFF"));
  if (bytes.empty()) throw Exception("empty picture file");
  throw Exception("not a picture in a known format (PNG, JPEG, GIF, BMP, TIFF)");
}

}  // namespace

ImageInfo ProbeImage(const std::string& bytes, const std::string& nameForErrors) {
  try {
    return Probe(bytes);
  } catch (const Exception& e) {
    // A bare throw passes the original exception on unchanged; otherwise the message becomes, for
    // example, "a.png: truncated PNG picture".
    if (nameForErrors.empty()) throw;
    throw Exception(nameForErrors + ": " + e.what());
  }
}

}  // namespace kestrane::word
