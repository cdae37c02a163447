// Fields and the dataset cursor. TField turns the stored value of the current record into the
// typed accessors and the text forms the report reads; TDataSet keeps Bof/Eof and the current
// record index over the hooks a concrete dataset supplies, with the move rules of the host
// platform (a move past either end leaves the cursor on the last good record and sets the flag).
#include "kestrane/host/db.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

// Value returns a reference, so the null it gives without a current record must outlive the call.
const TFieldValue kNullValue{};

// ASCII letters to lower case, whatever the locale says; other bytes as they are.
unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// FNV-1a over the name as SameTextAscii compares it, so that names it finds equal hash alike.
std::uint32_t NameHash(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ FoldAscii(c)) * 16777619u;
  return h;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 128) return false;
  return true;
}

}  // namespace

namespace {

// Reads exactly `count` digits at p; advances p.
bool Digits(const char*& p, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++p) {
    // The terminating NUL is not a digit, so text that is too short fails here before p runs past
    // its end.
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  return true;
}

}  // namespace

// Hand-parsed rather than scanned: dates kept as text are read for every record of a walk.
bool TryParseIsoDateTime(const std::string& text, TDateTime& out) {
  // Takes a date, a time, or a date followed by a time; out is written only on success.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  double frac = 0;
  const char* p = text.c_str();
  bool haveDate = false;
  // The dashes at fixed places tell a date from a bare time: "12:30:45.5" is also ten characters
  // long but goes on to the time part.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (!Digits(p, 4, y) || *p++ != '-' || !Digits(p, 2, mo) || *p++ != '-' || !Digits(p, 2, d))
      return false;
    haveDate = true;
    if (*p == 'T' || *p == ' ') ++p;
  }
  if (*p) {
    if (!Digits(p, 2, h) || *p++ != ':' || !Digits(p, 2, mi)) return false;
    if (*p == ':') {
      ++p;
      if (!Digits(p, 2, s)) return false;
      if (*p == '.') {
        // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10) frac += (*p - '0') * scale;
      }
    }
    // A closing Z is accepted but nothing is converted: the time stays as written. An offset such
    // as +02:00 fails the test for leftover text.
    if (*p == 'Z') ++p;
    if (*p) return false;
  } else if (!haveDate) {
    return false;
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  try {
    TDateTime date = haveDate ? EncodeDate(y, mo, d) : 0;
    TDateTime time = (h * 3600.0 + mi * 60.0 + s + frac) / 86400.0;
    // Before day 0 the fraction still counts forward from midnight, so it is subtracted:
    // 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    out = date + (date < 0 ? -time : time);
  } catch (const Exception&) {
    // The digits were checked but not the calendar; EncodeDate throws for a day such as
    // 2023-02-30, and that becomes a plain false.
    return false;
  }
  return true;
}

std::string FieldTypeName(TFieldType type) {
  // Indexed by the numeric value of TFieldType, so the order here must follow the enum.
  static const char* const kNames[] = {
      "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
  const int index = static_cast<int>(type);
  if (index < 0 || index >= static_cast<int>(std::size(kNames))) return "Unknown";
  return kNames[index];
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int size)
    : dataSet_(&dataSet), fieldName_(std::move(fieldName)), dataType_(dataType), size_(size) {}

bool TField::IsBlob() const {
  switch (dataType_) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

int TField::DisplayWidth() const {
  // A width set explicitly wins; otherwise text uses its declared size, or 20 without one, and the
  // other types a fixed width.
  if (displayWidth_ > 0) return displayWidth_;
  switch (dataType_) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid:
      return size_ > 0 ? size_ : 20;
    case ftSmallint: return 6;
    case ftInteger: case ftAutoInc: return 11;
    case ftWord: return 5;
    case ftLargeint: return 15;
    case ftBoolean: return 5;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return 10;
    case ftDate: case ftTime: return 10;
    case ftDateTime: case ftTimeStamp: return 18;
    default: return 10;
  }
}

const TFieldValue& TField::Value() const {
  // The accessors below read through here, so on a closed or empty dataset they see null and
  // return "", 0 or false instead of failing.
  if (!dataSet_->Active() || dataSet_->current_ < 0) return kNullValue;
  return dataSet_->InternalGetValue(index_);
}

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

std::string TField::AsString() const { return AsString(FormatSettings()); }

std::string TField::AsString(const TFormatSettings& settings) const {
  const TFieldValue& v = Value();
  if (std::holds_alternative<std::monostate>(v)) return "";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    // A boolean field may hold its value as an integer; the declared type decides that 1 reads
    // "True" and not "1".
    if (dataType_ == ftBoolean) return *i ? "True" : "False";
    return IntToStr(*i);
  }
  double d = std::get<double>(v);
  // The same double reads differently by declared type: 36526.25 shows date and time as
  // ftDateTime, the date alone as ftDate, and 36526 as ftInteger.
  switch (dataType_) {
    case ftDate: return DateToStr(d, settings);
    case ftTime: return TimeToStr(d, settings);
    case ftDateTime: case ftTimeStamp: return DateTimeToStr(d, settings);
    case ftBoolean: return d != 0 ? "True" : "False";
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      // NaN and the infinities have no integer form, so they keep their float text.
      if (std::isfinite(d)) return IntToStr(static_cast<std::int64_t>(std::llround(d)));
      return FloatToStr(d, settings);
    default: return FloatToStr(d, settings);
  }
}

