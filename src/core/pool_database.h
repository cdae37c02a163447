// The data pool's database of a render (RenderOptions::db; --db of render and batch): it answers
// the data pool's SQL text through the component's OnNeedSQL. Queries run read-only (SQLite opened
// read-only, PostgreSQL in read-only transactions), so a query entry can never change the
// database; SQL that is not a query is a statement and runs, writable, only when allowed. Each
// entry is one statement: text holding a second one is refused before any of it runs. A failing
// entry is told to the warning handler and skipped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
class TDataSet;
class TQueryDataSet;
}  // namespace kestrane

namespace kestrane {

class PoolDatabase {
 public:
  using Warning = std::function<void(const std::string& message)>;
  // source is sqlite:FILE or postgresql:CONNECTION; raises Error (data) otherwise.
  PoolDatabase(const std::string& source, bool allowWrites, Warning warning);
  ~PoolDatabase();

  // OnNeedSQL: the dataset of a query, nil for a statement or a failure (told as a warning).
  // place: where the data pool stood, and entry: the entry's name, both named in the warning of a
  // failing entry.
  void Answer(const std::string& sql, TDataSet*& result, const std::string& place = "",
              const std::string& entry = "");
  // Prepares SQL text without running it: true with its result's columns (name, and whether a
  // total of it is computed), false with the database's message (also when the database cannot
  // be reached).
  struct Column {
    std::string name;
    bool numeric = false;
  };
  bool Prepare(const std::string& sql, std::vector<Column>& columns, std::string& error) const;
  // Forgets the datasets handed out, once the report that used them is saved.
  void EndReport() { results_.clear(); }

 private:
  // The message refusing SQL that holds more than one statement; empty when it holds one.
  std::string SecondStatement(const std::string& sql) const;
  bool PreparePostgres(const std::string& sql, std::vector<Column>& columns, std::string& error) const;
  std::unique_ptr<TQueryDataSet> NewQuery(const std::string& sql, bool writable) const;

  bool allowWrites_;
  Warning warning_;
  bool postgres_ = false;
  std::string location_;
  std::vector<std::unique_ptr<TQueryDataSet>> results_;  // the report's, until it is saved
};

}  // namespace kestrane
