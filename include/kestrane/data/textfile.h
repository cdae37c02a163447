// Datasets over text files read whole at open: CSV (RFC 4180 with a header row) and JSON (an
// array of objects, which may nest). Column types are inferred from all values: integer, float, ISO date or
// date-time, boolean, else string (memo for long text). Empty CSV cells and JSON nulls or missing
// keys are NULL.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kestrane/data/cached.h"

namespace kestrane {

struct TextTable;
class FileReader;

class TTextFileDataSet : public TCachedDataSet {
 public:
  explicit TTextFileDataSet(TComponent* AOwner = nullptr) : TCachedDataSet(AOwner) {}
  ~TTextFileDataSet() override { Close(); }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName);

 protected:
  bool FetchRow(TRowStore&) override { return false; }  // everything is read at open
  void CloseSource() override {}
  std::string ReadFile(const std::string& kind) const;  // the bytes, or a clear error
  std::unique_ptr<FileReader> OpenFile(const std::string& kind) const;  // to read in pieces, or a clear error
  // Types the columns from their values, creates the fields and caches the rows. In a typed
  // source (JSON) numbers and booleans are known by their kind; in CSV by their text.
  void LoadTable(TextTable& table, bool typedSource);

 private:
  std::string fileName_;
};

// The file is read a chunk at a time. A record (a line, or the lines a quoted field joins) longer
// than MaxLine bytes is an error naming its line, seen before more of it is read.
class TCsvDataSet : public TTextFileDataSet {
 public:
  static constexpr std::size_t kDefaultMaxLine = std::size_t{64} << 20;

  explicit TCsvDataSet(TComponent* AOwner = nullptr) : TTextFileDataSet(AOwner) {}
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char value) { delimiter_ = value; }
  std::size_t MaxLine() const { return maxLine_; }
  void SetMaxLine(std::size_t bytes) { maxLine_ = bytes; }
  std::string ClassName() const override { return "TCsvDataSet"; }

 protected:
  void OpenSource() override;

 private:
  char delimiter_ = ',';
  std::size_t maxLine_ = kDefaultMaxLine;
};

// Records may nest. An object's keys become fields named by their path ("ADDRESS": {"CITY": …}
// is the field ADDRESS.CITY); an array becomes a dataset of its own, made at open and listed in
// Nested(): the records of every array under that key, in order, those of one record together (an
// array of plain values gives records of one field, VALUE). A key that holds an array in one record
// and anything but an array or null in another is an error, as is an object against a plain value.
class TJsonDataSet : public TTextFileDataSet {
 public:
  struct NestedRecords {
    std::string path;    // the keys from the top record, "ORDERS" or "ORDERS.LINES"
    std::string parent;  // the path of the records that hold these; "" for this dataset's
    std::unique_ptr<TJsonDataSet> rows;  // open, every record of every holder
    // The holder's record r owns the rows [first[r], first[r + 1]).
    std::vector<std::size_t> first;
  };

  explicit TJsonDataSet(TComponent* AOwner = nullptr);
  ~TJsonDataSet() override;
  std::string ClassName() const override { return "TJsonDataSet"; }
  // Reads the records from text instead of a file; errors name the text by label.
  void SetText(std::string text, std::string label);
  // The nested arrays found at the last open, outer ones first; taken by whoever lists them.
  std::vector<NestedRecords>& Nested() { return nested_; }

 protected:
  void OpenSource() override;

 private:
  bool fromText_ = false;
  std::string text_;
  std::string label_;
  std::unique_ptr<TextTable> table_;  // a nested dataset's records, given by its holder
  std::vector<NestedRecords> nested_;
};

}  // namespace kestrane
