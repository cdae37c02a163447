// An SQLite connection that its owner keeps open, so that many queries read one database: above
// all an in-memory database filled once from other datasets (TSQLiteQuery::SetDatabase), which
// would otherwise be a new, empty database for every connection.
#pragma once

#include <string>

struct sqlite3;

namespace kestrane {

class TDataSet;

class TSQLiteDatabase {
 public:
  // Opens (creating when missing) the database file, or a private in-memory database for
  // ":memory:", for reading and writing.
  explicit TSQLiteDatabase(const std::string& path = ":memory:");
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  const std::string& Path() const { return path_; }
  sqlite3* Handle() const { return db_; }

  // Runs SQL text without results (one or more statements).
  void Exec(const std::string& sql);
  // Creates table `name` with a column for each field of the open dataset, declared so that a
  // query reads the fields back with their types (dates as ISO text, booleans as 0 and 1), and
  // copies every record into it. The dataset is left on the record it was on.
  void CopyDataSet(TDataSet& source, const std::string& name);
  // From now on the connection refuses every statement that would change the database, ATTACH
  // of another file and lifting this mode included.
  void SetQueryOnly();

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace kestrane
