// The zip container over minizip, with memory for a file: minizip reads the central directory and
// the local headers and writes the headers and the directory; the parts' data are inflated here with
// zlib and deflated with libdeflate, straight from and into memory, and every checksum is
// libdeflate's.
#include "automation/package/zip_archive.h"

#include <libdeflate.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "kestrane/host/exception.h"
#include "util/scope_guard.h"

namespace kestrane::word {

// A growable buffer with a position, as minizip's file functions see a file.
struct ZipMemoryFile {
  // MemoryFunctions hands one of these objects to minizip, and one of the two pointers must be set
  // by then: out wins where both could serve, and with neither set Size and ReadMemory would
  // follow a null pointer. The strings belong to others.
  const std::string* in = nullptr;  // what is read
  std::string* out = nullptr;       // what is written
  std::uint64_t position = 0;

  std::uint64_t Size() const { return out ? out->size() : in->size(); }
};

namespace {

// The path and mode are ignored, which is why both archives are opened under an empty name. The
// opaque pointer, set in MemoryFunctions, becomes the stream that the other callbacks receive.
voidpf OpenMemory(voidpf opaque, const void*, int) { return opaque; }

// Gives a short count near the end and 0 at the end, as fread does; with 10 bytes left, a request
// for 64 copies 10 and returns 10.
uLong ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* file = static_cast<ZipMemoryFile*>(stream);
  const std::string& data = file->out ? *file->out : *file->in;
  if (file->position >= data.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(size, data.size() - file->position);
  std::memcpy(buffer, data.data() + file->position, n);
  file->position += n;
  return static_cast<uLong>(n);
}

// A file opened for reading has no out, so the count of 0 tells minizip that the write failed.
uLong WriteMemory(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto* file = static_cast<ZipMemoryFile*>(stream);
  if (!file->out) return 0;
  std::string& data = *file->out;
  const char* bytes = static_cast<const char*>(buffer);
  if (file->position == data.size()) {
    data.append(bytes, size);
  } else {
    // minizip goes back to a local header to fill in its sizes once the data is written.
    if (file->position + size > data.size()) data.resize(file->position + size);
    // Replaces bytes in place: in an archive of 100 bytes, 4 bytes written at position 30 change
    // bytes 30 to 33 and leave the size at 100. The resize above matters only when the write runs
    // over the end.
    std::memcpy(data.data() + file->position, bytes, size);
  }
  file->position += size;
  return size;
}

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<ZipMemoryFile*>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<ZipMemoryFile*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = file->Size(); break;
    default: return -1;
  }
  // Offsets are unsigned here: minizip seeks backwards from the end with wrapped-around values.
  const std::uint64_t target = base + offset;
  // With 1000 bytes, a seek from the end by 2^64 - 22 wraps round to 978. A target equal to the
  // size is allowed, since that is where appending goes on; refusing anything beyond it keeps a
  // later write from leaving a gap.
  if (target > file->Size()) return -1;
  file->position = target;
  return 0;
}

// There is nothing to release, as the strings outlive the minizip handle. Failures show in the
// counts and in the seek result, so the error callback can report 0.
int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFunctions(ZipMemoryFile& file) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteMemory;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = ErrorMemory;
  // minizip keeps this address for as long as the archive is open, so the file object must not
  // move. Both Handle types hold it on the heap behind a unique_ptr for that reason.
  functions.opaque = &file;
  return functions;
}

// Bit 11 of an entry's flags: its name is UTF-8.
constexpr std::uint32_t kUtf8Name = 1u << 11;
constexpr std::uint32_t kEncrypted = 1u;
constexpr std::size_t kPiece = 256 * 1024;
// "Made by" MS-DOS with zip 2.0, as Word marks its parts: no host-specific attributes.
constexpr std::uint32_t kMadeByDos = 20;

// Can be chained: start with 0 and pass each result in with the next piece, and the end value is
// the checksum of the whole.
std::uint32_t Crc(std::uint32_t crc, const char* data, std::size_t size) {
  return libdeflate_crc32(crc, data, size);
}

// The cast is needed because char may be signed; byte 0xC3 would then be negative and pass as
// below 0x80.
bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct ZipReader::Handle {
  ZipMemoryFile file;
  unzFile zip = nullptr;
  // The destructor body runs before the members are destroyed, so file is still there when
  // unzClose calls back into it.
  ~Handle() {
    if (zip) unzClose(zip);
  }
};

ZipReader::ZipReader(const std::string& bytes, std::string nameForErrors)
    : bytes_(bytes), name_(std::move(nameForErrors)), handle_(std::make_unique<Handle>()) {
  handle_->file.in = &bytes_;
  zlib_filefunc64_def functions = MemoryFunctions(handle_->file);
  handle_->zip = unzOpen2_64("", &functions);
  if (!handle_->zip)
    Fail(std::string("not a valid document package: ") +
         (bytes_.compare(0, 2, "PK") == 0 ? "damaged zip archive (no readable central directory)" : "not a zip archive"));
}

