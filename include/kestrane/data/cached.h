// The common ground of the drivers. TCachedDataSet reads rows from its source on demand (a
// driver supplies OpenSource / FetchRow / CloseSource) into a TRowStore, so that cursor moves
// in both directions and bookmarks are index lookups and the source is read once, forward.
// TQueryDataSet adds named parameters and the master link of a detail query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrane/data/rowstore.h"
#include "kestrane/host/db.h"

namespace kestrane {

class TCachedDataSet : public TDataSet {
 public:
  explicit TCachedDataSet(TComponent* AOwner = nullptr);

 protected:
  // Opens the source and creates the fields. Rows may already be read here (into Rows()).
  virtual void OpenSource() = 0;
  // Adds the next row to `rows` (one cell per field) and returns true, or false at the end.
  virtual bool FetchRow(TRowStore& rows) = 0;
  virtual void CloseSource() = 0;
  // Turns a stored cell into the field's value (a driver whose cells need its field types to be
  // read, such as dates kept as text, overrides it). The default leaves it unchanged.
  virtual void AdjustValue(const TField& field, TFieldValue& value) const;

  TRowStore& Rows() { return rows_; }
  // Reads ahead until `count` rows are cached or the source ends; returns the cached count.
  std::int64_t Prefetch(std::int64_t count);
  bool SourceExhausted() const { return exhausted_; }
  // Marks the source as fully read (a driver that loads everything in OpenSource).
  void SetSourceExhausted() { exhausted_ = true; }
  // Sets DisplayWidth of string fields without a declared size from the widest cached value.
  void SizeStringFieldsFromRows(int limit);

  void InternalOpen() final;
  void InternalClose() final;
  bool InternalGetRecord(std::int64_t index) final;
  const TFieldValue& InternalGetValue(int fieldIndex) const final;
  std::int64_t InternalRecordCount() const final;
  std::int64_t InternalCountAll() final;

 private:
  TRowStore rows_;
  bool exhausted_ = false;
  std::int64_t position_ = -1;
  TRowStore::Row row_;
  mutable std::vector<TFieldValue> values_;
  mutable std::vector<bool> decoded_;
};

// A named parameter of a query (":NAME" in the SQL text).
struct TParam {
  std::string Name;
  TFieldValue Value;
  bool Bound = false;  // a value was given (null included)
};

class TQueryDataSet : public TCachedDataSet {
 public:
  explicit TQueryDataSet(TComponent* AOwner = nullptr);
  ~TQueryDataSet() override;

  // The SQL text; its ":NAME" parameters (outside quotes and comments) become Params().
  const std::string& SQL() const { return sql_; }
  void SetSQL(const std::string& sql);
  const std::vector<TParam>& Params() const { return params_; }
  TParam* FindParam(const std::string& name);
  // Gives a parameter its value; raises for a name the SQL text does not use.
  void SetParam(const std::string& name, TFieldValue value);

  // Makes this a detail of `master`: before each run, every parameter named like a field of the
  // master takes that field's value in the master's current record, and the query runs again
  // whenever the master moves to a record with other values (a closed master changes nothing).
  // nullptr ends the link.
  void SetMasterSource(TDataSet* master);
  TDataSet* MasterSource() const { return masterLink_.DataSet(); }

 protected:
  // Takes the master's current values (when linked), then raises for a parameter left without
  // a value (a detail binds NULL there while its master is closed). Drivers call it before they
  // bind the parameters.
  void PrepareParams();
  // Runs the query again with new parameter values: Close and Open, during which Requerying()
  // is true so that a driver may keep its connection and prepared statement for the new run.
  void Requery();
  bool Requerying() const { return requerying_; }

 private:
  std::string sql_;
  std::vector<TParam> params_;
  TDataLink masterLink_;
  bool requerying_ = false;

  bool TakeMasterValues();  // true when a parameter changed
  void MasterChanged();
};

// The ":NAME" parameters of an SQL text in order of appearance, skipping quoted text, quoted
// names, comments and "::" casts. `positions` (optional) receives the offset of each colon.
std::vector<std::string> ScanSqlParams(const std::string& sql,
                                       std::vector<std::size_t>* positions = nullptr);

}  // namespace kestrane
