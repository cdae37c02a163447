// Datasets and fields: the record-set interface that the report component reads data through.
// TDataSet keeps the cursor (Bof/Eof/current record, bookmarks, control switching) and the field
// objects; a concrete dataset supplies records through a few protected hooks and keeps them
// addressable by a 0-based record index, which is also what a bookmark holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kestrane/host/classes.h"

namespace kestrane {

class TStream;
class TDataSet;
struct TFormatSettings;
class TDataLink;

// Field type codes; the numbers are the ones the template language's rules are written in.
enum TFieldType : int {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
  ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
  ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
  ftFmtMemo = 18, ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftCursor = 22,
  ftFixedChar = 23, ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
  ftReference = 28, ftDataSet = 29, ftOraBlob = 30, ftOraClob = 31, ftVariant = 32,
  ftInterface = 33, ftIDispatch = 34, ftGuid = 35, ftTimeStamp = 36, ftFMTBcd = 37,
};

// The type's name without its "ft" prefix: "String", "Integer", "Currency", "Graphic", ...
std::string FieldTypeName(TFieldType type);

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// One stored value: null, a boolean, an integer, a float (also dates as TDateTime) or bytes/text
// (UTF-8 text for string and memo fields, raw bytes for blob fields).
using TFieldValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]" (also with a T, and a trailing Z) or
// "hh:nn[:ss[.fff]]"; false for anything else.
bool TryParseIsoDateTime(const std::string& text, TDateTime& value);

// A bookmark names a record by its index; -1 is "no bookmark".
using TBookmark = std::int64_t;

class TField : public TObject {
 public:
  TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int size = 0);

  TDataSet& DataSet() const { return *dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  int Index() const { return index_; }
  bool IsBlob() const;  // blob, memo, graphic, formatted memo, typed binary and the large objects

  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& value) { displayLabel_ = value; }
  int DisplayWidth() const;  // the set width, else one derived from the type and size
  void SetDisplayWidth(int value) { displayWidth_ = value; }

  // The value of the current record; null when the dataset is closed or has no current record.
  const TFieldValue& Value() const;
  bool IsNull() const;
  std::string AsString() const;      // the field's text form for its type ("" for null)
  // The same with the dates and numbers in these settings (the one above: FormatSettings()).
  std::string AsString(const TFormatSettings& settings) const;
  std::string AsWideString() const;  // the same text: strings are UTF-8 throughout
  double AsFloat() const;            // 0 for null; raises when the text is not a number
  double AsFloat(const TFormatSettings& settings) const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // Blob access: size in bytes and the raw bytes of the current record.
  std::int64_t BlobSize() const;
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& fileName) const;

  std::string ClassName() const override { return "TField"; }

 private:
  friend class TDataSet;
  TDataSet* dataSet_;
  std::string fieldName_;
  TFieldType dataType_;
  int size_;
  int index_ = -1;
  std::string displayLabel_;
  int displayWidth_ = 0;
};

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  ~TDataSet() override;

  bool Active() const { return active_; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // Number of records (0 when closed). A dataset that does not know it yet reads to the end to
  // count; the current record stays.
  int RecordCount() const;
  // The number of records when it is known without reading further, else -1.
  std::int64_t KnownRecordCount() const { return active_ ? InternalRecordCount() : 0; }
  bool IsEmpty() const;
  int RecNo() const;  // 1-based number of the current record, 0 when there is none

  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int index) const;
  TField* FindField(const std::string& fieldName) const;  // case-insensitive; nullptr if none
  TField* FieldByName(const std::string& fieldName) const;  // raises for an unknown name

  TBookmark GetBookmark() const;
  void GotoBookmark(TBookmark bookmark);
  void FreeBookmark(TBookmark bookmark);
  bool BookmarkValid(TBookmark bookmark) const;

  void DisableControls() { ++disableCount_; }
  void EnableControls() { if (disableCount_ > 0) --disableCount_; }
  bool ControlsDisabled() const { return disableCount_ > 0; }

  std::string ClassName() const override { return "TDataSet"; }

 protected:
  // Tells the attached links that the current record (or the active state) changed. Every cursor
  // move calls it; a dataset that re-reads its records (a detail query) calls it as well.
  void NotifyRecordChanged();

  // Hooks for concrete datasets.
  virtual void InternalOpen() = 0;   // prepare the source and create the fields (AddField)
  virtual void InternalClose() = 0;  // release the source; the fields are cleared by the caller
  // Makes record `index` current; false when there is no such record. Called with increasing,
  // decreasing and arbitrary indexes.
  virtual bool InternalGetRecord(std::int64_t index) = 0;
  // The value of field `fieldIndex` in the current record.
  virtual const TFieldValue& InternalGetValue(int fieldIndex) const = 0;
  // The record count when known without reading further; -1 otherwise.
  virtual std::int64_t InternalRecordCount() const = 0;
  // Reads to the end and returns the number of records (used by Last and RecordCount).
  virtual std::int64_t InternalCountAll() = 0;

  TField& AddField(const std::string& fieldName, TFieldType dataType, int size = 0);
  // The dataset's name for messages: its Name, else its class name.
  std::string Who() const;
  void ClearFields();
  std::int64_t CurrentIndex() const { return current_; }

 private:
  friend class TField;
  friend class TDataLink;
  std::vector<TDataLink*> links_;  // not owned; a link detaches itself when it goes
  std::vector<std::unique_ptr<TField>> fields_;
  // Positions of the fields by name (ASCII letters in either case), open-addressed, with the
  // name's hash so that a probe rarely reads a name and a larger table is built from the hashes
  // alone. A dataset may have a million columns, each looked up by name.
  struct FieldSlot {
    int position = -1;  // -1: free
    std::uint32_t hash = 0;
  };
  std::vector<FieldSlot> fieldSlots_;
  void IndexField(int position, std::uint32_t hash);
  bool active_ = false;
  bool bof_ = true;
  bool eof_ = true;
  std::int64_t current_ = -1;  // index of the current record, -1 when none
  int disableCount_ = 0;
};

// Follows a dataset: OnRecordChanged runs after each move of its cursor and when it opens or
// closes. A detail dataset keeps one on its master. Either side may be destroyed first.
class TDataLink {
 public:
  TDataLink() = default;
  ~TDataLink() { SetDataSet(nullptr); }
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);

  std::function<void()> OnRecordChanged;

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
};

}  // namespace kestrane
