// The floor of a report: what any program that makes the same report from the same inputs cannot
// avoid, timed as a whole process. It reads the template and inflates every part, fetches the
// data (the rows of a SQLite query, or the lines of a parameter file), takes the report's XML bytes
// as they stand (from a stored, uncompressed copy of a finished report: making them is the work a
// report engine adds), checksums and deflates each part at level 1 and writes the zip.
//
//   floor_bench TEMPLATE STORED_REPORT OUT (--params FILE | --sqlite DB QUERY)
//
// bench/floor_bench.sh makes the inputs, runs it beside the kestrane command and prints both.
#include <libdeflate.h>
#include <minizip/unzip.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Part {
  std::string name;
  std::string data;
};

// Every part of a package, inflated (stored parts as they are).
std::vector<Part> ReadParts(const char* path) {
  unzFile zip = unzOpen64(path);
  if (!zip) throw std::runtime_error(std::string("not a zip archive: ") + path);
  std::vector<Part> parts;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[4096];
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    Part part{name, std::string(info.uncompressed_size, '\0')};
    if (unzOpenCurrentFile(zip) != UNZ_OK) throw std::runtime_error("cannot open a part");
    if (unzReadCurrentFile(zip, part.data.data(), static_cast<unsigned>(part.data.size())) !=
        static_cast<int>(part.data.size()))
      throw std::runtime_error("cannot inflate a part");
    unzCloseCurrentFile(zip);
    parts.push_back(std::move(part));
  }
  unzClose(zip);
  return parts;
}

// The bytes of the data a report reads, so that nothing is optimised away.
std::size_t FetchSqlite(const char* db, const char* query) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db, &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite");
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, query, -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(handle));
  std::size_t bytes = 0;
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW)
    for (int c = 0; c < columns; ++c) {
      sqlite3_column_text(statement, c);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
    }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return bytes;
}

std::size_t FetchParams(const char* path) {
  const std::string text = ReadFile(path);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return text.size() + lines;
}

void Put16(std::string& out, unsigned v) { out.append({char(v & 0xff), char(v >> 8 & 0xff)}); }
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// A zip of the parts, each deflated at level 1, with its local headers and central directory.
std::string Zip(const std::vector<Part>& parts) {
  std::string out, directory;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  for (const Part& part : parts) {
    const std::uint32_t crc = libdeflate_crc32(0, part.data.data(), part.data.size());
    std::unique_ptr<char[]> packed(new char[libdeflate_deflate_compress_bound(compressor, part.data.size())]);
    const std::size_t size = libdeflate_deflate_compress(compressor, part.data.data(), part.data.size(), packed.get(),
                                                         libdeflate_deflate_compress_bound(compressor, part.data.size()));
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    auto header = [&](std::string& to, bool central) {
      Put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) Put16(to, 20);
      Put16(to, 20);
      Put16(to, 0);
      Put16(to, 8);
      Put32(to, 0x00210000);
      Put32(to, crc);
      Put32(to, static_cast<std::uint32_t>(size));
      Put32(to, static_cast<std::uint32_t>(part.data.size()));
      Put16(to, static_cast<unsigned>(part.name.size()));
      Put16(to, 0);
      if (central) {
        Put16(to, 0), Put16(to, 0), Put16(to, 0), Put32(to, 0), Put32(to, offset);
      }
      to += part.name;
    };
    header(out, false);
    out.append(packed.get(), size);
    header(directory, true);
  }
  libdeflate_free_compressor(compressor);
  const std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, static_cast<unsigned>(parts.size()));
  Put16(out, static_cast<unsigned>(parts.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, at);
  Put16(out, 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 6) throw std::runtime_error("usage: floor_bench TEMPLATE STORED_REPORT OUT (--params FILE | --sqlite DB QUERY)");
    const std::vector<Part> templateParts = ReadParts(argv[1]);
    std::size_t data = 0;
    if (std::strcmp(argv[4], "--params") == 0) data = FetchParams(argv[5]);
    else if (std::strcmp(argv[4], "--sqlite") == 0 && argc > 6) data = FetchSqlite(argv[5], argv[6]);
    else throw std::runtime_error("no data named");
    const std::vector<Part> report = ReadParts(argv[2]);
    const std::string zip = Zip(report);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(zip.data(), 1, zip.size(), out) != zip.size() || std::fclose(out) != 0)
      throw std::runtime_error("cannot write the output");
    std::fprintf(stderr, "%zu template parts, %zu data bytes, %zu report bytes\n", templateParts.size(), data,
                 zip.size());
    // Like a program that ends once its report is written, the memory is left to the kernel.
    std::fflush(stderr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "floor_bench: %s\n", e.what());
    return 1;
  }
}
