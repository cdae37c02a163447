// Picture probing: recognises PNG, JPEG, GIF, BMP and TIFF by their content and reads the pixel size
// and resolution a picture declares, which give its size in points when it is inserted.
#pragma once

#include <string>

namespace kestrane::word {

struct ImageInfo {
  std::string format;     // "png", "jpeg", "gif", "bmp", "tiff"
  std::string mime;       // "image/png", ...
  std::string extension;  // file extension for the media part, without the dot
  int widthPx = 0;
  int heightPx = 0;
  double dpiX = 96;  // 96 when the picture declares no resolution
  double dpiY = 96;

  double WidthPoints() const { return widthPx / dpiX * 72.0; }
  double HeightPoints() const { return heightPx / dpiY * 72.0; }
};

// Throws kestrane::Exception for an unknown format, a truncated header or a zero size; the message
// starts with nameForErrors when one is given.
ImageInfo ProbeImage(const std::string& bytes, const std::string& nameForErrors = "");

}  // namespace kestrane::word
