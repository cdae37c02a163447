// The SQLite driver. Rows are stepped one at a time into the row cache as the cursor needs them;
// at open the first rows are read ahead to type the columns that declare no type and to size
// string columns. Cells are cached as SQLite stores them; dates, booleans and numbers kept in
// another storage class are turned into the field's kind when read.
#include "kestrane/data/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "data/column_sizing.h"
#include "kestrane/data/sqlite_database.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/ascii.h"
#include "util/scope_guard.h"

namespace kestrane {

namespace {

using namespace column_sizing;

// For string types size is the declared length, for ftBCD it is the number of decimals, and 0
// means that none was declared.
struct DeclaredType {
  TFieldType type = ftUnknown;  // ftUnknown: take the type from the values
  int size = 0;
};

bool Has(const std::string& upper, const char* word) { return upper.find(word) != std::string::npos; }

DeclaredType FromDeclaration(const char* decl) {
  DeclaredType result;
  if (!decl || !*decl) return result;
  const std::string upper = AsciiUpper(decl);
  std::string base = upper.substr(0, upper.find('('));
  int size = 0, scale = 0;
  if (auto open = upper.find('('); open != std::string::npos)
    std::sscanf(upper.c_str() + open + 1, "%d , %d", &size, &scale);
  auto is = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (Has(base, w)) return true;
    return false;
  };
  if (is({"IMAGE", "PICTURE", "GRAPHIC"})) result.type = ftGraphic;
  else if (is({"MEMO", "CLOB", "LONGTEXT", "MEDIUMTEXT"})) result.type = ftMemo;
  else if (is({"BOOL", "BIT"})) result.type = ftBoolean;
  else if (is({"DATETIME", "TIMESTAMP"})) result.type = ftDateTime;
  else if (is({"DATE"})) result.type = ftDate;
  else if (is({"TIME"})) result.type = ftTime;
  else if (is({"MONEY", "CURRENCY"})) result.type = ftCurrency;
  else if (is({"NUMERIC", "DECIMAL", "NUMBER"})) result.type = ftBCD, size = scale;
  else if (is({"BIGINT", "INT8"})) result.type = ftLargeint;
  else if (is({"SMALLINT", "TINYINT", "INT2"})) result.type = ftSmallint;
  else if (is({"INT"})) result.type = ftInteger;
  else if (is({"NCHAR", "NVARCHAR", "NTEXT", "WCHAR"})) result.type = ftWideString;
  else if (is({"CHAR", "TEXT", "STRING"})) result.type = ftString;
  else if (is({"BLOB", "BINARY", "BYTEA"})) result.type = ftBlob;
  else if (is({"REAL", "FLOA", "DOUB"})) result.type = ftFloat;
  result.size = (result.type == ftString || result.type == ftWideString || result.type == ftBCD)
                    ? size : 0;
  return result;
}

// The place of an SQL error as "line L, column C" from the byte offset SQLite reports.
std::string PlaceInText(const std::string& text, int offset) {
  // SQLite reports -1 when an error has no position; the message then carries no place.
  if (offset < 0 || offset > static_cast<int>(text.size())) return "";
  int line = 1, column = 1;
  for (int i = 0; i < offset; ++i) {
    // UTF-8 continuation bytes are not counted, so columns are characters and not bytes: a
    // two-byte letter advances the column by one.
    if (text[i] == '\n') ++line, column = 1;
    else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}


// Another database file joined to the connection would be outside what the connection was
// opened for (a read-only connection attaches a writable file), and a query-only connection must
// stay so: refused on every connection of the driver's own and on the query-only databases.
int RefuseAttach(void*, int action, const char* name, const char* value, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_PRAGMA && value != nullptr && name != nullptr && sqlite3_stricmp(name, "query_only") == 0)
    return SQLITE_DENY;
  return SQLITE_OK;
}

}  // namespace

void RefuseAttachedDatabases(sqlite3* db) { sqlite3_set_authorizer(db, RefuseAttach, nullptr); }

TSQLiteQuery::TSQLiteQuery(TComponent* AOwner) : TQueryDataSet(AOwner) {}

TSQLiteQuery::~TSQLiteQuery() {
  Close();
  Release();  // what a failed re-run may have kept
}

void TSQLiteQuery::SetDatabaseName(const std::string& path) {
  if (Active()) Close();
  databaseName_ = path;
}

