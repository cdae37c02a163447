// The demo's desktop database: every dBase table of the demo folder copied into one in-memory
// SQLite database (a table per file, named by the file's name without extension), read by the
// queries that a template's data pool asks for, and the folder's pictures in the table
// pictures (name, picture), a picture field for templates. Queries see the copy only, and cannot
// change it.
#pragma once

#include <memory>
#include <string>

#include "kestrane/data/sqlite.h"
#include "kestrane/data/sqlite_database.h"

namespace kestrane {

class TDataSet;

namespace demo {

class DemoDatabase {
 public:
  // Loads the folder's .dbf files and pictures (.png, .jpg, .gif, .bmp; any letter case); raises
  // when one cannot be read.
  explicit DemoDatabase(const std::string& folder);

  // OnNeedSQL: runs the SQL text on the one query of the demo and hands it back open; any error
  // is swallowed and the result is nil, so that the component skips the entry.
  void NeedSQL(const std::string& SQLstring, TDataSet*& ResultDataset);
  // Closes the query and clears its SQL text, after a report.
  void CloseQuery();

 private:
  TSQLiteDatabase database_;
  TSQLiteQuery query_;
};

}  // namespace demo
}  // namespace kestrane