ZipReader::~ZipReader() = default;

void ZipReader::Fail(const std::string& detail) const { throw Exception(name_ + ": " + detail); }

// Returns the number the archive declares, without walking the directory. A caller can therefore
// judge it before Entries reserves room for that many.
std::uint64_t ZipReader::Count() const {
  unz_global_info64 info;
  if (unzGetGlobalInfo64(handle_->zip, &info) != UNZ_OK) Fail("damaged zip archive: no central directory");
  return info.number_entry;
}

std::vector<ZipEntry> ZipReader::Entries() {
  std::vector<ZipEntry> entries;
  const std::uint64_t count = Count();
  entries.reserve(static_cast<std::size_t>(count));
  int status = unzGoToFirstFile(handle_->zip);
  // A zip name's length is a 16-bit field, at most 65535, so any name fits with its terminator.
  // The one buffer serves all entries.
  std::string name(65536, '\0');
  while (status == UNZ_OK) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(handle_->zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
      Fail("damaged zip archive: an entry of the central directory cannot be read");
    unz64_file_pos position;
    if (unzGetFilePos64(handle_->zip, &position) != UNZ_OK) Fail("damaged zip archive: an entry cannot be found");
    ZipEntry e;
    // The length comes from the header and not from a terminating zero, since the buffer still
    // holds the tail of longer names read before.
    e.name.assign(name.data(), std::min<std::size_t>(info.size_filename, name.size()));
    e.size = info.uncompressed_size;
    e.compressedSize = info.compressed_size;
    e.method = static_cast<int>(info.compression_method);
    e.crc = static_cast<std::uint32_t>(info.crc);
    e.dosDateTime = static_cast<std::uint32_t>(info.dosDate);
    e.flags = static_cast<std::uint32_t>(info.flag);
    e.internalAttributes = static_cast<std::uint32_t>(info.internal_fa);
    e.externalAttributes = static_cast<std::uint32_t>(info.external_fa);
    e.versionMadeBy = static_cast<std::uint32_t>(info.version);
    // This place lets Stored go straight back to the entry without a search by name, which also
    // keeps two entries of the same name apart.
    e.directoryOffset = position.pos_in_zip_directory;
    e.number = position.num_of_file;
    entries.push_back(std::move(e));
    // Checked inside the loop so that a directory that runs on is stopped at once: with 3 entries
    // declared, the fourth raises.
    if (entries.size() > count) Fail("damaged zip archive: more entries than the archive declares");
    status = unzGoToNextFile(handle_->zip);
  }
  // The walk has to stop by reaching the end of the list, not by an error, and with exactly the
  // declared number of entries.
  if (status != UNZ_END_OF_LIST_OF_FILE || entries.size() != count)
    Fail("damaged zip archive: the central directory ends early");
  return entries;
}

std::string_view ZipReader::Stored(const ZipEntry& entry) {
  const std::string what = "part '" + entry.name + "' is damaged: ";
  unz64_file_pos position{entry.directoryOffset, entry.number};
  if (unzGoToFilePos64(handle_->zip, &position) != UNZ_OK) Fail(what + "it is not in the central directory");
  int method = 0, level = 0;
  // Opened raw: minizip checks the local header against the central directory and finds the data.
  if (unzOpenCurrentFile2(handle_->zip, &method, &level, 1) != UNZ_OK) Fail(what + "its local header is wrong");
  // Only the offset of the data is wanted, so the entry is closed again straight away and the
  // bytes are taken from bytes_ itself. The view returned is valid as long as that string is alive
  // and unchanged.
  const ZPOS64_T at = unzGetCurrentFileZStreamPos64(handle_->zip);
  unzCloseCurrentFile(handle_->zip);
  // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
  // could overflow. In an archive of 1000 bytes with data at 900, a compressed size of 100 passes
  // and 101 raises.
  if (at > bytes_.size() || entry.compressedSize > bytes_.size() - at) Fail(what + "its data ends past the archive");
  return std::string_view(bytes_).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(entry.compressedSize));
}