void TSQLiteQuery::SetReadOnly(bool value) {
  if (Active()) Close();
  readOnly_ = value;
}

void TSQLiteQuery::SetDatabase(TSQLiteDatabase* database) {
  if (Active()) Close();
  // This must come before database_ changes. Disconnect recognises a shared handle by comparing it
  // with the current database_, so after the change it would close a handle that still belongs to
  // the old one.
  Release();
  database_ = database;
}

std::string TSQLiteQuery::Where() const {
  return "sqlite:" + (database_ ? database_->Path() : databaseName_);
}

// Closes only a connection this query opened itself; the handle of database_ is borrowed. A null
// db is harmless, as sqlite3_close_v2 ignores it.
void TSQLiteQuery::Disconnect(sqlite3* db) const {
  if (!database_ || db != database_->Handle()) sqlite3_close_v2(db);
}

sqlite3* TSQLiteQuery::Connect(bool writable) const {
  if (database_) return database_->Handle();
  if (databaseName_.empty()) throw Exception(Where() + ": no database file given");
  const bool memory = databaseName_ == ":memory:";
  if (!writable && !memory && !std::filesystem::exists(databaseName_))
    throw Exception(Where() + ": database file not found");
  int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(databaseName_.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw Exception(Where() + ": cannot open the database: " + message);
  }
  sqlite3_busy_timeout(db, 5000);
  RefuseAttachedDatabases(db);
  // A file that is not a database is only noticed at the first read: make that happen here.
  char* error = nullptr;
  if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    sqlite3_close_v2(db);
    throw Exception(Where() + ": cannot open the database: " + message);
  }
  return db;
}

// On entry tail is the start of a statement, on return the first byte after it. It must point into
// SQL(), because the error place is worked out from that distance: a statement starting at byte 20
// with an error at its offset 7 is reported at byte 27 of the whole text. The result is null when
// only blanks or comments were found; otherwise the caller must finalize it.
sqlite3_stmt* TSQLiteQuery::Prepare(sqlite3* db, const char*& tail) const {
  sqlite3_stmt* stmt = nullptr;
  const char* start = tail;
  if (sqlite3_prepare_v2(db, start, -1, &stmt, &tail) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    const int offset = sqlite3_error_offset(db);
    throw Exception(Where() + ": SQL error: " + message +
                    PlaceInText(SQL(), offset < 0 ? -1 : static_cast<int>(start - SQL().c_str()) + offset));
  }
  return stmt;
}

