// SQLite datasets: a query (SQL text with optional ":NAME" parameters) and a table. The database
// is opened read-only unless SetReadOnly(false) is called. Field types come from the declared
// column types, and from the values themselves for expressions. A query may also run on a
// connection kept open by a TSQLiteDatabase (SetDatabase), such as a filled in-memory database.
#pragma once

#include <string>

#include "kestrane/data/cached.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrane {

class TSQLiteDatabase;

// Makes the connection refuse ATTACH, DETACH and setting PRAGMA query_only: the driver's own
// connections and the query-only databases all do, so that no statement reaches a database file
// other than the one opened, nor lifts the mode it was opened in.
void RefuseAttachedDatabases(sqlite3* db);

class TSQLiteQuery : public TQueryDataSet {
 public:
  explicit TSQLiteQuery(TComponent* AOwner = nullptr);
  ~TSQLiteQuery() override;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& path);
  bool ReadOnly() const { return readOnly_; }
  // False opens the database for writing (and creates a missing file).
  void SetReadOnly(bool value);
  // Runs on that open database (not owned; it must outlive the query) in place of DatabaseName;
  // nullptr goes back to DatabaseName. ReadOnly still decides whether ExecSQL may run.
  void SetDatabase(TSQLiteDatabase* database);

  // Runs SQL text that returns no rows (one or more statements; the parameters are bound in the
  // first) on a connection of its own; needs SetReadOnly(false). Returns the rows changed.
  int ExecSQL();

  std::string ClassName() const override { return "TSQLiteQuery"; }

 protected:
  void OpenSource() override;
  bool FetchRow(TRowStore& rows) override;
  void CloseSource() override;
  void AdjustValue(const TField& field, TFieldValue& value) const override;
  // The text naming this dataset in messages: "sqlite:PATH".
  std::string Where() const;

 private:
  std::string databaseName_;
  TSQLiteDatabase* database_ = nullptr;
  bool readOnly_ = true;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int columns_ = 0;

  sqlite3* Connect(bool writable) const;
  void Disconnect(sqlite3* db) const;  // closes a connection of its own, never a TSQLiteDatabase's
  sqlite3_stmt* Prepare(sqlite3* db, const char*& tail) const;
  void Bind(sqlite3_stmt* stmt);
  void CreateFields();
  void Release();
};

// All rows of one table (or view), in the table's order.
class TSQLiteTable : public TSQLiteQuery {
 public:
  explicit TSQLiteTable(TComponent* AOwner = nullptr) : TSQLiteQuery(AOwner) {}
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  std::string ClassName() const override { return "TSQLiteTable"; }

 private:
  std::string tableName_;
};

}  // namespace kestrane