// Expects out to be empty, because its whole size is compared with the entry's at the end. The
// callback may throw to stop the work; out then keeps what was made so far. The plain function
// pointer lets the template in the header stay a thin wrapper.
void ZipReader::InflateInto(const ZipEntry& entry, std::string& out, void (*grew)(void*, std::size_t),
                            void* context) {
  const std::string what = "part '" + entry.name + "' ";
  if (entry.flags & kEncrypted) Fail(what + "is encrypted");
  if (entry.method != Z_DEFLATED && entry.method != 0)
    Fail(what + "is stored with compression method " + std::to_string(entry.method) + ", which is not supported");
  const std::string_view stored = Stored(entry);
  std::uint32_t crc = 0;
  if (entry.method == 0) {
    // Copied in pieces so that grew hears of the progress. An empty part skips the loop and passes
    // the checks below with size 0 and checksum 0.
    for (std::size_t at = 0; at < stored.size(); at += kPiece) {
      const std::string_view piece = stored.substr(at, kPiece);
      out.append(piece);
      crc = Crc(crc, piece.data(), piece.size());
      grew(context, out.size());
    }
  } else {
    z_stream z{};
    // Negative window bits mean raw deflate data, without zlib's header and trailer, which is how
    // zip entries hold it. zlib thus checks no sum of its own and the CRC is compared below.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail(what + "cannot be inflated: out of memory");
    // Ends the zlib state on every way out, including a throw from Fail or from grew.
    ScopeGuard end{[&z] { inflateEnd(&z); }};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    std::size_t inLeft = stored.size();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      const std::size_t before = out.size();
      // Into the room the caller reserved, else a piece more (the string then grows by doubling).
      const std::size_t room = std::min<std::size_t>(
          out.capacity() > before ? out.capacity() - before : kPiece, std::numeric_limits<uInt>::max());
      // Makes the room real for inflate, and the resize after the call trims it to what was made.
      // With 100000 bytes reserved and out empty, the first round offers all 100000; once they are
      // full, the next offers 262144 more.
      out.resize(before + room);
      // zlib counts in uInt, so input beyond its range is fed over several rounds. zlib moves
      // next_in on by itself; inLeft tracks only how much remains.
      const uInt feed = static_cast<uInt>(std::min<std::size_t>(inLeft, std::numeric_limits<uInt>::max()));
      z.avail_in = feed;
      z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      z.avail_out = static_cast<uInt>(room);
      status = inflate(&z, Z_NO_FLUSH);
      inLeft -= feed - z.avail_in;
      const std::size_t made = room - z.avail_out;
      out.resize(before + made);
      crc = Crc(crc, out.data() + before, made);
      // Z_BUF_ERROR alone means no progress was possible in this round. It is fatal only when the
      // input is used up and nothing came out; otherwise the loop goes on with fresh room.
      if (status == Z_BUF_ERROR && made == 0 && inLeft == 0) Fail(what + "is damaged: its data ends early");
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        Fail(what + "is damaged: " + (z.msg ? z.msg : "its data cannot be inflated"));
      grew(context, out.size());
      if (out.size() > entry.size) break;  // the size check below names it
    }
  }
  // Catches both a part that ended short and one that the break above stopped for running over its
  // declared size.
  if (out.size() != entry.size) Fail(what + "is damaged: its size differs from its header");
  if (crc != entry.crc) Fail(what + "is damaged: its checksum differs from its header");
}

// ---------------------------------------------------------------------------------------------

struct ZipWriter::Handle {
  std::string bytes;
  ZipMemoryFile file;
  zipFile zip = nullptr;
  bool open = false;  // an entry is being written
  // Closes an archive that was never finished, for example after an exception. minizip may still
  // write to bytes here, and they live until this body is done.
  ~Handle() {
    if (zip) zipClose(zip, nullptr);
  }
};

ZipWriter::ZipWriter(std::string nameForErrors) : name_(std::move(nameForErrors)), handle_(std::make_unique<Handle>()) {
  handle_->file.out = &handle_->bytes;
  zlib_filefunc64_def functions = MemoryFunctions(handle_->file);
  handle_->zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!handle_->zip) Fail("cannot save: the archive cannot be started");
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::Fail(const std::string& detail) const { throw Exception(name_ + ": " + detail); }

void ZipWriter::Open(const std::string& name, int method, int level, std::uint32_t dosDateTime, std::uint32_t flags,
                     std::uint32_t internalAttributes, std::uint32_t externalAttributes, std::uint32_t versionMadeBy) {
  // The zip header has 16 bits for the name's length. The message quotes only the first 64 bytes
  // of such a name.
  if (name.size() > 0xffff) Fail("cannot save part '" + name.substr(0, 64) + "…': its name is too long");
  zip_fileinfo info{};
  info.dosDate = dosDateTime;
  info.internal_fa = internalAttributes;
  info.external_fa = externalAttributes;
  // Of a copied entry's flags only the UTF-8 bit is carried over: 0x0808 becomes 0x0800. A name
  // with bytes outside ASCII gets the bit even when the caller passes no flags.
  const std::uint32_t flagBase = (flags & kUtf8Name) || !IsAscii(name) ? kUtf8Name : 0;
  // Always raw: the data comes deflated (or stored) already; minizip writes the headers.
  if (zipOpenNewFileInZip4_64(handle_->zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                              -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy, flagBase, 0) != ZIP_OK)
    Fail("cannot save part '" + name + "'");
  handle_->open = true;
}