void TSQLiteQuery::Bind(sqlite3_stmt* stmt) {
  PrepareParams();
  // SQLite numbers parameters from 1, and a :NAME used several times has a single number, so it is
  // bound once.
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    // A plain ? has no name and other prefixes are not looked up, so both end in the exception
    // below. Past that check name is never null.
    TParam* param = name && name[0] == ':' ? FindParam(name + 1) : nullptr;
    if (!param)
      throw Exception(Where() + ": parameter " + (name ? std::string(name) : "?" + std::to_string(i)) +
                      " has no value (use :NAME parameters)");
    int rc = SQLITE_OK;
    const TFieldValue& v = param->Value;
    switch (v.index()) {
      case 0: rc = sqlite3_bind_null(stmt, i); break;
      case 1: rc = sqlite3_bind_int(stmt, i, std::get<bool>(v) ? 1 : 0); break;
      case 2: rc = sqlite3_bind_int64(stmt, i, std::get<std::int64_t>(v)); break;
      case 3: rc = sqlite3_bind_double(stmt, i, std::get<double>(v)); break;
      default: {
        const std::string& s = std::get<std::string>(v);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as rows are stepped long after this call
        // and the parameter may have changed by then.
        rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
    if (rc != SQLITE_OK) throw Exception(Where() + ": cannot bind parameter " + name + ": " + sqlite3_errstr(rc));
  }
}

void TSQLiteQuery::OpenSource() {
  if (stmt_ && Requerying()) {
    // A detail running again: the same statement with the new parameter values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    Release();  // anything a failed re-run kept
    db_ = Connect(!readOnly_);
    const char* tail = SQL().c_str();
    stmt_ = Prepare(db_, tail);
    if (!stmt_) throw Exception(Where() + ": no SQL statement to run");
    // What follows may be blanks, comments and ";" only: SQLite reads it, so that a ";" inside a
    // literal or comment is not taken for the end of the statement.
    while (*tail) {
      const char* next = tail;
      while (*next && (std::isspace(static_cast<unsigned char>(*next)) || *next == ';')) ++next;
      sqlite3_stmt* more = nullptr;
      const char* after = next;
      const int rc = sqlite3_prepare_v2(db_, next, -1, &more, &after);
      sqlite3_finalize(more);
      if (rc != SQLITE_OK || more != nullptr)
        throw Exception(Where() + ": a query runs one statement; another follows" +
                        PlaceInText(SQL(), static_cast<int>(next - SQL().c_str())));
      if (after == tail) break;
      tail = after;
    }
    columns_ = sqlite3_column_count(stmt_);
    if (columns_ == 0) throw Exception(Where() + ": the statement returns no rows (use ExecSQL)");
  }
  Bind(stmt_);
  Prefetch(kSampleRows);
  CreateFields();
}

void TSQLiteQuery::CreateFields() {
  std::vector<std::string> names;
  for (int c = 0; c < columns_; ++c) {
    std::string name = sqlite3_column_name(stmt_, c);
    // Two result columns of the same name (a join) stay reachable by a suffix.
    std::string unique = name;
    // Three columns called id become id, id_1 and id_2: each candidate is compared with all the
    // names taken so far.
    for (int n = 1; std::any_of(names.begin(), names.end(),
                                [&](const std::string& x) { return AnsiSameText(x, unique); });)
      unique = name + "_" + std::to_string(n++);
    names.push_back(unique);
  }
  // What the cached sample says about each column: the first non-null storage class, and the
  // longest text.
  std::vector<int> storage(columns_, SQLITE_NULL);
  // Lengths are in bytes, not characters.
  std::vector<std::size_t> longest(columns_, 0);
  TRowStore::Row row;
  for (std::int64_t r = 0; r < Rows().RowCount(); ++r) {
    Rows().Locate(r, columns_, row);
    for (int c = 0; c < columns_; ++c) {
      TFieldValue v = row.Value(c);
      if (v.index() == 0) continue;
      // Blobs count as text here because FetchRow caches both alike. A column with only nulls in
      // the sample stays SQLITE_NULL and falls to the default case below.
      if (storage[c] == SQLITE_NULL)
        storage[c] = v.index() == 2 ? SQLITE_INTEGER : v.index() == 3 ? SQLITE_FLOAT : SQLITE_TEXT;
      if (const auto* s = std::get_if<std::string>(&v)) longest[c] = std::max(longest[c], s->size());
    }
  }
  for (int c = 0; c < columns_; ++c) {
    DeclaredType d = FromDeclaration(sqlite3_column_decltype(stmt_, c));
    if (d.type == ftUnknown) {
      const char* decl = sqlite3_column_decltype(stmt_, c);
      bool blob = decl && Has(std::string(decl), "BLOB");
      switch (storage[c]) {
        // SQLite integers can take 64 bits, hence the large type.
        case SQLITE_INTEGER: d.type = ftLargeint; break;
        case SQLITE_FLOAT: d.type = ftFloat; break;
        default: d.type = blob ? ftBlob : ftString;
      }
    }
    // A declared length keeps the column a string however long its values are; without one, the
    // sample decides.
    if ((d.type == ftString || d.type == ftWideString) && d.size == 0 && longest[c] > kMemoThreshold)
      d.type = ftMemo;
    TField& field = AddField(names[c], d.type, d.size);
    if (d.size > 0 && (d.type == ftString || d.type == ftWideString))
      field.SetDisplayWidth(std::min(d.size, kMaxDisplayWidth));
  }
  SizeStringFieldsFromRows(kMaxDisplayWidth);
}

// Adds exactly one cell per column, nulls included, because TRowStore finds a cell by walking over
// those before it. EndRow is not called here.
bool TSQLiteQuery::FetchRow(TRowStore& rows) {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) throw Exception(Where() + ": " + sqlite3_errmsg(db_));
  for (int c = 0; c < columns_; ++c) {
    switch (sqlite3_column_type(stmt_, c)) {
      case SQLITE_INTEGER: rows.AddInt(sqlite3_column_int64(stmt_, c)); break;
      case SQLITE_FLOAT: rows.AddFloat(sqlite3_column_double(stmt_, c)); break;
      case SQLITE_TEXT: {
        // The pointer holds only until the next step or conversion, and AddText copies the bytes
        // at once. The text is fetched before its length so that the length is that of the UTF-8
        // form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        rows.AddText({text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))});
        break;
      }
      case SQLITE_BLOB: {
        // An empty blob comes back as a null pointer with length 0 and is cached as empty text,
        // not as a null.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, c));
        rows.AddText({data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))});
        break;
      }
      default: rows.AddNull();
    }
  }
  return true;
}