std::string TField::AsWideString() const { return AsString(); }

double TField::AsFloat() const { return AsFloat(FormatSettings()); }

double TField::AsFloat(const TFormatSettings& settings) const {
  const TFieldValue& v = Value();
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return StrToFloat(Trim(std::get<std::string>(v)), settings);
}

std::int64_t TField::AsLargeInt() const {
  const TFieldValue& v = Value();
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* d = std::get_if<double>(&v)) {
    // 9.2e18 lies just under the 64-bit limit of about 9.223e18, so llround always gets a value it
    // can represent.
    if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18)
      throw Exception("'" + FloatToStr(*d) + "' is not a valid integer value");
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(*d);
  }
  const std::string text = Trim(std::get<std::string>(v));
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 10);
  // Text must be a whole number to its end: "12.5" and "12abc" stop early and throw, as do empty
  // text and numbers beyond 64 bits.
  if (text.empty() || *end || errno == ERANGE)
    throw Exception("'" + text + "' is not a valid integer value");
  return n;
}

std::int32_t TField::AsInteger() const {
  std::int64_t n = AsLargeInt();
  // A value such as 3000000000 throws here; the cast alone would change it silently.
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    throw Exception("'" + IntToStr(n) + "' is not a valid integer value");
  return static_cast<std::int32_t>(n);
}

bool TField::AsBoolean() const {
  const TFieldValue& v = Value();
  if (std::holds_alternative<std::monostate>(v)) return false;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&v)) return *d != 0;
  const std::string text = Trim(std::get<std::string>(v));
  // Text has to be one of these words, in any letter case; empty text is false. So the text "2"
  // throws, while a stored integer 2 is true.
  for (const char* t : {"True", "T", "Yes", "Y", "1"})
    if (SameTextAscii(text, t)) return true;
  for (const char* f : {"False", "F", "No", "N", "0", ""})
    if (SameTextAscii(text, f)) return false;
  throw Exception("'" + text + "' is not a valid boolean value");
}

TDateTime TField::AsDateTime() const {
  const TFieldValue& v = Value();
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  // An integer counts whole days: 36526 is 2000-01-01 at midnight.
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (std::holds_alternative<bool>(v)) throw Exception("Boolean value is not a valid date");
  const std::string text = Trim(std::get<std::string>(v));
  TDateTime result = 0;
  if (!TryParseIsoDateTime(text, result))
    throw Exception("'" + text + "' is not a valid date and time");
  return result;
}

std::int64_t TField::BlobSize() const {
  // Stored text is measured in bytes without copying it; other values by the length of their text
  // form. SaveToStream makes the same choice, so the size matches what it writes.
  const TFieldValue& v = Value();
  if (const auto* s = std::get_if<std::string>(&v)) return static_cast<std::int64_t>(s->size());
  return static_cast<std::int64_t>(AsString().size());
}

void TField::SaveToStream(TStream& stream) const {
  const TFieldValue& v = Value();
  if (const auto* s = std::get_if<std::string>(&v)) {
    stream.WriteString(*s);
    return;
  }
  stream.WriteString(AsString());
}

void TField::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---------------------------------------------------------------------------------------------
// TDataLink

