// The dBase reader and writer. A table is read whole at open and checked as it goes: the header
// against the file's size, each field descriptor, each memo reference against the memo file, so
// that a broken table fails at Open with the record and field named, never half-way through a
// report. Memo contents themselves are read only when their field is read. Memo files come in three layouts: dBase III .dbt (512-byte blocks, text ended by 0x1A),
// dBase IV .dbt (block size in the header, blocks marked FF FF 08 00 with a length) and FoxPro
// .fpt (big-endian block size, type and length before the data).
#include "kestrane/data/dbf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/ascii.h"
#include "util/codepage.h"
#include "util/files.h"

namespace kestrane {

namespace {

namespace fs = std::filesystem;

// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 would not fit a signed int. The bytes 2C 01 00 00 give 300. Working byte by byte also means
// the pointer needs no alignment.
std::uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The same with the high byte first, as FoxPro memo files store their numbers: 00 00 01 2C gives
// 300.
std::uint32_t Be32(const unsigned char* p) { return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t Be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Blanks and NULs both count as padding, since text cells are filled with blanks and field names
// with NULs. Leading blanks stay, and a value of nothing but padding becomes "".
std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string TrimBoth(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\0')) ++a;
  return TrimRight(s.substr(a));
}

// The memo file beside a table: same name, extension .dbt or .fpt in either letter case.
fs::path FindMemoFile(const fs::path& table, bool& foxPro) {
  // The first match wins, so a .fpt beside the table is taken before a .dbt. If none exists the
  // path returned is empty and foxPro keeps the caller's value.
  for (const char* ext : {".fpt", ".FPT", ".Fpt", ".dbt", ".DBT", ".Dbt"}) {
    fs::path candidate = table;
    candidate.replace_extension(ext);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      // The extension alone decides the layout: the character after the dot is 'f' or 'F' only for
      // the FoxPro names.
      foxPro = ext[1] == 'f' || ext[1] == 'F';
      return candidate;
    }
  }
  return {};
}

}  // namespace

// The memo file, read where a memo is asked for: a table whose records all point at one large memo
// costs that memo once per read, never once per record at open.
class DbfMemoFile {
 public:
  // Opens the file and works out the block size, on which each later offset depends. The
  // descriptor stays open for the object's life, so memos can be read long after the table's own
  // bytes have been released.
  DbfMemoFile(fs::path path, bool foxPro) : path_(std::move(path)), foxPro_(foxPro) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
      throw Exception(path_.string() + ": cannot read the memo file: " + std::strerror(errno));
    size_ = static_cast<std::uint64_t>(st.st_size);
    unsigned char header[22] = {};
    // A FoxPro header is usable from 8 bytes on, as the block size sits in bytes 6 and 7. The
    // other layouts must have their full first block of 512 bytes, of which the first 22 are
    // enough to reach the size at byte 20.
    if ((size_ < 512 && !(foxPro_ && size_ >= 8)) || !ReadAt(header, foxPro_ ? 8 : 22, 0))
      throw Exception(path_.string() + ": the memo file is too short for its header");
    if (foxPro_) {
      blockSize_ = Be16(header + 6);
    } else {
      std::uint16_t size = Le16(header + 20);
      blockSize_ = size >= 64 ? size : 512;  // dBase III leaves it 0
    }
    // Only the FoxPro branch can get here with 0, since the other one falls back to 512. With a
    // block size of 0 each reference would point at the start of the file.
    if (blockSize_ == 0) throw Exception(path_.string() + ": the memo file names no block size");
  }
  ~DbfMemoFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  DbfMemoFile(const DbfMemoFile&) = delete;
  DbfMemoFile& operator=(const DbfMemoFile&) = delete;

