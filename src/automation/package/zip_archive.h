// The zip container of a document package, in memory both ways. Reading lists the central
// directory and hands out an entry's stored bytes where they lie in the archive's buffer (nothing is
// copied); writing takes parts deflated here or stored bytes copied from another archive as they
// are. Errors are raised as Exceptions that start with the archive's name, as the package's own do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::word {

struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;            // inflated, as the central directory declares it
  std::uint64_t compressedSize = 0;  // as stored
  int method = 8;                    // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint32_t dosDateTime = 0;     // date in the high half, time in the low half
  std::uint32_t flags = 0;
  std::uint32_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t versionMadeBy = 20;
  // Where the central directory holds it: any reader over the same bytes finds it there.
  std::uint64_t directoryOffset = 0;
  std::uint64_t number = 0;
};

// 1980-01-01 00:00 in the DOS form of zip entries, as Word dates every part it writes.
inline constexpr std::uint32_t kZipDate1980 = ((1u << 5) | 1u) << 16;

class ZipReader {
 public:
  // bytes must outlive the reader. Raises when they hold no zip archive.
  ZipReader(const std::string& bytes, std::string nameForErrors);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The number of entries the archive declares.
  std::uint64_t Count() const;
  // Every entry of the central directory, in order.
  std::vector<ZipEntry> Entries();
  // The entry's stored bytes, compressed as they are, inside the archive's buffer. Its local
  // header is checked against the central directory first.
  std::string_view Stored(const ZipEntry& entry);
  // Inflates (or copies, when stored) the entry into out, calling grew(size) after each piece so
  // that the caller can stop a part that expands too much; checks the size and CRC at the end.
  template <typename Grew>
  void Inflate(const ZipEntry& entry, std::string& out, Grew&& grew) {
    InflateInto(entry, out, [](void* g, std::size_t n) { (*static_cast<Grew*>(g))(n); }, &grew);
  }

 private:
  void InflateInto(const ZipEntry& entry, std::string& out, void (*grew)(void*, std::size_t), void* context);
  [[noreturn]] void Fail(const std::string& detail) const;

  struct Handle;
  const std::string& bytes_;
  std::string name_;
  std::unique_ptr<Handle> handle_;
};

// A part made ready for an archive: its bytes as the entry holds them (deflated, or stored as
// they are), inflated size and CRC.
struct DeflatedPart {
  std::string bytes;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  int level = 1;
  int method = 8;  // 8 deflated, 0 stored
};
// Deflates data at the given zlib level (0: stored as it is); errors start with what.
DeflatedPart DeflatePart(std::string_view data, int level, const std::string& what);

class ZipWriter {
 public:
  explicit ZipWriter(std::string nameForErrors);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void AddDirectory(const std::string& name);
  // Deflates data at the given zlib level; the entry is dated dosDateTime.
  void AddDeflated(const std::string& name, std::string_view data, int level, std::uint32_t dosDateTime);
  // Adds a part deflated already, dated dosDateTime.
  void AddDeflatedPart(const std::string& name, const DeflatedPart& part, std::uint32_t dosDateTime);
  // Copies an entry of another archive: its stored bytes, method, CRC, date and attributes.
  void AddCopy(const ZipEntry& entry, std::string_view stored);
  // Writes the central directory and hands over the archive's bytes.
  std::string Finish();

 private:
  void Open(const std::string& name, int method, int level, std::uint32_t dosDateTime, std::uint32_t flags,
            std::uint32_t internalAttributes, std::uint32_t externalAttributes, std::uint32_t versionMadeBy);
  void Write(std::string_view bytes);
  void Close(std::uint64_t size, std::uint32_t crc);
  [[noreturn]] void Fail(const std::string& detail) const;

  struct Handle;
  std::string name_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kestrane::word