void TDataLink::SetDataSet(TDataSet* dataSet) {
  // The link's pointer and the dataset's list change together, so a link is listed with one
  // dataset at most, and once. Null just detaches it.
  if (dataSet == dataSet_) return;
  if (dataSet_) std::erase(dataSet_->links_, this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->links_.push_back(this);
}

// ---------------------------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

// Links may outlive the dataset; with their pointers cleared, a later SetDataSet does not reach
// into a destroyed list.
TDataSet::~TDataSet() {
  // A concrete dataset closes itself in its own destructor: the hooks are gone by now.
  for (TDataLink* link : links_) link->dataSet_ = nullptr;
  links_.clear();
}

void TDataSet::SetActive(bool value) {
  if (value == active_) return;
  if (value) {
    try {
      InternalOpen();
    } catch (...) {
      // Nothing half-open: let the driver release what it took, then drop the fields.
      try {
        // A second error while cleaning up is swallowed, so the caller gets the one that made the
        // open fail. active_ is still false at this point.
        InternalClose();
      } catch (...) {
      }
      ClearFields();
      throw;
    }
    // Must come before First, which throws on a closed dataset.
    active_ = true;
    First();  // also tells the links
    return;
  }
  // The state is closed before the driver lets go, so a field read during InternalClose gives
  // null. Links hear last, when the fields are already destroyed, so their handlers must not use
  // TField pointers they kept.
  active_ = false;
  bof_ = eof_ = true;
  current_ = -1;
  InternalClose();
  ClearFields();
  NotifyRecordChanged();
}

std::string TDataSet::Who() const { return Name().empty() ? ClassName() : Name(); }

int TDataSet::RecordCount() const {
  if (!active_) return 0;
  std::int64_t n = InternalRecordCount();
  // A negative count means the driver does not know it, and the records are then counted. The
  // result is capped at the largest int.
  if (n < 0) n = const_cast<TDataSet*>(this)->InternalCountAll();
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(n);
}

bool TDataSet::IsEmpty() const { return !active_ || current_ < 0; }

int TDataSet::RecNo() const {
  if (!active_ || current_ < 0) return 0;
  // current_ counts from 0 and RecNo from 1; 0 stands for no record.
  return static_cast<int>(current_ + 1);
}

void TDataSet::First() {
  if (!active_) throw Exception(Who() + ": Cannot perform this operation on a closed dataset");
  bof_ = true;
  // Without a first record Bof and Eof are both true and current_ is -1, which IsEmpty and Value
  // test.
  if (InternalGetRecord(0)) {
    current_ = 0;
    eof_ = false;
  } else {
    current_ = -1;
    eof_ = true;
  }
  NotifyRecordChanged();
}

void TDataSet::Next() {
  if (!active_) throw Exception(Who() + ": Cannot perform this operation on a closed dataset");
  if (eof_) return;
  bof_ = false;
  // With three records and current_ at 2, the fetch of record 3 fails: current_ stays 2 and Eof is
  // set. Standing on the last record is therefore not yet Eof; it takes one more Next.
  if (current_ >= 0 && InternalGetRecord(current_ + 1)) {
    ++current_;
  } else {
    eof_ = true;
    // The failed fetch may have moved the driver, so the record is fetched again to match
    // current_.
    if (current_ >= 0) InternalGetRecord(current_);
    return;  // the record did not change
  }
  NotifyRecordChanged();
}

void TDataSet::Prior() {
  if (!active_) throw Exception(Who() + ": Cannot perform this operation on a closed dataset");
  if (bof_) return;
  if (current_ < 0) {  // no records: both ends meet
    bof_ = eof_ = true;
    return;
  }
  eof_ = false;
  // The mirror of Next: on record 0 the cursor stays, Bof is set, and the record is fetched again.
  if (current_ > 0 && InternalGetRecord(current_ - 1)) {
    --current_;
  } else {
    bof_ = true;
    InternalGetRecord(current_);
    return;
  }
  NotifyRecordChanged();
}

void TDataSet::Last() {
  if (!active_) throw Exception(Who() + ": Cannot perform this operation on a closed dataset");
  // The index of the last record needs the full count: with n = 3 the cursor goes to 2. Eof is set
  // at once, so a Next after Last does nothing.
  std::int64_t n = InternalCountAll();
  bof_ = false;
  eof_ = true;
  current_ = (n > 0 && InternalGetRecord(n - 1)) ? n - 1 : -1;
  NotifyRecordChanged();
}

TField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw Exception(Who() + ": Field index " + std::to_string(index) + " out of range");
  return fields_[index].get();
}

TField* TDataSet::FindField(const std::string& fieldName) const {
  // Without fields there are no slots, and the mask below would be meaningless.
  if (!fieldSlots_.empty()) {
    const std::uint32_t hash = NameHash(fieldName);
    const std::size_t mask = fieldSlots_.size() - 1;
    // Probes slot by slot, wrapping at the end. The mask works because the table size is a power
    // of two, and the loop ends because at least half the slots are free.
    for (std::size_t s = hash & mask; fieldSlots_[s].position >= 0; s = (s + 1) & mask) {
      // Comparing hashes first skips most text comparisons; the names are still compared, because
      // different names can share a hash.
      if (fieldSlots_[s].hash != hash) continue;
      TField* f = fields_[static_cast<std::size_t>(fieldSlots_[s].position)].get();
      if (SameTextAscii(f->FieldName(), fieldName)) return f;
    }
  }
  // The table folds ASCII letters alone, so a name differing in the case of an accented letter is
  // missed there and needs this slower walk. For plain ASCII names a miss is final.
  if (!IsAscii(fieldName)) {
    for (const auto& f : fields_)
      if (AnsiSameText(f->FieldName(), fieldName)) return f.get();
  }
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& fieldName) const {
  if (TField* f = FindField(fieldName)) return f;
  throw Exception(Who() + ": Field '" + fieldName + "' not found");
}

