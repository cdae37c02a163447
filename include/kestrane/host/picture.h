// Pictures: the bytes of an image file with the format told by its signature (PNG, JPEG, GIF,
// BMP, TIFF) and its size in pixels read from the header. The bytes are never decoded or
// changed: a picture is saved exactly as it was loaded.
#pragma once

#include <string>

#include "kestrane/host/classes.h"

namespace kestrane {

class TStream;

enum class TPictureFormat { pfNone, pfUnknown, pfPng, pfJpeg, pfGif, pfBmp, pfTiff };

class TPicture : public TPersistent {
 public:
  static TPictureFormat DetectFormat(const std::string& bytes);

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);  // from the stream's position to its end
  void SaveToStream(TStream& stream) const;
  void SetData(std::string bytes);
  void Clear() { SetData(std::string()); }

  const std::string& Data() const { return data_; }
  bool Empty() const { return data_.empty(); }
  TPictureFormat Format() const { return format_; }
  // The usual file extension of the format with its dot (".png"), ".bin" for an unknown one.
  std::string Extension() const;
  std::string MimeType() const;  // "image/png" and so on; "application/octet-stream" if unknown
  // Size in pixels from the header; 0 when the header does not tell.
  int Width() const { return width_; }
  int Height() const { return height_; }

  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TPicture"; }

 private:
  std::string data_;
  TPictureFormat format_ = TPictureFormat::pfNone;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace kestrane