  // Where the memo at `block` lies in the file, checked against the file's size. A memo with an
  // end mark rather than a length (dBase III) gets the length 0 here.
  struct Extent {
    std::uint64_t offset;
    std::uint64_t length;
    bool marked;
  };
  // Finds a memo without reading its contents, so OpenSource can check a reference for the price
  // of at most 8 bytes. Read goes through it too, and so repeats the checks at the time of the
  // read. The where text goes in front of each message.
  Extent Locate(std::uint64_t block, const std::string& where) const {
    const std::uint64_t offset = block * blockSize_;
    if (offset >= size_)
      throw Exception(where + ": memo block " + std::to_string(block) + " lies beyond the end of " +
                      path_.filename().string());
    // Cannot wrap, because offsets at or past the end were turned away just above. It is at least
    // 1.
    const std::uint64_t left = size_ - offset;
    unsigned char head[8] = {};
    // Fewer than 8 bytes may remain for a short dBase III memo at the end of the file. That is an
    // error only in the FoxPro layout, where each memo has an 8-byte head.
    const bool full = left >= 8 && ReadAt(head, 8, offset);
    if (foxPro_) {
      if (!full) throw Exception(where + ": memo block " + std::to_string(block) + " is cut short");
      const std::uint64_t length = Be32(head + 4);
      // Compared with what is left after the head, so that the resize in Read can never ask for
      // more bytes than the file has.
      if (length > left - 8)
        throw Exception(where + ": memo block " + std::to_string(block) + " is longer than " +
                        path_.filename().string());
      return {offset + 8, length, false};
    }
    if (full && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
      const std::uint64_t length = Le32(head + 4);
      // The stored length includes the 8 bytes of the head: 28 means 20 bytes of text. The test
      // for less than 8 must come first, or the unsigned subtraction would wrap to a huge number.
      if (length < 8 || length - 8 > left - 8)
        throw Exception(where + ": memo block " + std::to_string(block) + " has a bad length");
      return {offset + 8, length - 8, false};
    }
    // No dBase IV mark, so the text starts right at the block and its length is known only once
    // Read meets 0x1A.
    return {offset, 0, true};
  }

  // The bytes of the memo starting at `block`.
  std::string Read(std::uint64_t block, const std::string& where) const {
    // Two ways from here: a known length is read in one go into a string of that size, a marked
    // memo is gathered chunk by chunk until its end mark.
    const Extent extent = Locate(block, where);
    std::string out;
    if (!extent.marked) {
      out.resize(extent.length);
      if (!ReadAt(out.data(), out.size(), extent.offset))
        throw Exception(where + ": cannot read memo block " + std::to_string(block));
      return out;
    }
    // Up to the end mark 0x1A, or the end of the file.
    char chunk[1 << 14];
    for (std::uint64_t at = extent.offset; at < size_;) {
      // The last chunk is cut to what the file still holds, because ReadAt counts a short read as
      // a failure. With 20000 bytes left the reads are 16384 and then 3616 bytes.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size_ - at));
      if (!ReadAt(chunk, n, at)) throw Exception(where + ": cannot read memo block " + std::to_string(block));
      if (const void* end = std::memchr(chunk, 0x1A, n)) {
        out.append(chunk, static_cast<const char*>(end) - chunk);
        break;
      }
      out.append(chunk, n);
      at += n;
    }
    return out;
  }

 private:
  fs::path path_;
  bool foxPro_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint32_t blockSize_ = 512;

  // Fills the whole buffer or returns false, also when the file ends early. pread takes its own
  // offset and leaves no file position behind, so calls do not depend on their order. A count of 0
  // succeeds at once, which is how an empty memo passes.
  bool ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      count -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }
};

namespace {

// One decoded field descriptor. Both type and fieldType are kept because neither gives the other:
// the letter tells how the bytes are stored, and 'B' is a double or a memo reference depending on
// the table's version.
struct DbfField {
  std::string name;
  char type;
  int offset;  // inside the record, after the deletion flag
  int length;
  int decimals;
  TFieldType fieldType;
};

bool IsVisualFoxPro(unsigned char version) { return version == 0x30 || version == 0x31 || version == 0x32; }

}  // namespace

