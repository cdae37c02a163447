#include "kestrane/data/detail.h"

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

// Appends one value's text to a key: its length first, so that no two lists of texts make the
// same key.
void AppendPart(std::string& key, const std::string& text) {
  key += std::to_string(text.size());
  key += ':';
  key += text;
}

const std::vector<TBookmark> kNone;

}  // namespace

TDetailDataSet::TDetailDataSet(TDataSet& source, TComponent* AOwner) : TDataSet(AOwner), source_(source) {
  masterLink_.OnRecordChanged = [this] { MasterChanged(); };
}

TDetailDataSet::~TDetailDataSet() {
  masterLink_.SetDataSet(nullptr);
  Close();
}

void TDetailDataSet::SetMasterSource(TDataSet* master) {
  if (master == this || master == &source_) throw Exception(Who() + ": A dataset cannot be its own master");
  masterLink_.SetDataSet(master);
  indexed_ = false;
  if (Active()) {
    Close();
    Open();
  }
}

void TDetailDataSet::SetJoin(std::vector<std::pair<std::string, std::string>> fields) {
  join_ = std::move(fields);
  indexed_ = false;
  if (Active()) {
    Close();
    Open();
  }
}

bool TDetailDataSet::AnyMasterMatches() {
  TDataSet* master = masterLink_.DataSet();
  if (!Active() || master == nullptr || !master->Active() || shared_.empty()) return true;
  bool found = false;
  std::string key;
  for (master->First(); !found && !master->Eof(); master->Next())
    found = MasterKey(key) && byKey_.count(key) != 0;
  master->First();
  return found;
}

void TDetailDataSet::Index() {
  shared_.clear();
  masterNames_.clear();
  byKey_.clear();
  all_.clear();
  TDataSet* master = masterLink_.DataSet();
  std::vector<TField*> fields;
  if (master != nullptr && master->Active() && !join_.empty()) {
    for (const auto& [mine, theirs] : join_) {
      TField* field = source_.FindField(mine);
      if (field == nullptr) throw Exception(Who() + ": the join names no field " + mine + " of the detail");
      if (master->FindField(theirs) == nullptr)
        throw Exception(Who() + ": the join names no field " + theirs + " of the master");
      shared_.push_back(field->FieldName());
      masterNames_.push_back(theirs);
      fields.push_back(field);
    }
  } else if (master != nullptr && master->Active()) {
    for (int i = 0; i < source_.FieldCount(); ++i) {
      TField* field = source_.Fields(i);
      if (master->FindField(field->FieldName()) != nullptr) {
        shared_.push_back(field->FieldName());
        masterNames_.push_back(field->FieldName());
        fields.push_back(field);
      }
    }
  }
  const TBookmark keep = source_.GetBookmark();
  for (source_.First(); !source_.Eof(); source_.Next()) {
    const TBookmark mark = source_.GetBookmark();
    all_.push_back(mark);
    if (fields.empty()) continue;
    std::string key;
    bool null = false;
    for (TField* field : fields) {
      if (field->IsNull()) {
        null = true;
        break;
      }
      AppendPart(key, field->AsString());
    }
    if (!null) byKey_[key].push_back(mark);
  }
  if (keep >= 0) source_.GotoBookmark(keep);
  // Only a master that was open could say which fields are shared.
  indexed_ = master == nullptr || master->Active();
}

bool TDetailDataSet::MasterKey(std::string& key) const {
  TDataSet* master = masterLink_.DataSet();
  if (master == nullptr || !master->Active() || (master->Eof() && master->Bof())) return false;
  key.clear();
  for (const std::string& name : masterNames_) {
    TField* field = master->FindField(name);
    if (field == nullptr || field->IsNull()) return false;
    AppendPart(key, field->AsString());
  }
  return true;
}

void TDetailDataSet::InternalOpen() {
  if (!source_.Active()) source_.Open();
  for (int i = 0; i < source_.FieldCount(); ++i) {
    const TField* field = source_.Fields(i);
    TField& copy = AddField(field->FieldName(), field->DataType(), field->Size());
    copy.SetDisplayLabel(field->DisplayLabel());
    copy.SetDisplayWidth(field->DisplayWidth());
  }
  if (!indexed_) Index();
  TDataSet* master = masterLink_.DataSet();
  keyValid_ = false;
  if (master == nullptr || shared_.empty()) {
    // No master, or nothing shared with it: every record (none while the master has no record).
    shown_ = master == nullptr || (master->Active() && !(master->Eof() && master->Bof())) ? &all_ : &kNone;
    return;
  }
  keyValid_ = MasterKey(shownKey_);
  if (!keyValid_) {
    shown_ = &kNone;
    return;
  }
  const auto found = byKey_.find(shownKey_);
  shown_ = found == byKey_.end() ? &kNone : &found->second;
}

