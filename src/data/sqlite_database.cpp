// A kept-open SQLite connection, and the copy of a dataset into one of its tables: each field
// gets a column declared with a type name that the SQLite driver reads back as the same field
// type, and each record one row, all in one transaction.
#include "kestrane/data/sqlite_database.h"
#include "kestrane/data/sqlite.h"

#include <sqlite3.h>

#include "data/column_sizing.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/scope_guard.h"

namespace kestrane {
namespace {

// Gives a field the column type that FromDeclaration in the SQLite driver maps back to its kind. A
// BCD field of size 4 becomes NUMERIC(18,4), from which the driver takes the scale 4 as the size
// again. Related kinds share one name, so an ftAutoInc column comes back as ftInteger. Change a
// name here only together with that function.
std::string DeclaredType(const TField& field) {
  switch (field.DataType()) {
    case ftString: case ftFixedChar: case ftWideString:
      return field.Size() > 0 ? "VARCHAR(" + std::to_string(field.Size()) + ")" : "TEXT";
    case ftMemo: case ftFmtMemo: case ftOraClob: return "MEMO";
    case ftSmallint: case ftWord: return "SMALLINT";
    case ftInteger: case ftAutoInc: return "INTEGER";
    case ftLargeint: return "BIGINT";
    case ftBoolean: return "BOOLEAN";
    case ftFloat: return "DOUBLE";
    case ftCurrency: return "CURRENCY";
    case ftBCD: case ftFMTBcd: return "NUMERIC(18," + std::to_string(field.Size()) + ")";
    case ftDate: return "DATE";
    case ftTime: return "TIME";
    case ftDateTime: case ftTimeStamp: return "DATETIME";
    case ftGraphic: return "GRAPHIC";
    case ftBlob: case ftTypedBinary: case ftOraBlob: case ftBytes: case ftVarBytes: return "BLOB";
    default: return "TEXT";
  }
}

// Binds one field to the parameter at index, counted from 1, and returns SQLite's result code for
// the caller to check.
int BindField(sqlite3_stmt* stmt, int index, const TField& field) {
  if (field.IsNull()) return sqlite3_bind_null(stmt, index);
  switch (field.DataType()) {
    // Dates and times go in as ISO text, which AdjustValue parses on reading. Bound as the bare
    // double, 25569.5 would be taken for a Julian day and shifted by 2415018.5. SQLITE_TRANSIENT
    // makes SQLite copy the temporary string before it dies.
    case ftDate: return sqlite3_bind_text(stmt, index, FormatDateTime("yyyy-mm-dd", field.AsDateTime()).c_str(), -1, SQLITE_TRANSIENT);
    case ftTime: return sqlite3_bind_text(stmt, index, FormatDateTime("hh:nn:ss", field.AsDateTime()).c_str(), -1, SQLITE_TRANSIENT);
    case ftDateTime: case ftTimeStamp:
      return sqlite3_bind_text(stmt, index, FormatDateTime("yyyy-mm-dd hh:nn:ss", field.AsDateTime()).c_str(), -1, SQLITE_TRANSIENT);
    default: break;
  }
  const TFieldValue& v = field.Value();
  switch (v.index()) {
    case 1: return sqlite3_bind_int(stmt, index, std::get<bool>(v) ? 1 : 0);
    case 2: return sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(v));
    case 3: return sqlite3_bind_double(stmt, index, std::get<double>(v));
    case 4: {
      const std::string& s = std::get<std::string>(v);
      if (field.IsBlob() && field.DataType() != ftMemo && field.DataType() != ftFmtMemo)
        return sqlite3_bind_blob64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT);
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: return sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

// Creates the file when it is missing. A failed open can still leave a handle, and the destructor
// does not run after a throwing constructor, so the handle is closed here, once its message has
// been copied.
TSQLiteDatabase::TSQLiteDatabase(const std::string& path) : path_(path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    throw Exception("sqlite:" + path + ": cannot open the database: " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
}

// Queries given this database by SetDatabase call Handle() when they release their statement, so
// the database must outlive them.
TSQLiteDatabase::~TSQLiteDatabase() { sqlite3_close_v2(db_); }

void TSQLiteDatabase::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw Exception("sqlite:" + path_ + ": " + message);
  }
}

void TSQLiteDatabase::SetQueryOnly() {
  Exec("PRAGMA query_only = 1");
  RefuseAttachedDatabases(db_);
}

// Needs an open source, no transaction in progress and no table of that name yet; otherwise it
// throws.
void TSQLiteDatabase::CopyDataSet(TDataSet& source, const std::string& name) {
  if (!source.Active()) throw Exception("sqlite:" + path_ + ": cannot copy a closed dataset into " + name);
  std::string columns, marks;
  for (int i = 0; i < source.FieldCount(); ++i) {
    const TField& field = *source.Fields(i);
    columns += (i ? ", " : "") + QuoteSqlName(field.FieldName()) + " " + DeclaredType(field);
    marks += i ? ", ?" : "?";
  }
  Exec("BEGIN");
  // Set after BEGIN, so that a failed BEGIN does not roll back a transaction begun elsewhere.
  // Guards run in reverse order, so the insert is finalized before the rollback.
  ScopeGuard rollback{[this] { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }};
  Exec("CREATE TABLE " + QuoteSqlName(name) + " (" + columns + ")");
  sqlite3_stmt* insert = nullptr;
  const std::string sql = "INSERT INTO " + QuoteSqlName(name) + " VALUES (" + marks + ")";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK)
    throw Exception("sqlite:" + path_ + ": " + sqlite3_errmsg(db_));
  ScopeGuard finalize{[insert] { sqlite3_finalize(insert); }};

  const TBookmark place = source.GetBookmark();
  source.DisableControls();
  ScopeGuard restore{[&source, place] {
    if (source.BookmarkValid(place)) source.GotoBookmark(place);
    source.FreeBookmark(place);
    source.EnableControls();
  }};
  for (source.First(); !source.Eof(); source.Next()) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(insert);
    for (int i = 0; i < source.FieldCount(); ++i) {
      if (BindField(insert, i + 1, *source.Fields(i)) != SQLITE_OK)
        throw Exception("sqlite:" + path_ + ": " + sqlite3_errmsg(db_));
    }
    if (sqlite3_step(insert) != SQLITE_DONE) throw Exception("sqlite:" + path_ + ": " + sqlite3_errmsg(db_));
  }
  Exec("COMMIT");
  // Reached only when COMMIT succeeded; if it throws, the guard still rolls back.
  rollback.Dismiss();
}

}  // namespace kestrane