// Maps the language byte at offset 29 of the header to a code page. Several bytes share one page,
// and an unlisted byte, 0 included, is read as 1252 rather than refused.
int DbfCodePageOfLanguage(unsigned char b) {
  switch (b) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18:
    case 0x19: case 0x1B: return 437;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A:
    case 0x1D: case 0x25: case 0x37: return 850;
    case 0x03: case 0x57: case 0x58: case 0x59: return 1252;
    case 0x04: return 10000;
    case 0x08: case 0x17: case 0x66: return 865;
    case 0x13: case 0x7B: return 932;
    case 0x1C: case 0x6C: return 863;
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: case 0x87: return 852;
    case 0x24: return 860;
    case 0x26: case 0x65: return 866;
    case 0x4D: case 0x7A: return 936;
    case 0x4E: case 0x79: return 949;
    case 0x4F: case 0x78: return 950;
    case 0x50: case 0x7C: return 874;
    case 0x67: return 861;
    case 0x6A: case 0x86: return 737;
    case 0x6B: case 0x88: return 857;
    case 0x7D: return 1255;
    case 0x7E: return 1256;
    case 0x96: return 10007;
    case 0x97: return 10029;
    case 0x98: return 10006;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    case 0xCC: return 1257;
    default: return 1252;
  }
}

TDbfTable::TDbfTable(TComponent* AOwner) : TCachedDataSet(AOwner) {}

TDbfTable::~TDbfTable() { Close(); }  // before the memo file goes

void TDbfTable::SetFileName(const std::string& fileName) {
  // Closing comes first, as rows and memo file belong to the old name, and AdjustValue puts
  // fileName_ into its messages.
  if (Active()) Close();
  fileName_ = fileName;
}

