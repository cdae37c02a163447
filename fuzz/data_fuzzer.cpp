// Fuzzes the data readers of files: the same bytes are read as a CSV file, a JSON file and a dBase
// table (the bytes after the first "MEMO:" going to its .fpt memo file), and every value of every
// record is read, memos included. A clean kestrane::Exception is the expected answer to bad input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "kestrane/data/dbf.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "util/tempfiles.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ReadAll(kestrane::TDataSet& ds) {
  try {
    ds.Open();
    int records = 0;
    for (ds.First(); !ds.Eof() && records < 10000; ds.Next(), ++records) {
      for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields(i)->AsString();
    }
  } catch (const kestrane::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = kestrane::NewTempFolder("data-fuzz-");
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  Write(folder + "/t.csv", bytes);
  kestrane::TCsvDataSet csv;
  csv.SetFileName(folder + "/t.csv");
  ReadAll(csv);

  Write(folder + "/t.json", bytes);
  kestrane::TJsonDataSet json;
  json.SetFileName(folder + "/t.json");
  ReadAll(json);

  const std::size_t split = bytes.find("MEMO:");
  Write(folder + "/t.dbf", bytes.substr(0, split));
  Write(folder + "/t.fpt", split == std::string::npos ? std::string() : bytes.substr(split + 5));
  kestrane::TDbfTable dbf;
  dbf.SetFileName(folder + "/t.dbf");
  ReadAll(dbf);
  return 0;
}