// A bookmark is the record's index counted from 0, or -1 without a current record.
TBookmark TDataSet::GetBookmark() const { return active_ ? current_ : -1; }

void TDataSet::GotoBookmark(TBookmark bookmark) {
  if (!active_) throw Exception(Who() + ": Cannot perform this operation on a closed dataset");
  if (bookmark < 0 || !InternalGetRecord(bookmark)) {
    // Brings the driver back to the old record before throwing, so a failed jump leaves the cursor
    // and its flags as they were.
    if (current_ >= 0) InternalGetRecord(current_);
    throw Exception(Who() + ": Record not found");
  }
  current_ = bookmark;
  // Both flags are cleared even on the first or last record; the next Prior or Next that fails to
  // move sets them.
  bof_ = eof_ = false;
  NotifyRecordChanged();
}

void TDataSet::FreeBookmark(TBookmark) {}  // an index holds nothing to release

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
  if (!active_ || bookmark < 0) return false;
  std::int64_t known = InternalRecordCount();
  if (known >= 0) return bookmark < known;
  auto* self = const_cast<TDataSet*>(this);
  // With the count unknown, the record is tried by fetching it, and the current one is fetched
  // again afterwards; the cursor and its flags do not change.
  bool ok = self->InternalGetRecord(bookmark);
  if (current_ >= 0) self->InternalGetRecord(current_);
  return ok;
}

void TDataSet::NotifyRecordChanged() {
  // A link may detach itself (or others) from inside its handler: walk a copy.
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    // A link that an earlier handler detached may already be destroyed, so it is looked up in the
    // live list before it is touched.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
    if (link->OnRecordChanged) link->OnRecordChanged();
  }
}

TField& TDataSet::AddField(const std::string& fieldName, TFieldType dataType, int size) {
  auto field = std::make_unique<TField>(*this, fieldName, dataType, size);
  // Set before the field is added, so the index equals its position in fields_, which Value passes
  // to the driver.
  field->index_ = FieldCount();
  fields_.push_back(std::move(field));
  // At most half the slots are taken; a full table is built again twice the size. Its names are
  // all different (a repeated one is never added), so they go in any order, by their hashes.
  if (fields_.size() * 2 > fieldSlots_.size()) {
    // The first field makes 16 slots; the ninth gives 18 > 16 and doubles them to 32. Sizes stay
    // powers of two, as the masks need.
    std::vector<FieldSlot> old(std::max<std::size_t>(16, fieldSlots_.size() * 2));
    // After the swap the new empty table is in place and old holds the former slots to be moved
    // over.
    old.swap(fieldSlots_);
    const std::size_t mask = fieldSlots_.size() - 1;
    for (const FieldSlot& slot : old) {
      if (slot.position < 0) continue;
      std::size_t s = slot.hash & mask;
      while (fieldSlots_[s].position >= 0) s = (s + 1) & mask;
      fieldSlots_[s] = slot;
    }
  }
  IndexField(FieldCount() - 1, NameHash(fieldName));
  return *fields_.back();
}

// A later field of the same name stays out of the table: the first one is the one found.
void TDataSet::IndexField(int position, std::uint32_t hash) {
  const std::string& name = fields_[static_cast<std::size_t>(position)]->FieldName();
  const std::size_t mask = fieldSlots_.size() - 1;
  std::size_t s = hash & mask;
  // Follows the same path as FindField, so it meets an equal name before the first free slot. A
  // field kept out is still reached by index through Fields.
  for (; fieldSlots_[s].position >= 0; s = (s + 1) & mask) {
    const FieldSlot& slot = fieldSlots_[s];
    if (slot.hash == hash && SameTextAscii(fields_[static_cast<std::size_t>(slot.position)]->FieldName(), name))
      return;
  }
  fieldSlots_[s] = {position, hash};
}

void TDataSet::ClearFields() {
  // Slots hold positions in fields_, so both are cleared together. This destroys the fields, and
  // pointers from FindField or Fields end here.
  fields_.clear();
  fieldSlots_.clear();
}

}  // namespace kestrane
