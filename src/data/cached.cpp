// The cursor of every driver over its row cache, and the parameters and master link of query
// datasets. A detail re-runs only when one of its parameters changes, so a master walk over
// records with the same key costs nothing.
#include "kestrane/data/cached.h"

#include <algorithm>
#include <cctype>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/scope_guard.h"

namespace kestrane {

// ---------------------------------------------------------------------------------------------
// TCachedDataSet

TCachedDataSet::TCachedDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

void TCachedDataSet::AdjustValue(const TField&, TFieldValue&) const {}

// The cache and cursor are reset before OpenSource because a driver may fill the row cache there,
// as TDbfTable does. The per-field buffers are sized after it, since FieldCount is only settled
// once the source has added its fields.
void TCachedDataSet::InternalOpen() {
  rows_.Clear();
  exhausted_ = false;
  position_ = -1;
  OpenSource();
  values_.assign(FieldCount(), TFieldValue{});
  decoded_.assign(FieldCount(), false);
}

void TCachedDataSet::InternalClose() {
  CloseSource();
  rows_.Clear();
  exhausted_ = false;
  position_ = -1;
  values_.clear();
  decoded_.clear();
}

// Fetches until the cache holds `count` rows or the source ends, and returns the rows now held,
// which may be fewer. Prefetch(5) on a source of 3 rows returns 3 and sets exhausted_, so later
// calls no longer reach FetchRow.
std::int64_t TCachedDataSet::Prefetch(std::int64_t count) {
  while (!exhausted_ && rows_.RowCount() < count) {
    if (!FetchRow(rows_)) {
      rows_.DiscardRow();
      exhausted_ = true;
      break;
    }
    rows_.EndRow();
  }
  return rows_.RowCount();
}

bool TCachedDataSet::InternalGetRecord(std::int64_t index) {
  if (index < 0) return false;
  // Row `index` needs index + 1 cached rows: for index 4, a Prefetch(5) that returns 4 means the
  // record does not exist, and the cursor stays where it was.
  if (index >= rows_.RowCount() && Prefetch(index + 1) <= index) return false;
  if (index != position_) {
    position_ = index;
    rows_.Locate(index, FieldCount(), row_);
    // The flags are dropped rather than the values: each field is decoded again on its first read
    // in the new record.
    std::fill(decoded_.begin(), decoded_.end(), false);
  }
  return true;
}

// Decodes a field on its first read and keeps it until the cursor moves. The returned reference
// points into values_, so a caller that needs the value after moving to another record must copy
// it.
const TFieldValue& TCachedDataSet::InternalGetValue(int fieldIndex) const {
  if (!decoded_[fieldIndex]) {
    values_[fieldIndex] = row_.Value(fieldIndex);
    // A null skips AdjustValue, so overrides see only cells that hold something.
    if (!std::holds_alternative<std::monostate>(values_[fieldIndex]))
      AdjustValue(*Fields(fieldIndex), values_[fieldIndex]);
    decoded_[fieldIndex] = true;
  }
  return values_[fieldIndex];
}

// The count is unknown, -1, until a fetch has met the end of the source; InternalCountAll forces
// that by caching the remaining rows.
std::int64_t TCachedDataSet::InternalRecordCount() const {
  return exhausted_ ? rows_.RowCount() : -1;
}

std::int64_t TCachedDataSet::InternalCountAll() {
  return Prefetch(INT64_MAX);
}

// Measures only rows already in the cache, so the caller has to prefetch its sample first. Fields
// with a declared size keep their width; the others get the longest sampled text, at least 1 and
// at most `limit`.
void TCachedDataSet::SizeStringFieldsFromRows(int limit) {
  TRowStore::Row row;
  std::vector<int> widths(FieldCount(), 0);
  for (std::int64_t r = 0; r < rows_.RowCount(); ++r) {
    rows_.Locate(r, FieldCount(), row);
    for (int f = 0; f < FieldCount(); ++f) {
      TFieldType t = Fields(f)->DataType();
      if (t != ftString && t != ftWideString && t != ftFixedChar) continue;
      TFieldValue v = row.Value(f);
      if (const auto* s = std::get_if<std::string>(&v)) {
        // Characters, not bytes: count the bytes that start a UTF-8 sequence.
        int n = static_cast<int>(std::count_if(s->begin(), s->end(), [](char c) {
          // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, and A9 & C0
          // is 80, so it counts as one character.
          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
        widths[f] = std::max(widths[f], n);
      }
    }
  }
  for (int f = 0; f < FieldCount(); ++f) {
    TField* field = Fields(f);
    TFieldType t = field->DataType();
    if ((t == ftString || t == ftWideString || t == ftFixedChar) && field->Size() <= 0)
      field->SetDisplayWidth(std::clamp(widths[f], 1, limit));
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters

std::vector<std::string> ScanSqlParams(const std::string& sql, std::vector<std::size_t>* positions) {
  // Names come back in order of appearance with repeats kept; `positions` receives the byte offset
  // of each colon, in step with the names.
  std::vector<std::string> names;
  const std::size_t n = sql.size();
  auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  for (std::size_t i = 0; i < n; ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Quoted text or name; a doubled quote stays inside.
      for (++i; i < n; ++i) {
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) ++i;
          else break;
        }
      }
    } else if (c == '[') {
      while (i < n && sql[i] != ']') ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      // Stops on the closing slash, and the loop's own increment steps past it. An unclosed
      // comment swallows the rest of the text.
      i = end == std::string::npos ? n : end + 1;
    } else if (c == ':') {
      if (i + 1 < n && sql[i + 1] == ':') {
        ++i;  // a "::" cast
        continue;
      }
      if (i > 0 && isNameChar(sql[i - 1])) continue;  // "12:30" inside an unquoted word
      std::size_t j = i + 1;
      while (j < n && isNameChar(sql[j])) ++j;
      // A lone colon or one before a digit, as in "a[1] :2", is no parameter.
      if (j == i + 1 || std::isdigit(static_cast<unsigned char>(sql[i + 1]))) continue;
      names.push_back(sql.substr(i + 1, j - i - 1));
      if (positions) positions->push_back(i);
      i = j - 1;
    }
  }
  return names;
}

TQueryDataSet::TQueryDataSet(TComponent* AOwner) : TCachedDataSet(AOwner) {
  masterLink_.OnRecordChanged = [this] { MasterChanged(); };
}

// Unlinks first, because the callback set in the constructor captures this object.
TQueryDataSet::~TQueryDataSet() { masterLink_.SetDataSet(nullptr); }

void TQueryDataSet::SetSQL(const std::string& sql) {
  if (Active()) Close();
  sql_ = sql;
  // Values already bound survive a change of SQL when the new text uses the same name, compared
  // without regard to case. A name used twice yields one parameter.
  std::vector<TParam> old = std::move(params_);
  params_.clear();
  for (const auto& name : ScanSqlParams(sql)) {
    if (FindParam(name)) continue;
    TParam p{name, {}, false};
    for (const auto& o : old)
      if (AnsiSameText(o.Name, name)) p = TParam{name, o.Value, o.Bound};
    params_.push_back(std::move(p));
  }
}

TParam* TQueryDataSet::FindParam(const std::string& name) {
  for (auto& p : params_)
    if (AnsiSameText(p.Name, name)) return &p;
  return nullptr;
}

void TQueryDataSet::SetParam(const std::string& name, TFieldValue value) {
  TParam* p = FindParam(name);
  if (!p) throw Exception(Who() + ": Parameter '" + name + "' not found");
  p->Value = std::move(value);
  p->Bound = true;
}

// Master values go in first. A parameter still unbound then raises if there is no master, and
// otherwise becomes null.
void TQueryDataSet::PrepareParams() {
  TakeMasterValues();
  for (auto& p : params_) {
    if (p.Bound) continue;
    // A detail whose master is not open yet shows no records rather than failing.
    if (!masterLink_.DataSet()) throw Exception(Who() + ": No value for parameter '" + p.Name + "'");
    p.Value = {};
    p.Bound = true;
  }
}

void TQueryDataSet::Requery() {
  // The driver may keep its connection and statement across the run (see Requerying).
  requerying_ = true;
  // The guard clears the flag even when Close or Open raises.
  ScopeGuard reset{[this] { requerying_ = false; }};
  Close();
  Open();
}

void TQueryDataSet::SetMasterSource(TDataSet* master) {
  if (master == this) throw Exception(Who() + ": A dataset cannot be its own master");
  masterLink_.SetDataSet(master);
  // TakeMasterValues stands before the Active test so that a closed detail also picks up the
  // master's values, ready for its next Open.
  if (master && TakeMasterValues() && Active()) Requery();
}

// Copies each master field whose name matches a parameter, replacing even a value given through
// SetParam, and reports whether anything differed. The callers requery only on true.
bool TQueryDataSet::TakeMasterValues() {
  // A closed master (or one being destroyed) leaves the detail as it is.
  TDataSet* master = masterLink_.DataSet();
  if (!master || !master->Active()) return false;
  bool changed = false;
  for (auto& p : params_) {
    TField* field = master->FindField(p.Name);
    if (!field) continue;
    const TFieldValue& value = field->Value();
    if (!p.Bound || value != p.Value) {
      p.Value = value;
      p.Bound = true;
      changed = true;
    }
  }
  return changed;
}

void TQueryDataSet::MasterChanged() {
  if (TakeMasterValues() && Active()) Requery();
}

}  // namespace kestrane
