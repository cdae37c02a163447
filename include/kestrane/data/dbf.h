// dBase tables (.dbf: dBase III and IV, FoxPro and Visual FoxPro) with their memo files (.dbt,
// .fpt), and a small writer for dBase III tables. Text is converted from the table's code page,
// named by the language byte of its header, to UTF-8 (and back when writing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestrane/data/cached.h"

namespace kestrane {

class DbfMemoFile;
class CodePageConverter;

// Reads a whole table at open, memo references checked; a memo's content is read from the memo
// file when its field is read. Deleted records are left out.
// Field types: C string, N numeric (integer or float by its decimals), F float, L boolean,
// D date, M memo (text), and the Visual FoxPro I integer, B double, Y currency, T date-time,
// G/W blob and P picture.
class TDbfTable : public TCachedDataSet {
 public:
  explicit TDbfTable(TComponent* AOwner = nullptr);
  ~TDbfTable() override;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName);
  // The code page taken from the language byte after Open (or the one forced with SetCodePage).
  int CodePage() const { return codePage_; }
  // Forces a code page (e.g. 866) for tables whose language byte is missing or wrong; 0 = read it.
  void SetCodePage(int codePage) { forcedCodePage_ = codePage; }

  std::string ClassName() const override { return "TDbfTable"; }

 protected:
  void OpenSource() override;
  bool FetchRow(TRowStore&) override { return false; }  // all records are read at open
  void CloseSource() override;
  void AdjustValue(const TField& field, TFieldValue& value) const override;

 private:
  std::string fileName_;
  std::unique_ptr<DbfMemoFile> memo_;           // open while the table is
  std::unique_ptr<CodePageConverter> memoText_;  // for memo text, in the table's code page
  std::vector<bool> memoFields_;                 // by field index: the cell holds a memo block
  int codePage_ = 0;
  int forcedCodePage_ = 0;
};

// The code page a dBase language byte stands for (1252 for 0 and unknown bytes).
int DbfCodePageOfLanguage(unsigned char languageByte);

// Writes a dBase III table (and its .dbt memo file when it has memo fields).
class TDbfWriter {
 public:
  // codePage: one of those a language byte can name (437, 850, 866, 1250, 1251, 1252, ...).
  explicit TDbfWriter(int codePage = 1252);

  // type: 'C' (length 1-254), 'N' (length up to 19, decimals), 'F', 'L', 'D' or 'M'; the length
  // of L, D and M is fixed. Names are at most 10 characters.
  void AddField(const std::string& name, char type, int length = 0, int decimals = 0);
  // Values in field order: text for C and M, numbers for N and F, booleans for L, TDateTime for
  // D; null leaves the field blank.
  void AppendRecord(const std::vector<TFieldValue>& values);
  void SaveToFile(const std::string& fileName) const;

 private:
  struct Field {
    std::string name;
    char type;
    int length;
    int decimals;
  };
  int codePage_;
  std::vector<Field> fields_;
  std::vector<std::vector<TFieldValue>> records_;
};

}  // namespace kestrane