// Loads the table in four steps: check the header, decode the field descriptors, open the memo
// file if some field needs it, then turn each live record into a row. The order matters: the field
// checks prove that the offsets stay inside a record, and the record count check proves that the
// records stay inside the data, so the row loop reads without further bounds tests.
void TDbfTable::OpenSource() {
  const std::string where = "dbf:" + fileName_;
  std::error_code ec;
  if (fileName_.empty()) throw Exception(where + ": no file given");
  if (!fs::is_regular_file(fileName_, ec)) throw Exception(where + ": file not found");
  std::string data;
  try {
    data = ReadWholeFile(fileName_);
  } catch (const Exception& e) {
    throw Exception(where + ": " + e.Message());
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  auto broken = [&](const std::string& what) { return Exception(where + ": not a valid dBase table: " + what); };
  // 32 bytes of fixed header and at least the end mark of the field list. The fixed offsets read
  // below rely on this.
  if (data.size() < 33) throw broken("the file is shorter than a header");

  const unsigned char version = bytes[0];
  const std::uint32_t recordCount = Le32(bytes + 4);
  const std::uint16_t headerLength = Le16(bytes + 8);
  const std::uint16_t recordLength = Le16(bytes + 10);
  // The low three bits carry the dBase version: 0x03 and 0x83 both give 3. Visual FoxPro's 0x30
  // gives 0 there and so needs the exception.
  if ((version & 0x07) == 0 && !IsVisualFoxPro(version)) throw broken("unknown version byte");
  if (headerLength < 33 || headerLength > data.size()) throw broken("header length out of range");
  if (recordLength < 1) throw broken("record length is zero");
  // A forced code page overrides the header, and 0 means none is forced. Field names, text cells
  // and memos are all converted with the result.
  codePage_ = forcedCodePage_ ? forcedCodePage_ : DbfCodePageOfLanguage(bytes[29]);
  CodePageConverter text(codePage_);

  // Field descriptors, 32 bytes each, up to the 0x0D terminator.
  std::vector<DbfField> fields;
  // Starts at 1 because byte 0 of each record is the deletion flag. After the loop it equals the
  // length of a whole record.
  int offset = 1;
  bool hasMemo = false;
  for (std::size_t at = 32;; at += 32) {
    // Tested before the mark is read, so a list without a mark cannot run into the records. The
    // second test below makes sure that all 32 bytes of a descriptor lie inside the header.
    if (at >= headerLength) throw broken("the field list has no end mark");
    if (bytes[at] == 0x0D) break;
    if (at + 32 > headerLength) throw broken("the field list has no end mark");
    const unsigned char* d = bytes + at;
    DbfField f;
    f.name = text.ToUtf8(TrimRight(std::string_view(reinterpret_cast<const char*>(d), 11)));
    f.type = AsciiUpper(static_cast<char>(d[11]));
    f.length = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {  // FoxPro and Clipper keep long character fields' high byte in decimals
      // A length byte of 44 with 1 in decimals means 1 * 256 + 44 = 300 characters. decimals is
      // then cleared, as it was part of the length.
      f.length += f.decimals << 8;
      f.decimals = 0;
    }
    f.offset = offset;
    offset += f.length;
    const std::string fieldWhere = "field " + std::to_string(fields.size() + 1) + " (" + f.name + ")";
    if (f.name.empty()) throw broken(fieldWhere + " has no name");
    if (f.length == 0) throw broken(fieldWhere + " has length 0");
    switch (f.type) {
      case 'C': f.fieldType = ftString; break;
      case 'N':
        // Without decimals the width picks the type: nine digits fit 32 bits, eighteen fit 64
        // bits, and anything wider becomes a float. N(9,0) is an integer, N(10,0) a large integer,
        // N(8,2) a float.
        f.fieldType = f.decimals > 0 ? ftFloat : f.length < 10 ? ftInteger : f.length <= 18 ? ftLargeint : ftFloat;
        break;
      case 'F': f.fieldType = ftFloat; break;
      case 'L': f.fieldType = ftBoolean; break;
      case 'D': f.fieldType = ftDate; break;
      case 'M': f.fieldType = ftMemo; hasMemo = true; break;
      case 'G': case 'W': f.fieldType = ftBlob; hasMemo = true; break;
      case 'P': f.fieldType = ftGraphic; hasMemo = true; break;
      case 'I': f.fieldType = ftInteger; break;
      case 'Y': f.fieldType = ftCurrency; break;
      case 'T': f.fieldType = ftDateTime; break;
      case 'B':
        // Visual FoxPro stores an 8-byte double under 'B'. In other tables the same letter is a
        // memo reference, and then the memo file is needed.
        f.fieldType = IsVisualFoxPro(version) ? ftFloat : ftBlob;
        hasMemo = hasMemo || !IsVisualFoxPro(version);
        break;
      case '0': f.fieldType = ftUnknown; break;  // Visual FoxPro's hidden null flags
      default: throw broken(fieldWhere + " has the unsupported type '" + std::string(1, f.type) + "'");
    }
    // Binary fields have fixed sizes; memo references are four bytes or ten digits.
    const bool binaryDouble = f.type == 'B' && f.fieldType == ftFloat;
    // 0 means that the type has no fixed size to check here.
    const int fixed = f.type == 'I' ? 4 : (f.type == 'Y' || f.type == 'T' || binaryDouble) ? 8 : 0;
    if (fixed && f.length != fixed)
      throw broken(fieldWhere + " of type " + std::string(1, f.type) + " must be " + std::to_string(fixed) + " bytes long");
    if ((f.type == 'M' || f.type == 'G' || f.type == 'W' || f.type == 'P' || (f.type == 'B' && !binaryDouble)) &&
        f.length != 4 && f.length != 10)
      throw broken(fieldWhere + " is a memo reference of " + std::to_string(f.length) + " bytes");
    fields.push_back(std::move(f));
  }
  if (fields.empty()) throw broken("it has no fields");
  // A C field of 20 and an N field of 5 take 1 + 20 + 5 = 26 bytes. Were the two numbers allowed
  // to differ, each record after the first would be read from the wrong place.
  if (offset != recordLength)
    throw broken("the fields take " + std::to_string(offset) + " bytes, the header says records take " +
                 std::to_string(recordLength));
  // Whole records only, so an end-of-file byte after the last one does no harm: a 176-byte file
  // with a 97-byte header and 26-byte records has 79 / 26 = 3. The subtraction cannot wrap, as
  // headerLength was checked against the file size.
  const std::uint64_t available = (data.size() - headerLength) / recordLength;
  if (recordCount > available)
    throw broken("the header counts " + std::to_string(recordCount) + " records, the file holds " +
                 std::to_string(available));

  // State of an earlier open goes first. memoFields_ above all must start empty, because its
  // positions are matched to field indexes.
  memo_.reset();
  memoFields_.clear();
  if (hasMemo) {
    bool foxPro = false;
    fs::path memoPath = FindMemoFile(fileName_, foxPro);
    if (memoPath.empty()) throw Exception(where + ": the memo file (.dbt or .fpt) is missing");
    memo_ = std::make_unique<DbfMemoFile>(memoPath, foxPro);
    // A converter of its own, since the local one ends with this method while AdjustValue converts
    // memos for as long as the table is open.
    memoText_ = std::make_unique<CodePageConverter>(codePage_);
  }

  for (const auto& f : fields) {
    // Hidden fields get neither a TField nor an entry in memoFields_. The record loop skips them
    // by the same test, so cells, fields and flags keep the same positions.
    if (f.fieldType == ftUnknown) continue;
    TField& field = AddField(f.name, f.fieldType, f.type == 'C' ? f.length : 0);
    const bool memoReference = f.fieldType == ftMemo || f.fieldType == ftBlob || f.fieldType == ftGraphic;
    memoFields_.push_back(memoReference);
    if (f.type == 'C' || f.type == 'N' || f.type == 'F') field.SetDisplayWidth(std::max(1, std::min(f.length, 100)));
  }

  TRowStore& rows = Rows();
  // Each visible field adds exactly one cell, a NULL if need be, before EndRow. A new case that
  // adds none or two would shift the values after it into the wrong columns.
  for (std::uint32_t r = 0; r < recordCount; ++r) {
    const unsigned char* record = bytes + headerLength + static_cast<std::uint64_t>(r) * recordLength;
    if (record[0] == '*') continue;  // deleted
    for (const auto& f : fields) {
      if (f.fieldType == ftUnknown) continue;
      const std::string_view raw(reinterpret_cast<const char*>(record + f.offset), f.length);
      // Record numbers in messages start at 1 and count deleted records too, so they give the
      // position in the file and not the row number.
      auto where2 = [&] { return where + ": record " + std::to_string(r + 1) + ", field " + f.name; };
      switch (f.type) {
        case 'C': {
          std::string value = TrimRight(raw);
          // Trimmed before the conversion, while a blank is still a single byte of the code page.
          // A blank field becomes "", not NULL.
          rows.AddText(text.ToUtf8(value));
          break;
        }
        case 'N': case 'F': {
          std::string value = TrimBoth(raw);
          if (value.empty() || value.find_first_not_of('*') == std::string::npos) {
            rows.AddNull();  // blank, or the stars of an overflow
            break;
          }
          // "12." becomes "12", which the integer parse below can take in full.
          if (value.back() == '.') value.pop_back();
          if (f.fieldType == ftInteger || f.fieldType == ftLargeint) {
            std::int64_t n = 0;
            // from_chars does not accept a leading plus, so the comparison adds 1 to the start
            // when there is one. Unless the whole text was used up, the value goes on to the parse
            // as a double: "12.5" in an integer column is rounded to 13.
            auto [end, ec] = std::from_chars(value.data() + (value[0] == '+'), value.data() + value.size(), n);
            if (ec == std::errc() && end == value.data() + value.size()) {
              rows.AddInt(n);
              break;
            }
          }
          double d = 0;
          auto [end, ec] = std::from_chars(value.data() + (value[0] == '+'), value.data() + value.size(), d);
          if (ec != std::errc() || end != value.data() + value.size())
            throw Exception(where2() + ": '" + value + "' is not a number");
          if (f.fieldType == ftInteger || f.fieldType == ftLargeint) rows.AddInt(static_cast<std::int64_t>(std::llround(d)));
          else rows.AddFloat(d);
          break;
        }
        case 'L': {
          const char c = AsciiUpper(raw[0]);
          if (c == 'T' || c == 'Y') rows.AddBool(true);
          else if (c == 'F' || c == 'N') rows.AddBool(false);
          else rows.AddNull();  // '?' or blank
          break;
        }
        case 'D': {
          std::string value = TrimBoth(raw);
          if (value.empty() || value == "00000000") {
            rows.AddNull();
            break;
          }
          int y = 0, m = 0, d = 0;
          // The size test matters because %4d%2d%2d would also accept fewer digits. "20240229"
          // gives 2024, 2 and 29.
          if (value.size() != 8 || std::sscanf(value.c_str(), "%4d%2d%2d", &y, &m, &d) != 3)
            throw Exception(where2() + ": '" + value + "' is not a date");
          try {
            rows.AddFloat(EncodeDate(y, m, d));
          } catch (const Exception&) {
            // Thrown again so that the message names the record, the field and the text found.
            throw Exception(where2() + ": '" + value + "' is not a date");
          }
          break;
        }
        // The cast brings back the sign: FF FF FF FF is -1.
        case 'I': rows.AddInt(static_cast<std::int32_t>(Le32(record + f.offset))); break;
        case 'Y': {
          std::int64_t v = 0;
          // Copied rather than read through a pointer, as fields start at any byte of the record.
          // The integer counts ten-thousandths: 123400 is 12.34.
          std::memcpy(&v, record + f.offset, 8);
          rows.AddFloat(static_cast<double>(v) / 10000.0);
          break;
        }
        case 'T': {
          std::int32_t day = static_cast<std::int32_t>(Le32(record + f.offset));
          std::uint32_t ms = Le32(record + f.offset + 4);
          if (day == 0 && ms == 0) rows.AddNull();
          else rows.AddFloat(day - 2415019.0 + ms / 86400000.0);  // Julian day number and time
          break;
        }
        case 'B':
          if (f.fieldType == ftFloat) {
            double v = 0;
            std::memcpy(&v, record + f.offset, 8);
            rows.AddFloat(v);
            break;
          }
          [[fallthrough]];
        default: {  // memo pointers: ten digits, or a 4-byte number in Visual FoxPro
          // Stays 0 for a blank reference, and 0 means no memo: block 0 holds the memo file's
          // header.
          std::uint64_t block = 0;
          if (f.length == 4) {
            block = Le32(record + f.offset);
          } else {
            std::string digits = TrimBoth(raw);
            if (!digits.empty() &&
                std::from_chars(digits.data(), digits.data() + digits.size(), block).ptr != digits.data() + digits.size())
              throw Exception(where2() + ": '" + digits + "' is not a memo reference");
          }
          if (block == 0) {
            rows.AddNull();
            break;
          }
          // Checked now, read when the field is read (AdjustValue).
          memo_->Locate(block, where2());
          rows.AddInt(static_cast<std::int64_t>(block));
        }
      }
    }
    rows.EndRow();
  }
  // The whole table is in the row store by now, so there is nothing left to fetch later.
  SetSourceExhausted();
}

void TDbfTable::CloseSource() {
  memo_.reset();
  memoText_.reset();
  memoFields_.clear();
}

// Swaps the block number stored in a memo cell for the memo's contents. NULLs and fields of other
// types pass unchanged. Nothing is kept here, so each call reads the file again.
void TDbfTable::AdjustValue(const TField& field, TFieldValue& value) const {
  const auto index = static_cast<std::size_t>(field.Index());
  if (!memo_ || index >= memoFields_.size() || !memoFields_[index]) return;
  const auto* block = std::get_if<std::int64_t>(&value);
  if (block == nullptr) return;
  std::string content = memo_->Read(static_cast<std::uint64_t>(*block),
                                    "dbf:" + fileName_ + ": field " + field.FieldName());
  // Only memo text is converted to UTF-8. Blobs and graphics are binary, and a conversion would
  // change their bytes.
  value = field.DataType() == ftMemo ? memoText_->ToUtf8(content) : std::move(content);
}

// ---------------------------------------------------------------------------------------------
// TDbfWriter

namespace {

// The way back from DbfCodePageOfLanguage, with one byte chosen per code page. It is narrower than
// the reader: pages such as 860 or 10007 can be read but raise here.
unsigned char LanguageOfCodePage(int codePage) {
  switch (codePage) {
    case 437: return 0x01;
    case 850: return 0x02;
    case 1252: return 0x03;
    case 852: return 0x64;
    case 866: return 0x65;
    case 865: return 0x66;
    case 861: return 0x67;
    case 737: return 0x6A;
    case 857: return 0x6B;
    case 863: return 0x6C;
    case 932: return 0x7B;
    case 936: return 0x7A;
    case 949: return 0x79;
    case 950: return 0x78;
    case 874: return 0x7C;
    case 1255: return 0x7D;
    case 1256: return 0x7E;
    case 1250: return 0xC8;
    case 1251: return 0xC9;
    case 1254: return 0xCA;
    case 1253: return 0xCB;
    case 1257: return 0xCC;
    default: throw Exception("dBase tables cannot name code page " + std::to_string(codePage));
  }
}

// Overwrites bytes in place and never grows the string, so out must already reach past at + 1. The
// same holds for PutLe32, which needs four bytes.
void PutLe16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void PutLe32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// The call is made only for its exception: a code page that the header cannot name fails here and
// not after all the records have been gathered.
TDbfWriter::TDbfWriter(int codePage) : codePage_(codePage) { LanguageOfCodePage(codePage); }

// Checks a field and stores it with its final length. L, D and M have fixed sizes, so the length
// and decimals passed for them are replaced.
void TDbfWriter::AddField(const std::string& name, char type, int length, int decimals) {
  type = AsciiUpper(type);
  if (name.empty() || name.size() > 10) throw Exception("dBase field names have 1 to 10 characters: '" + name + "'");
  switch (type) {
    case 'C': if (length < 1 || length > 254) throw Exception("Field " + name + ": C fields are 1 to 254 long"); break;
    case 'N': case 'F':
      // Decimals need room for the point and one digit before it: a length of 5 allows at most 3,
      // as in "1.234".
      if (length < 1 || length > 19 || decimals < 0 || (decimals > 0 && decimals > length - 2))
        throw Exception("Field " + name + ": bad length or decimals");
      break;
    case 'L': length = 1; decimals = 0; break;
    case 'D': length = 8; decimals = 0; break;
    case 'M': length = 10; decimals = 0; break;
    default: throw Exception("Field " + name + ": the writer knows types C, N, F, L, D and M");
  }
  fields_.push_back({name, type, length, decimals});
  // Records are sized to the field list when they are appended, and SaveToFile indexes them by
  // field. Those added before this field would be too short, so they are dropped: define all
  // fields first.
  records_.clear();
}

void TDbfWriter::AppendRecord(const std::vector<TFieldValue>& values) {
  if (values.size() > fields_.size()) throw Exception("More values than fields");
  records_.push_back(values);
  // Missing values at the end are filled with empty ones, which are saved as NULL.
  records_.back().resize(fields_.size());
}

// Builds the table and its memo file in memory and writes them only at the end, so a value that
// does not fit raises before either file is touched. The text converter, the field list and the
// record layout follow what OpenSource reads back.
void TDbfWriter::SaveToFile(const std::string& fileName) const {
  if (fields_.empty()) throw Exception(fileName + ": a dBase table needs at least one field");
  CodePageConverter text(codePage_);
  const bool hasMemo = std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.type == 'M'; });
  // Fixed part, one descriptor per field, end mark: two fields give 32 + 64 + 1 = 97.
  const std::size_t headerLength = 32 + 32 * fields_.size() + 1;
  std::size_t recordLength = 1;
  for (const auto& f : fields_) recordLength += f.length;

  // Filled with zeros, so whatever is not set below is 0 and field names are padded with NULs.
  std::string out(headerLength, '\0');
  out[0] = static_cast<char>(hasMemo ? 0x83 : 0x03);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out[1] = static_cast<char>(local.tm_year % 256);
  out[2] = static_cast<char>(local.tm_mon + 1);
  out[3] = static_cast<char>(local.tm_mday);
  PutLe32(out, 4, static_cast<std::uint32_t>(records_.size()));
  PutLe16(out, 8, static_cast<std::uint16_t>(headerLength));
  PutLe16(out, 10, static_cast<std::uint16_t>(recordLength));
  out[29] = static_cast<char>(LanguageOfCodePage(codePage_));
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    const std::size_t at = 32 + 32 * i;
    // Cut again after the conversion, so that at most 10 of the 11 name bytes are used and a NUL
    // always follows.
    std::string name = text.FromUtf8(AnsiUpperCase(f.name)).substr(0, 10);
    std::memcpy(out.data() + at, name.data(), name.size());
    out[at + 11] = f.type;
    out[at + 16] = static_cast<char>(f.length);
    out[at + 17] = static_cast<char>(f.decimals);
  }
  out[headerLength - 1] = 0x0D;

  // dBase III memo file: block 0 is the header (the next free block in its first four bytes);
  // each memo starts on a block of 512 bytes and ends with two 0x1A.
  std::string memo(512, '\0');
  auto fail = [&](std::size_t record, const Field& f, const std::string& what) {
    return Exception(fileName + ": record " + std::to_string(record + 1) + ", field " + f.name + ": " + what);
  };
  for (std::size_t r = 0; r < records_.size(); ++r) {
    // The blanks serve three ends: the first byte marks the record as not deleted, short cells are
    // padded, and most NULLs are simply left blank.
    std::string record(recordLength, ' ');
    std::size_t at = 1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      const TFieldValue& v = records_[r][i];
      std::string cell;
      // Index 0 is the empty value, that is NULL.
      if (v.index() != 0) {
        switch (f.type) {
          case 'C': {
            const auto* s = std::get_if<std::string>(&v);
            if (!s) throw fail(r, f, "a C field takes text");
            cell = text.FromUtf8(*s);
            // Measured after the conversion, since the field's length counts bytes of the code
            // page: an accented letter may take two bytes in UTF-8 and one here.
            if (cell.size() > static_cast<std::size_t>(f.length)) throw fail(r, f, "the text is longer than the field");
            break;
          }
          case 'N': case 'F': {
            double d = 0;
            if (const auto* n = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*n);
            else if (const auto* x = std::get_if<double>(&v)) d = *x;
            else throw fail(r, f, "a numeric field takes a number");
            char buffer[400];  // fixed notation of any double; always a point, whatever the locale
            // Rounds to the field's decimals and writes them all: 2.5 with two decimals is "2.50".
            // A number too wide for the field raises below and is not cut.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, f.decimals);
            cell.assign(buffer, result.ptr);
            if (cell.size() > static_cast<std::size_t>(f.length)) throw fail(r, f, "the number does not fit");
            break;
          }
          case 'L': {
            const auto* b = std::get_if<bool>(&v);
            if (!b) throw fail(r, f, "an L field takes a boolean");
            cell = *b ? "T" : "F";
            break;
          }
          case 'D': {
            const auto* d = std::get_if<double>(&v);
            if (!d) throw fail(r, f, "a D field takes a date");
            int y = 0, m = 0, day = 0;
            DecodeDate(*d, y, m, day);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, day);
            cell = buffer;
            break;
          }
          case 'M': {
            const auto* s = std::get_if<std::string>(&v);
            if (!s) throw fail(r, f, "an M field takes text");
            // The memo buffer is a whole number of blocks at this point, so its size gives the
            // next free one. The first memo gets block 1. With 600 bytes of text and two end marks
            // the buffer grows to 1114 bytes, is padded to 1536, and the next memo gets block 3.
            const std::size_t block = memo.size() / 512;
            memo += text.FromUtf8(*s) + "\x1A\x1A";
            memo.resize((memo.size() + 511) / 512 * 512, '\0');
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%10zu", block);
            cell = buffer;
            break;
          }
        }
      } else if (f.type == 'L') {
        // The reader takes '?' as NULL.
        cell = "?";
      }
      // Numbers and memo references stand right-aligned, everything else left-aligned.
      const bool right = f.type == 'N' || f.type == 'F' || f.type == 'M';
      // The copy relies on the cell being no longer than its field, which the cases above see to.
      // Right-aligned, "2.50" in a field of 6 starts two bytes in.
      std::memcpy(record.data() + at + (right ? f.length - cell.size() : 0), cell.data(), cell.size());
      at += f.length;
    }
    out += record;
  }
  // The customary end-of-file byte after the last record. The reader's record count leaves it out.
  out += '\x1A';
  // Set last, when the final size is known: the first free block is the one just past the end.
  PutLe32(memo, 0, static_cast<std::uint32_t>(memo.size() / 512));

  WriteFileAtomically(fileName, out);
  fs::path memoPath(fileName);
  // The memo file takes the table's name, with capitals only if the extension is exactly ".DBF".
  // FindMemoFile looks for both spellings.
  memoPath.replace_extension(fs::path(fileName).extension() == ".DBF" ? ".DBT" : ".dbt");
  if (hasMemo) WriteFileAtomically(memoPath.string(), memo);
}

}  // namespace kestrane
