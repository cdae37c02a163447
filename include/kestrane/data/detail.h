// A detail view of a dataset that cannot run again with new parameters (records given in memory,
// CSV, JSON, dBase): it shows the records of its source whose fields named like fields of the
// master hold the master's values in its current record (a natural join on the shared names, the
// names compared without regard to letter case, values by their text; a null matches nothing), and
// chooses them again whenever the master moves. With no shared name every record belongs to every
// master record. A query becomes a detail through its parameters instead (TQueryDataSet).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrane/host/db.h"

namespace kestrane {

class TDetailDataSet : public TDataSet {
 public:
  // Shows `source` (not owned; it outlives the view and is opened with it).
  explicit TDetailDataSet(TDataSet& source, TComponent* AOwner = nullptr);
  ~TDetailDataSet() override;

  // Follows `master` (not owned); nullptr ends the link and shows every record.
  void SetMasterSource(TDataSet* master);
  // Joins on these fields instead of the shared names: pairs of a field of the source and the
  // master's field whose value it must hold. A field either lacks is an error at open.
  void SetJoin(std::vector<std::pair<std::string, std::string>> fields);
  // The master's fields the join uses (once open): the named ones, or the names shared.
  const std::vector<std::string>& JoinFields() const { return masterNames_; }
  // Whether some record of the master has records here: walks the master (left at its first
  // record). True when nothing is joined on (every record belongs to every master record).
  bool AnyMasterMatches();
  TDataSet* MasterSource() const { return masterLink_.DataSet(); }
  std::string ClassName() const override { return "TDetailDataSet"; }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalGetRecord(std::int64_t index) override;
  const TFieldValue& InternalGetValue(int fieldIndex) const override;
  std::int64_t InternalRecordCount() const override;
  std::int64_t InternalCountAll() override;

 private:
  TDataSet& source_;
  TDataLink masterLink_;
  // The source's records by the text of their shared fields, read once; the master they were
  // keyed for (its field names decide which fields are shared).
  std::vector<std::string> shared_;       // the source's fields joined on
  std::vector<std::string> masterNames_;  // the master's, in the same order
  std::vector<std::pair<std::string, std::string>> join_;  // named, or empty for the shared names
  std::unordered_map<std::string, std::vector<TBookmark>> byKey_;
  bool indexed_ = false;
  const std::vector<TBookmark>* shown_ = nullptr;  // the current master record's records
  std::vector<TBookmark> all_;                     // every record, with no master or no shared name
  std::string shownKey_;
  bool keyValid_ = false;

  void Index();
  // The key of the master's current record; false when it has none (closed, no record, a null).
  bool MasterKey(std::string& key) const;
  void MasterChanged();
};

// The records of a nested array that belong to the current record of their holder: `rows` holds
// every holder's records in order, the holder's record r owning rows [first[r], first[r + 1]).
// `holderRows` is the dataset whose current record index is the holder's row (the holder's own
// records, moved by whatever view the template walks); `master` is that view, followed as a
// detail follows its master. No holder record (an empty master), no rows.
class TNestedDataSet : public TDataSet {
 public:
  TNestedDataSet(TDataSet& rows, std::vector<std::size_t> first, TDataSet& holderRows, TComponent* AOwner = nullptr);
  ~TNestedDataSet() override;

  void SetMasterSource(TDataSet* master);
  std::string ClassName() const override { return "TNestedDataSet"; }

 protected:
  void InternalOpen() override;
  void InternalClose() override {}
  bool InternalGetRecord(std::int64_t index) override;
  const TFieldValue& InternalGetValue(int fieldIndex) const override;
  std::int64_t InternalRecordCount() const override { return static_cast<std::int64_t>(end_ - begin_); }
  std::int64_t InternalCountAll() override { return InternalRecordCount(); }

 private:
  TDataSet& rows_;
  std::vector<std::size_t> first_;
  TDataSet& holderRows_;
  TDataLink masterLink_;
  std::size_t begin_ = 0, end_ = 0;
  std::unordered_map<std::size_t, TBookmark> left_;  // by a holder's first row: where its records were left

  // The rows of the holder's current record.
  void Choose();
  void MasterChanged();
};

}  // namespace kestrane
