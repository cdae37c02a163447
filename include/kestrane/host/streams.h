// Byte streams of the host layer: the abstract TStream with its position and size, a stream in
// memory and a stream over a file. Reports are written into caller-supplied streams and pictures
// and blobs travel through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrane/host/classes.h"

namespace kestrane {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Reads up to count bytes into buffer; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and returns the new one; a position past the end is allowed.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t newSize) = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  // Like Read and Write, but raise unless exactly count bytes move.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from the current position of source; count 0 copies all of source from its
  // beginning. Returns the number of bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  // Everything from the current position to the end, as bytes in a string.
  std::string ReadAll();
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }

  std::string ClassName() const override { return "TStream"; }
};

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t newSize) override;

  void Clear();
  const char* Memory() const { return data_.data(); }
  const std::string& Bytes() const { return data_; }

  void LoadFromStream(TStream& stream);  // replaces the contents with all of stream
  void SaveToStream(TStream& stream);    // writes all of the contents at stream's position
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

  std::string ClassName() const override { return "TMemoryStream"; }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

// Open modes of TFileStream.
enum TFileMode : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create or truncate, then read and write
  // Create a new file, readable and writable by its owner only; raises when the name exists, even
  // as a symbolic link. For files in shared folders, where a planted link must not be followed.
  fmCreateExclusive = 0xFF01,
};

class TFileStream : public TStream {
 public:
  // Raises Exception with the file name when the file cannot be opened or created.
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

  const std::string& FileName() const { return fileName_; }
  std::string ClassName() const override { return "TFileStream"; }

 private:
  std::string fileName_;
  int fd_ = -1;
};

// Whole-file helpers over TFileStream.
std::string ReadFileBytes(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, const std::string& bytes);

}  // namespace kestrane
