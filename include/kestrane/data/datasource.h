// Data sources named by one string, for the command line: KIND:LOCATION[#QUERY], where KIND is
// sqlite, dbf, csv, json or postgresql. LOCATION is a file, or a libpq connection string for
// postgresql; QUERY (sqlite and postgresql) is SQL text or a table name. Examples:
//   sqlite:shop.db#SELECT * FROM orders WHERE total > 100
//   sqlite:shop.db#customers
//   dbf:data/test.dbf        csv:people.csv        json:people.json
//   postgresql:host=localhost dbname=shop#SELECT * FROM orders
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "kestrane/data/textfile.h"
#include "kestrane/host/db.h"

namespace kestrane {

// Settings of the sources that a program opens, as its command line may give them.
struct DataSourceOptions {
  std::size_t maxLine = TCsvDataSet::kDefaultMaxLine;  // the longest line of a CSV file
};

// Creates the dataset the string names, not yet opened (so that a query can be linked to its
// master first); raises with the source named when the string is malformed.
std::unique_ptr<TDataSet> CreateDataSource(const std::string& source, const DataSourceOptions& options = {});
// Creates the dataset the string names and opens it; raises with the source named when the
// string is malformed or the source cannot be opened.
std::unique_ptr<TDataSet> OpenDataSource(const std::string& source, const DataSourceOptions& options = {});
// The file the string names (its LOCATION for sqlite, dbf, csv and json), or "" for a database
// server or a malformed string. Never raises.
std::string DataSourceFile(const std::string& source);

}  // namespace kestrane
