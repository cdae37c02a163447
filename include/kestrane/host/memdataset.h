// TMemDataSet: a dataset that keeps its records in memory. Field definitions and records are
// given in code, so that a program (or a test) can hand the report any kind of data, blobs,
// memos, pictures and wide strings included:
//
//   TMemDataSet ds;
//   ds.AddFieldDef("NAME", ftString, 40);
//   ds.AddFieldDef("BORN", ftDate);
//   ds.Open();
//   ds.AppendRecord({"Ada", EncodeDate(1815, 12, 10)});
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "kestrane/host/db.h"

namespace kestrane {

class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(TComponent* AOwner = nullptr);
  ~TMemDataSet() override;

  // Field definitions survive Close and Open; they can be changed only while the dataset is
  // closed (records of a different shape are dropped then).
  void AddFieldDef(const std::string& fieldName, TFieldType dataType, int size = 0);
  void ClearFieldDefs();
  int FieldDefCount() const { return static_cast<int>(defs_.size()); }

  // Adds a record with values in field order (missing trailing values are null) and, when the
  // dataset is open, makes it the current record. Records given while closed wait for Open.
  // Integers given for float, currency and date fields are taken as numbers of that kind.
  void AppendRecord(std::initializer_list<TFieldValue> values);
  void AppendRecord(std::vector<TFieldValue> values);
  // Changes one value of the current record.
  void SetFieldValue(const std::string& fieldName, TFieldValue value);
  // Removes every record (the field definitions stay).
  void EmptyDataSet();

  std::string ClassName() const override { return "TMemDataSet"; }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalGetRecord(std::int64_t index) override;
  const TFieldValue& InternalGetValue(int fieldIndex) const override;
  std::int64_t InternalRecordCount() const override;
  std::int64_t InternalCountAll() override;

 private:
  struct FieldDef {
    std::string name;
    TFieldType type;
    int size;
  };
  std::vector<FieldDef> defs_;
  std::vector<std::vector<TFieldValue>> records_;
  std::int64_t position_ = -1;

  TFieldValue Coerce(const FieldDef& def, TFieldValue value) const;
};

}  // namespace kestrane
