// The in-memory dataset: records as rows of values in a vector, addressed by index, so that
// every cursor move and bookmark is a plain index change.
#include "kestrane/host/memdataset.h"

#include "kestrane/host/exception.h"

namespace kestrane {

// Field definitions are gathered in defs_ while the dataset is closed, and InternalOpen turns them
// into fields. Each row in records_ holds one value per definition, in the same order. Rows may be
// appended whether the dataset is open or closed, and InternalClose leaves them in place. Reading
// goes through position_, which InternalGetRecord sets and InternalGetValue uses.
TMemDataSet::TMemDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

// Closes here because virtual calls made from the base destructor would no longer reach this
// class.
TMemDataSet::~TMemDataSet() { Close(); }

void TMemDataSet::AddFieldDef(const std::string& fieldName, TFieldType dataType, int size) {
  if (Active()) throw Exception(Who() + ": Cannot change the fields of an open dataset");
  for (const auto& def : defs_)
    if (def.name == fieldName) throw Exception(Who() + ": Duplicate field name '" + fieldName + "'");
  defs_.push_back({fieldName, dataType, size});
  // Existing rows were sized for the old definitions, so they cannot stay.
  records_.clear();
}

void TMemDataSet::ClearFieldDefs() {
  if (Active()) throw Exception(Who() + ": Cannot change the fields of an open dataset");
  defs_.clear();
  records_.clear();
}

// Converts integers only: 3 becomes 3.0 for ftFloat and true for ftBoolean. Other values pass
// through as they are.
TFieldValue TMemDataSet::Coerce(const FieldDef& def, TFieldValue value) const {
  const auto* i = std::get_if<std::int64_t>(&value);
  if (!i) return value;
  switch (def.type) {
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftDate: case ftTime:
    case ftDateTime: case ftTimeStamp:
      return static_cast<double>(*i);
    case ftBoolean:
      return *i != 0;
    default:
      return value;
  }
}

void TMemDataSet::AppendRecord(std::initializer_list<TFieldValue> values) {
  AppendRecord(std::vector<TFieldValue>(values));
}

void TMemDataSet::AppendRecord(std::vector<TFieldValue> values) {
  if (values.size() > defs_.size())
    throw Exception(Who() + ": " + std::to_string(values.size()) + " values for " +
                    std::to_string(defs_.size()) + " fields");
  // Fields left out at the end get a default-constructed value, so every row is full length.
  values.resize(defs_.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = Coerce(defs_[i], std::move(values[i]));
  records_.push_back(std::move(values));
  // The bookmark is the row index, so the fourth row is reached with 3.
  if (Active()) GotoBookmark(static_cast<TBookmark>(records_.size() - 1));
}

void TMemDataSet::SetFieldValue(const std::string& fieldName, TFieldValue value) {
  TField* field = FieldByName(fieldName);
  const std::int64_t current = CurrentIndex();
  if (current < 0) throw Exception(Who() + ": No current record");
  records_[current][field->Index()] = Coerce(defs_[field->Index()], std::move(value));
}

void TMemDataSet::EmptyDataSet() {
  records_.clear();
  if (Active()) First();
}

void TMemDataSet::InternalOpen() {
  for (const auto& def : defs_) AddField(def.name, def.type, def.size);
  position_ = -1;
}

void TMemDataSet::InternalClose() { position_ = -1; }

bool TMemDataSet::InternalGetRecord(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(records_.size())) return false;
  position_ = index;
  return true;
}

// Needs a successful InternalGetRecord first: position_ is -1 after opening and is not tested
// here.
const TFieldValue& TMemDataSet::InternalGetValue(int fieldIndex) const {
  return records_[position_][fieldIndex];
}

std::int64_t TMemDataSet::InternalRecordCount() const {
  return static_cast<std::int64_t>(records_.size());
}

std::int64_t TMemDataSet::InternalCountAll() { return InternalRecordCount(); }

}  // namespace kestrane