void TSQLiteQuery::CloseSource() {
  if (Requerying()) return;  // kept for the next run
  Release();
}

// May be called repeatedly, as SQLite accepts null in both calls and the pointers are cleared. The
// statement goes before the connection it belongs to.
void TSQLiteQuery::Release() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  Disconnect(db_);
  db_ = nullptr;
  columns_ = 0;
}

// Works on the value as cached and changes it only when it is understood; text that cannot be read
// as a date or a boolean stays text.
void TSQLiteQuery::AdjustValue(const TField& field, TFieldValue& value) const {
  switch (field.DataType()) {
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      // Integers outside the Julian range are seconds since 1970: 86400 gives 25569 + 1 = 25570,
      // which is 2 January 1970.
      if (const auto* s = std::get_if<std::string>(&value)) {
        TDateTime d = 0;
        if (TryParseIsoDateTime(Trim(*s), d)) value = d;
      } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // A whole Julian day (noon) comes back as an integer from a column of numeric affinity;
        // Julian days of the years 1 to 9999 overlap only Unix times of early 1970.
        if (*i >= 1721426 && *i <= 5373484) value = static_cast<double>(*i) - 2415018.5;
        else value = 25569.0 + static_cast<double>(*i) / 86400.0;  // Unix time
      } else if (const auto* f = std::get_if<double>(&value)) {
        // A TDateTime counts days from 30 December 1899, Julian day 2415018.5. So 2451545.0
        // becomes 36526.5, noon on 1 January 2000. A fractional number is never taken as Unix
        // time.
        value = *f - 2415018.5;  // Julian day number
      }
      break;
    case ftBoolean:
      if (const auto* i = std::get_if<std::int64_t>(&value)) {
        value = *i != 0;
      } else if (const auto* f = std::get_if<double>(&value)) {
        value = *f != 0;
      } else if (const auto* s = std::get_if<std::string>(&value)) {
        std::string t = AnsiLowerCase(Trim(*s));
        if (t == "true" || t == "t" || t == "yes" || t == "y" || t == "1") value = true;
        else if (t == "false" || t == "f" || t == "no" || t == "n" || t == "0") value = false;
      }
      break;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
      // A column of numeric affinity stores 3.0 as the integer 3, so such a field would otherwise
      // mix two kinds of value.
      if (const auto* i = std::get_if<std::int64_t>(&value)) value = static_cast<double>(*i);
      break;
    default:
      break;
  }
}

int TSQLiteQuery::ExecSQL() {
  if (readOnly_) throw Exception(Where() + ": the database is open read-only; SetReadOnly(false) to write");
  sqlite3* db = Connect(true);
  // Declared before the loop, so each statement is finalized before the connection is given back,
  // also when an exception leaves the loop.
  ScopeGuard closeDb{[this, db] { Disconnect(db); }};
  const char* tail = SQL().c_str();
  int changes = 0;
  bool first = true;
  while (*tail) {
    // Each statement is prepared only after the previous one has run, so an INSERT can use a table
    // created just before it in the same text.
    sqlite3_stmt* stmt = Prepare(db, tail);
    ScopeGuard finalize{[stmt] { sqlite3_finalize(stmt); }};
    if (!stmt) break;  // only blanks or comments left
    if (first) Bind(stmt);
    first = false;
    int rc;
    // Rows are stepped through and discarded, since the statement takes full effect only when run
    // to its end.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw Exception(Where() + ": " + sqlite3_errmsg(db));
    changes += sqlite3_changes(db);
  }
  return changes;
}

void TSQLiteTable::SetTableName(const std::string& name) {
  tableName_ = name;
  SetSQL("SELECT * FROM " + QuoteSqlName(name));
}

}  // namespace kestrane
