// Byte streams: the shared TStream operations, the in-memory stream and the file stream (POSIX
// descriptors, opened close-on-exec). Errors raise Exception with the file name and the system's
// reason.
#include "kestrane/host/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

// Moves bytes between callers, memory and files through one stream interface. The shared
// operations are built on the Read, Write and Seek that the memory and file streams supply, so
// each works on either kind. Read may return fewer bytes than asked for, while ReadBuffer and
// WriteBuffer turn a short count into an exception. The memory stream holds its bytes in a string
// beside its own position; the file stream leaves the position to the descriptor. Loading and
// saving a memory stream by file name goes through the whole-file helpers at the end, which open a
// file stream for one call.
std::string SystemReason() { return std::strerror(errno); }

}  // namespace

// Measures by seeking to the end and then back, so the stream must be seekable. At position 10 of
// a 100-byte stream it returns 100 and leaves the position at 10.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

// All or nothing for the caller: a short read throws, though the position has already moved past
// what was read. A count of zero or less does nothing.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw Exception("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw Exception("Stream write error");
}

// A count of 0 means the whole source from its beginning; any other count starts at the source's
// current position. If the source ends early, ReadBuffer throws after the earlier chunks have been
// written.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buffer[64 * 1024];
  std::int64_t copied = 0;
  while (copied < count) {
    // The last chunk is cut to what remains: 150000 bytes go as 65536, 65536 and 18928.
    const std::int64_t chunk = std::min<std::int64_t>(count - copied, sizeof buffer);
    source.ReadBuffer(buffer, chunk);
    WriteBuffer(buffer, chunk);
    copied += chunk;
  }
  return copied;
}

// Starts at the current position, not the beginning, and reads until nothing more comes, so it
// needs no size in advance.
std::string TStream::ReadAll() {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const std::int64_t n = Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  // Seek may leave the position past the end; without this test the remaining size below would be
  // negative.
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = position_ + count;
  // Growing fills a gap left by seeking with zero bytes: size 3, position 5 and count 2 give size
  // 7, with bytes 3 and 4 zero.
  if (end > Size()) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

// A target past the end is allowed and does not grow the data until a Write. Because soEnd asks
// Size(), this class cannot rely on the base Size(), which itself calls Seek.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                      : origin == TSeekOrigin::soCurrent ? position_
                                                         : Size();
  const std::int64_t target = base + offset;
  if (target < 0) throw Exception("Stream seek before the beginning");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw Exception("Invalid stream size");
  data_.resize(static_cast<std::size_t>(newSize));
  // Keeps the position inside the data after a cut: position 10 with a new size of 4 becomes 4.
  position_ = std::min(position_, newSize);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  data_ = stream.ReadAll();
  position_ = 0;
}

// Writes all the data whatever this stream's own position, starting at the target's current
// position.
void TMemoryStream::SaveToStream(TStream& stream) {
  stream.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  data_ = ReadFileBytes(fileName);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) { WriteFileBytes(fileName, data_); }

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  int flags = O_CLOEXEC;
  mode_t permissions = 0644;
  // The two create modes are matched as whole values; only then are the low two bits taken as the
  // access mode, and other bits are ignored.
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if (mode == fmCreateExclusive) {
    // O_EXCL makes the open fail when the name already exists, so this mode never truncates or
    // reuses a file. The new file is for its owner alone.
    flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    permissions = 0600;
  } else {
    switch (mode & 0x3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  fd_ = ::open(fileName.c_str(), flags, permissions);
  if (fd_ < 0) {
    const bool create = mode == fmCreate || mode == fmCreateExclusive;
    throw Exception(std::string(create ? "Cannot create file \"" : "Cannot open file \"") +
                    fileName + "\". " + SystemReason());
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// The system may deliver less than asked for, so the loop goes on until count is met or the file
// ends. A result below count therefore means end of file.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < count) {
    const ssize_t n = ::read(fd_, out + total, static_cast<std::size_t>(count - total));
    // A signal interrupted the call before any byte was moved; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot read file \"" + fileName_ + "\". " + SystemReason());
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Continues after a partial write: if 600 of 1000 bytes are taken, the next call offers the 400
// from byte 600 on.
std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t total = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (total < count) {
    const ssize_t n = ::write(fd_, in + total, static_cast<std::size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot write file \"" + fileName_ + "\". " + SystemReason());
    total += n;
  }
  return total;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) throw Exception("Cannot seek in file \"" + fileName_ + "\". " + SystemReason());
  return pos;
}

void TFileStream::SetSize(std::int64_t newSize) {
  if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    throw Exception("Cannot resize file \"" + fileName_ + "\". " + SystemReason());
  // ftruncate leaves the descriptor's offset alone; left past the new end, the next write would
  // open a gap of zeros.
  if (Position() > newSize) SetPosition(newSize);
}

std::string ReadFileBytes(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  return file.ReadAll();
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
  TFileStream file(fileName, fmCreate);
  file.WriteString(bytes);
}

}  // namespace kestrane
