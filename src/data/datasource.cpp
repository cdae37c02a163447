// The data source factory: splits KIND:LOCATION[#QUERY] and hands the parts to the driver. A
// QUERY that is a bare name (optionally schema-qualified) is taken as a table name.
#include "kestrane/data/datasource.h"

#include <cctype>

#include "kestrane/data/dbf.h"
#include "kestrane/data/postgres.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

// Accepts letters, digits, '_', '.' and non-ASCII bytes, with no digit in front. "public.orders"
// passes; "SELECT 1" fails on its space and is therefore run as SQL.
bool IsTableName(const std::string& query) {
  if (query.empty()) return false;
  for (char c : query)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
          static_cast<unsigned char>(c) >= 0x80))
      return false;
  return !std::isdigit(static_cast<unsigned char>(query[0]));
}

// Quotes each dotted part on its own, so public.orders becomes "public"."orders" and not one name
// containing a dot. Quotes inside a part are not doubled: the caller must have passed the name
// through IsTableName, which admits none.
std::string QuoteTableName(const std::string& name) {
  std::string quoted, part;
  auto flush = [&] {
    quoted += (quoted.empty() ? "\"" : ".\"") + part + "\"";
    part.clear();
  };
  for (char c : name) {
    if (c == '.') flush();
    else part += c;
  }
  // The last part has no dot after it to trigger the flush.
  flush();
  return quoted;
}

std::string SelectFrom(const std::string& query) {
  return IsTableName(query) ? "SELECT * FROM " + QuoteTableName(query) : query;
}

}  // namespace

// Returns the dataset configured but still closed; OpenDataSource is the variant that also opens
// it.
std::unique_ptr<TDataSet> CreateDataSource(const std::string& source, const DataSourceOptions& options) {
  // Only the first colon separates the kind, so later ones stay in the location.
  const std::size_t colon = source.find(':');
  if (colon == std::string::npos || colon == 0)
    throw Exception("Data source '" + source + "': expected KIND:LOCATION[#QUERY]");
  const std::string kind = AnsiLowerCase(source.substr(0, colon));
  std::string location = source.substr(colon + 1);
  std::string query;
  bool hasQuery = false;
  // The first '#' ends the location: "sqlite:a.db#orders" gives the location "a.db" and the query
  // "orders". A location can therefore not contain '#'.
  if (const std::size_t hash = location.find('#'); hash != std::string::npos) {
    query = Trim(location.substr(hash + 1));
    location.erase(hash);
    // Kept apart from the query text so that "csv:a.csv#", whose query is empty, is still refused
    // by noQuery.
    hasQuery = true;
  }
  if (location.empty()) throw Exception("Data source '" + source + "': the location is empty");
  auto needsQuery = [&] {
    if (query.empty())
      throw Exception("Data source '" + source + "': add #QUERY (SQL text or a table name)");
  };
  auto noQuery = [&] {
    if (hasQuery) throw Exception("Data source '" + source + "': a " + kind + " file takes no #QUERY");
  };

  std::unique_ptr<TDataSet> dataSet;
  if (kind == "sqlite") {
    needsQuery();
    auto q = std::make_unique<TSQLiteQuery>();
    q->SetDatabaseName(location);
    q->SetSQL(SelectFrom(query));
    dataSet = std::move(q);
  } else if (kind == "postgresql" || kind == "postgres") {
    needsQuery();
    auto q = std::make_unique<TPgQuery>();
    q->SetConnectionString(location);
    q->SetSQL(SelectFrom(query));
    dataSet = std::move(q);
  } else if (kind == "dbf") {
    noQuery();
    auto t = std::make_unique<TDbfTable>();
    t->SetFileName(location);
    dataSet = std::move(t);
  } else if (kind == "csv") {
    noQuery();
    auto t = std::make_unique<TCsvDataSet>();
    t->SetFileName(location);
    t->SetMaxLine(options.maxLine);
    dataSet = std::move(t);
  } else if (kind == "json") {
    noQuery();
    auto t = std::make_unique<TJsonDataSet>();
    t->SetFileName(location);
    dataSet = std::move(t);
  } else {
    throw Exception("Data source '" + source + "': unknown kind '" + kind +
                    "' (sqlite, dbf, csv, json or postgresql)");
  }
  return dataSet;
}

// Splits the source as CreateDataSource does, but answers with an empty string where there is no
// file to name: a malformed source, an unknown kind or a PostgreSQL connection.
std::string DataSourceFile(const std::string& source) {
  const std::size_t colon = source.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  const std::string kind = AnsiLowerCase(source.substr(0, colon));
  if (kind != "sqlite" && kind != "dbf" && kind != "csv" && kind != "json") return "";
  std::string location = source.substr(colon + 1);
  if (const std::size_t hash = location.find('#'); hash != std::string::npos) location.erase(hash);
  return location;
}

std::unique_ptr<TDataSet> OpenDataSource(const std::string& source, const DataSourceOptions& options) {
  // The unique_ptr owns the dataset before Open runs, so a failed open frees it.
  std::unique_ptr<TDataSet> dataSet = CreateDataSource(source, options);
  dataSet->Open();
  return dataSet;
}

}  // namespace kestrane
