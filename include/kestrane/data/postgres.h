// PostgreSQL through libpq: a query dataset with ":NAME" parameters. Field types follow the
// result's column type OIDs; bytea columns are blobs. The connection string is libpq's
// ("host=... port=... dbname=... user=..." or a postgresql:// URI).
#pragma once

#include <string>

#include "kestrane/data/cached.h"

struct pg_conn;
struct pg_result;

namespace kestrane {

class TPgQuery : public TQueryDataSet {
 public:
  explicit TPgQuery(TComponent* AOwner = nullptr);
  ~TPgQuery() override;

  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(const std::string& value);

  // A read-only query runs one statement (text holding a second one is refused before it is
  // sent) through the extended protocol, inside a transaction begun READ ONLY and rolled back.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  // Runs SQL that returns no rows on a connection of its own; returns the rows changed.
  int ExecSQL();

  std::string ClassName() const override { return "TPgQuery"; }

 protected:
  void OpenSource() override;
  bool FetchRow(TRowStore& rows) override;
  void CloseSource() override;

 private:
  std::string connectionString_;
  bool readOnly_ = false;
  pg_conn* conn_ = nullptr;
  pg_result* result_ = nullptr;
  int row_ = 0;
  int rowCount_ = 0;
  std::vector<unsigned> oids_;

  std::string Where() const;
  pg_conn* Connect() const;
  pg_result* Run(pg_conn* conn);
};

}  // namespace kestrane
