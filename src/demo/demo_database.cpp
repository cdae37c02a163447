// The demo's in-memory database of the folder's dBase tables and pictures, and its pool-query
// handler.
#include "demo/demo_database.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "kestrane/data/dbf.h"
#include "kestrane/host/memdataset.h"
#include "util/files.h"
#include "kestrane/host/sysutils.h"

namespace kestrane::demo {
namespace {

// 16 times 1,048,576, that is 16,777,216 bytes: the limit given to ReadWholeFile for each picture.
constexpr std::uint64_t kMaxPictureBytes = 16u << 20;

// Expects the extension in lower case with its dot; the caller lowers it first.
bool IsPicture(const std::string& extension) {
  for (const char* e : {".png", ".jpg", ".jpeg", ".gif", ".bmp"}) {
    if (extension == e) return true;
  }
  return false;
}

}  // namespace

DemoDatabase::DemoDatabase(const std::string& folder) {
  std::vector<std::filesystem::path> tables;
  TMemDataSet pictures;
  pictures.AddFieldDef("name", ftString, 255);
  pictures.AddFieldDef("picture", ftGraphic);
  pictures.Open();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = AnsiLowerCase(entry.path().extension().string());
    if (extension == ".dbf") tables.push_back(entry.path());
    if (IsPicture(extension))
      pictures.AppendRecord({entry.path().filename().string(), ReadWholeFile(entry.path().string(), kMaxPictureBytes)});
  }
  // SQLite's names ignore letter case: of test.DBF and test.dbf side by side, the first wins.
  std::sort(tables.begin(), tables.end());
  // Holds the lower-case names already used as tables. In the sorted list test.DBF precedes
  // test.dbf, as capitals order first, so the second insert fails and that file is skipped.
  std::set<std::string> names;
  for (const auto& path : tables) {
    if (!names.insert(AnsiLowerCase(path.stem().string())).second) continue;
    TDbfTable table;
    table.SetFileName(path.string());
    table.Open();
    database_.CopyDataSet(table, path.stem().string());
  }
  // A pictures.dbf in the folder takes precedence over the collected pictures. Without one the
  // table is created even when no picture was found, and is then empty.
  if (names.insert("pictures").second) database_.CopyDataSet(pictures, "pictures");
  // Must follow the last copy, which still creates and fills tables.
  database_.SetQueryOnly();
  query_.SetDatabase(&database_);
}

// The result points at the member query, which stays owned here: the next call or CloseQuery
// closes it, so a caller must finish with one result before asking for another.
void DemoDatabase::NeedSQL(const std::string& SQLstring, TDataSet*& ResultDataset) {
  try {
    query_.Close();
    query_.SetSQL(SQLstring);
    query_.Open();
    ResultDataset = &query_;
  } catch (const std::exception&) {
    ResultDataset = nullptr;
  }
}

void DemoDatabase::CloseQuery() {
  query_.Close();
  query_.SetSQL("");
}

}  // namespace kestrane::demo