void TDetailDataSet::InternalClose() { shown_ = nullptr; }

bool TDetailDataSet::InternalGetRecord(std::int64_t index) {
  if (shown_ == nullptr || index < 0 || index >= static_cast<std::int64_t>(shown_->size())) return false;
  source_.GotoBookmark((*shown_)[static_cast<std::size_t>(index)]);
  return true;
}

const TFieldValue& TDetailDataSet::InternalGetValue(int fieldIndex) const {
  return source_.Fields(fieldIndex)->Value();
}

std::int64_t TDetailDataSet::InternalRecordCount() const {
  return shown_ == nullptr ? 0 : static_cast<std::int64_t>(shown_->size());
}

std::int64_t TDetailDataSet::InternalCountAll() { return InternalRecordCount(); }

void TDetailDataSet::MasterChanged() {
  // A closed master (or one being destroyed) leaves the detail as it is.
  TDataSet* master = masterLink_.DataSet();
  if (!Active() || master == nullptr || !master->Active()) return;
  std::string key;
  const bool valid = !shared_.empty() && MasterKey(key);
  // The same records as before: nothing to do (a master walked over equal keys, or no shared name).
  if (indexed_ && valid == keyValid_ && (!valid || key == shownKey_) &&
      (!shared_.empty() || shown_ == &all_))
    return;
  Close();
  Open();
}

// ---- nested records ----

TNestedDataSet::TNestedDataSet(TDataSet& rows, std::vector<std::size_t> first, TDataSet& holderRows,
                               TComponent* AOwner)
    : TDataSet(AOwner), rows_(rows), first_(std::move(first)), holderRows_(holderRows) {
  masterLink_.OnRecordChanged = [this] { MasterChanged(); };
}

TNestedDataSet::~TNestedDataSet() {
  masterLink_.SetDataSet(nullptr);
  Close();
}

void TNestedDataSet::SetMasterSource(TDataSet* master) {
  if (master == this || master == &rows_) throw Exception(Who() + ": A dataset cannot be its own master");
  masterLink_.SetDataSet(master);
  if (Active()) {
    Close();
    Open();
  }
}

void TNestedDataSet::Choose() {
  begin_ = end_ = 0;
  TDataSet* master = masterLink_.DataSet();
  if (master == nullptr || !master->Active() || (master->Eof() && master->Bof()) || !holderRows_.Active()) return;
  const TBookmark at = holderRows_.GetBookmark();
  if (at < 0 || static_cast<std::size_t>(at) + 1 >= first_.size()) return;
  begin_ = first_[static_cast<std::size_t>(at)];
  end_ = first_[static_cast<std::size_t>(at) + 1];
}

void TNestedDataSet::InternalOpen() {
  if (!rows_.Active()) rows_.Open();
  for (int i = 0; i < rows_.FieldCount(); ++i) {
    const TField* field = rows_.Fields(i);
    TField& copy = AddField(field->FieldName(), field->DataType(), field->Size());
    copy.SetDisplayLabel(field->DisplayLabel());
    copy.SetDisplayWidth(field->DisplayWidth());
  }
  Choose();
}

bool TNestedDataSet::InternalGetRecord(std::int64_t index) {
  if (index < 0 || index >= InternalRecordCount()) return false;
  rows_.GotoBookmark(static_cast<TBookmark>(begin_) + index);
  return true;
}

const TFieldValue& TNestedDataSet::InternalGetValue(int fieldIndex) const {
  return rows_.Fields(fieldIndex)->Value();
}

void TNestedDataSet::MasterChanged() {
  TDataSet* master = masterLink_.DataSet();
  if (!Active() || master == nullptr || !master->Active()) return;
  const std::size_t begin = begin_, end = end_;
  const TBookmark at = GetBookmark();
  Choose();
  if (begin == begin_ && end == end_) return;
  // A walk over the holders (a total of theirs) comes back to the record it left: each holder's
  // records are found where they were left, so that a block walking them goes on from there.
  if (at > 0) left_[begin] = at; else left_.erase(begin);
  Close();
  Open();
  if (auto it = left_.find(begin_); it != left_.end()) {
    const TBookmark back = it->second;
    left_.erase(it);
    if (BookmarkValid(back)) GotoBookmark(back);
  }
}

}  // namespace kestrane
