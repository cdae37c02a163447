// The data pool's database of the document commands (see pool_database.h).
#include "core/pool_database.h"
#include "core/report_setup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "data/libpq.h"
#include "data/sql_text.h"
#include "kestrane/data/postgres.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/kestrane.h"
#include "util/ascii.h"
#include "util/scope_guard.h"

#include <sqlite3.h>

namespace kestrane {
namespace {

// A query by its first word; whatever else is a statement.
bool IsQuery(const std::string& sql) {
  // The word ends at the first character that is not a letter, so "(SELECT 1) UNION ..." gives
  // "select" and "VALUES(1)" gives "values". Text with no letter there gives an empty word and
  // counts as a statement. "with" counts as a query even when it leads into a write; the read-only
  // connection is what stops such a write.
  std::size_t start = 0;
  // Leading blanks and parentheses, as in "(SELECT ...) UNION ...".
  while (start < sql.size() && (std::isspace(static_cast<unsigned char>(sql[start])) || sql[start] == '('))
    ++start;
  std::size_t end = start;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  const std::string word = AsciiLower(sql.substr(start, end - start));
  return word == "select" || word == "with" || word == "values" || word == "table";
}

// The connection with every transaction read-only, in keyword or URI form.
std::string ReadOnlyConnection(const std::string& connection) {
  if (connection.rfind("postgres://", 0) == 0 || connection.rfind("postgresql://", 0) == 0)
    return connection + (connection.find('?') == std::string::npos ? "?" : "&") +
           "options=-c%20default_transaction_read_only%3Don";
  return connection + " options='-c default_transaction_read_only=on'";
}

}  // namespace

PoolDatabase::PoolDatabase(const std::string& source, bool allowWrites, Warning warning)
    : allowWrites_(allowWrites), warning_(std::move(warning)) {
  const std::size_t colon = source.find(':');
  const std::string kind = AsciiLower(source.substr(0, colon == std::string::npos ? 0 : colon));
  location_ = colon == std::string::npos ? std::string() : source.substr(colon + 1);
  if ((kind != "sqlite" && kind != "postgresql") || location_.empty())
    throw Error(Error::Kind::Data, "--db", "expected sqlite:FILE or postgresql:CONNECTION, got: " + source);
  postgres_ = kind == "postgresql";
  // Only a SQLite file is looked for here; a PostgreSQL server is first contacted by a query or by
  // Prepare.
  if (!postgres_ && !std::filesystem::is_regular_file(location_))
    throw Error(Error::Kind::Data, "--db", "no database file " + location_);
}

PoolDatabase::~PoolDatabase() = default;

std::string PoolDatabase::SecondStatement(const std::string& sql) const {
  // The dialect has to match the database, because the two quote text differently and a semicolon
  // inside a literal ends nothing.
  const std::size_t at = SecondStatementAt(sql, postgres_ ? SqlDialect::PostgreSQL : SqlDialect::SQLite);
  if (at == std::string::npos) return "";
  return "an entry runs one statement; another follows: " + OneLine(sql.substr(at));
}

void PoolDatabase::Answer(const std::string& sql, TDataSet*& result, const std::string& place,
                          const std::string& entry) {
  result = nullptr;
  try {
    // Refused whole, before anything of it runs.
    if (const std::string second = SecondStatement(sql); !second.empty()) throw Exception(second);
    if (IsQuery(sql)) {
      // Opened before it is kept: a query that fails to open is destroyed on the way to the
      // handler. One that opens belongs to results_, and the caller's bare pointer holds until
      // EndReport or the end of this object.
      auto query = NewQuery(sql, false);
      query->Open();
      result = query.get();
      results_.push_back(std::move(query));
    } else if (!allowWrites_) {
      if (warning_)
        warning_("statement not run (it may change the database; allow that with --db-write): " + OneLine(sql));
    } else if (postgres_) {
      // The cast relies on NewQuery choosing the class by the same postgres_ flag. The query lives
      // only for this line, and the result stays null.
      static_cast<TPgQuery&>(*NewQuery(sql, true)).ExecSQL();
    } else {
      static_cast<TSQLiteQuery&>(*NewQuery(sql, true)).ExecSQL();
    }
  } catch (const Exception& error) {
    // With place P and entry Total the warning reads "data pool entry failed (pool query at P):
    // Total: SQL: message"; an empty place or a blank entry drops its part.
    if (warning_)
      warning_("data pool entry failed" + (place.empty() ? "" : " (pool query at " + place + ")") + ": " +
               (Trim(entry).empty() ? "" : Trim(entry) + ": ") + OneLine(sql) + ": " + OneLine(error.Message()));
    result = nullptr;
  }
}

// The server prepares the statement (an unnamed one, on a read-only connection of its own) and
// describes its result: nothing runs.
bool PoolDatabase::PreparePostgres(const std::string& sql, std::vector<Column>& columns,
                                   std::string& error) const {
  try {
    const LibPq& pq = LibPq::Get();
    PGconn* connection = pq.PQconnectdb(ReadOnlyConnection(location_).c_str());
    // libpq wants PQfinish even after a failed connection, so the guard stands before the status
    // check.
    const ScopeGuard finish([&] { pq.PQfinish(connection); });
    if (pq.PQstatus(connection) != CONNECTION_OK) {
      error = OneLine(pq.PQerrorMessage(connection));
      return false;
    }
    // Preparing and describing both report success as PGRES_COMMAND_OK. A null result counts as
    // failed, and the message then comes from the connection.
    auto failed = [&](PGresult* result) {
      if (pq.PQresultStatus(result) == PGRES_COMMAND_OK) return false;
      const char* message = pq.PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
      error = OneLine(message != nullptr ? message : pq.PQerrorMessage(connection));
      return true;
    };
    if (error = SecondStatement(sql); !error.empty()) return false;
    // Literals are read as every query reads them.
    PGresult* set = pq.PQexec(connection, "SET standard_conforming_strings TO on");
    pq.PQclear(set);
    PGresult* prepared = pq.PQprepare(connection, "", sql.c_str(), 0, nullptr);
    const ScopeGuard clearPrepared([&] { pq.PQclear(prepared); });
    if (failed(prepared)) return false;
    PGresult* described = pq.PQdescribePrepared(connection, "");
    const ScopeGuard clearDescribed([&] { pq.PQclear(described); });
    if (failed(described)) return false;
    // A statement that returns no rows has no fields, so it succeeds with an empty column list.
    for (int i = 0; i < pq.PQnfields(described); ++i) {
      // int2, int4, int8, oid, float4, float8, money, numeric
      const Oid type = pq.PQftype(described, i);
      const bool numeric = type == 20 || type == 21 || type == 23 || type == 26 || type == 700 || type == 701 ||
                           type == 790 || type == 1700;
      columns.push_back(Column{pq.PQfname(described, i), numeric});
    }
    return true;
  } catch (const Exception& e) {
    error = OneLine(e.Message());
    return false;
  }
}

bool PoolDatabase::Prepare(const std::string& sql, std::vector<Column>& columns,
                           std::string& error) const {
  columns.clear();
  if (postgres_) return PreparePostgres(sql, columns, error);
  sqlite3* db = nullptr;
  // SQLite usually hands back a handle even when opening fails, and it must be closed too; closing
  // null does nothing.
  const ScopeGuard closeDb([&] { sqlite3_close(db); });
  if (sqlite3_open_v2(location_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "cannot open " + location_;
    return false;
  }
  RefuseAttachedDatabases(db);
  if (error = SecondStatement(sql); !error.empty()) return false;
  sqlite3_stmt* statement = nullptr;
  // Declared after closeDb, so it runs first: sqlite3_close refuses a connection that still has an
  // unfinalized statement.
  const ScopeGuard finalize([&] { sqlite3_finalize(statement); });
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  if (statement == nullptr) return true;  // no SQL at all
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    const char* type = sqlite3_column_decltype(statement, i);
    // Matched by fragments of the declared type: "BIGINT" holds "int" and "DECIMAL(10,2)" holds
    // "dec", so both are numeric, while "VARCHAR(20)" is not.
    const std::string t = AsciiLower(type ? type : "");
    // Expressions have no declared type: their values decide, so they count as numbers.
    const bool numeric = t.empty() || t.find("int") != std::string::npos ||
                         t.find("real") != std::string::npos || t.find("floa") != std::string::npos ||
                         t.find("doub") != std::string::npos || t.find("num") != std::string::npos ||
                         t.find("dec") != std::string::npos;
    columns.push_back(Column{sqlite3_column_name(statement, i), numeric});
  }
  return true;
}

std::unique_ptr<TQueryDataSet> PoolDatabase::NewQuery(const std::string& sql, bool writable) const {
  if (postgres_) {
    auto query = std::make_unique<TPgQuery>();
    // Every transaction of a query's connection is read-only, whatever its SQL says.
    query->SetConnectionString(writable ? location_ : ReadOnlyConnection(location_));
    query->SetReadOnly(!writable);
    query->SetSQL(sql);
    return query;
  }
  auto query = std::make_unique<TSQLiteQuery>();
  // The query is returned unopened; the caller decides between Open and ExecSQL.
  query->SetDatabaseName(location_);
  query->SetReadOnly(!writable);
  query->SetSQL(sql);
  return query;
}

}  // namespace kestrane