// minizip takes the length as unsigned, so the data go in pieces of at most 1 GiB; 2.5 GiB takes
// three calls, and empty data none.
void ZipWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    if (zipWriteInFileInZip(handle_->zip, bytes.data(), static_cast<unsigned>(n)) != ZIP_OK)
      Fail("cannot save: writing the archive failed");
    bytes.remove_prefix(n);
  }
}

// Both values describe the inflated data. minizip saw only the raw bytes and cannot work them out,
// so the caller has to supply them.
void ZipWriter::Close(std::uint64_t size, std::uint32_t crc) {
  handle_->open = false;
  if (zipCloseFileInZipRaw64(handle_->zip, size, crc) != ZIP_OK) Fail("cannot save: writing the archive failed");
}

// The name is written as given, with no slash added. The entry has no data, and the CRC-32 of
// nothing is 0.
void ZipWriter::AddDirectory(const std::string& name) {
  Open(name, 0, 0, kZipDate1980, 0, 0, 0, kMadeByDos);
  Close(0, 0);
}

// Uses no writer, so a part can be prepared on its own and handed to AddDeflatedPart later. Size
// and CRC are taken from the data before deflating, as the entry's headers need them.
DeflatedPart DeflatePart(std::string_view data, int level, const std::string& what) {
  DeflatedPart out;
  out.size = data.size();
  out.crc = Crc(0, data.data(), data.size());
  out.level = level;
  if (level == 0) {
    // Kept as it is: a stored entry, with nothing to set up.
    out.method = 0;
    out.bytes.assign(data);
    return out;
  }
  // One call over the whole part. The output room is half the part (XML deflates to a tenth or
  // less); a part that does not fit (already compressed data) is deflated again into the bound
  // libdeflate gives.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(std::clamp(level, 0, 12)), libdeflate_free_compressor);
  if (!compressor) throw Exception(what + ": out of memory");
  // A part of 1,000,000 bytes gets 504,096 bytes of room at first. The extra 4096 spares small
  // parts a second try, and the bound caps the room where it is the smaller.
  std::size_t room = std::min(data.size() / 2 + 4096, libdeflate_deflate_compress_bound(compressor.get(), data.size()));
  std::unique_ptr<char[]> bytes(new char[room]);
  std::size_t made = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), bytes.get(), room);
  // libdeflate returns 0 when the output does not fit, so this is the expected path for data that
  // barely shrink and not yet an error.
  if (made == 0) {
    room = libdeflate_deflate_compress_bound(compressor.get(), data.size());
    bytes.reset(new char[room]);
    made = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), bytes.get(), room);
    // The bound is enough for any input of this size, so a 0 now cannot be for want of room.
    if (made == 0) throw Exception(what + ": deflating failed");
  }
  out.bytes.assign(bytes.get(), made);
  return out;
}

void ZipWriter::AddDeflated(const std::string& name, std::string_view data, int level, std::uint32_t dosDateTime) {
  // DeflatePart raises its own exceptions without going through Fail, so the archive's name is put
  // into the prefix here.
  AddDeflatedPart(name, DeflatePart(data, level, name_ + ": cannot save part '" + name + "'"), dosDateTime);
}

void ZipWriter::AddDeflatedPart(const std::string& name, const DeflatedPart& part, std::uint32_t dosDateTime) {
  Open(name, part.method, part.level, dosDateTime, 0, 0, 0, kMadeByDos);
  Write(part.bytes);
  Close(part.size, part.crc);
}

// Nothing is inflated or recomputed: size and CRC go from entry into the new headers, so stored
// must be that same entry's bytes, as ZipReader::Stored returns them.
void ZipWriter::AddCopy(const ZipEntry& entry, std::string_view stored) {
  if (entry.method != Z_DEFLATED && entry.method != 0)
    Fail("cannot save part '" + entry.name + "': compression method " + std::to_string(entry.method) +
         " is not supported");
  // The data are passed raw, so the level given here compresses nothing.
  Open(entry.name, entry.method, entry.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, entry.dosDateTime, entry.flags,
       entry.internalAttributes, entry.externalAttributes, entry.versionMadeBy);
  Write(stored);
  Close(entry.size, entry.crc);
}

std::string ZipWriter::Finish() {
  zipFile zip = handle_->zip;
  // Cleared before closing, so that the destructor does not close the archive a second time if
  // Fail throws. No part can be added after this, and the bytes are moved out to the caller.
  handle_->zip = nullptr;
  if (zipClose(zip, nullptr) != ZIP_OK) Fail("cannot save: writing the archive failed");
  return std::move(handle_->bytes);
}

}  // namespace kestrane::word
