// String lists: TStrings, the list interface with name=value access, text and comma-text forms,
// and TStringList, the list kept in memory. Lines are UTF-8. Names are compared without regard to
// letter case, with the user's locale.
#pragma once

#include <string>
#include <vector>

#include "kestrane/host/classes.h"

namespace kestrane {

class TStream;

class TStrings : public TPersistent {
 public:
  // The storage a concrete list provides.
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;    // raises for an index outside 0..Count-1
  virtual void Put(int index, const std::string& s) = 0;
  virtual void Insert(int index, const std::string& s) = 0;  // index 0..Count
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  std::string operator[](int index) const { return Get(index); }
  std::string Strings(int index) const { return Get(index); }
  int Add(const std::string& s);  // returns the new line's index
  void AddStrings(const TStrings& other);
  virtual int IndexOf(const std::string& s) const;  // -1 when absent

  // Lines of the form name=value. A line without the separator is a name with an empty value
  // for IndexOfName, and has an empty name for Names.
  char NameValueSeparator() const { return separator_; }
  void SetNameValueSeparator(char c) { separator_ = c; }
  std::string Names(int index) const;
  int IndexOfName(const std::string& name) const;
  std::string Values(const std::string& name) const;  // "" when the name is absent
  // Sets the value of the first line with that name, adding a line when there is none; an empty
  // value removes the line.
  void SetValue(const std::string& name, const std::string& value);
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, const std::string& value);

  // All lines, each followed by a line break ("\n"). Setting splits at "\r\n", "\n" and "\r";
  // a final line break does not add an empty line.
  std::string Text() const;
  void SetText(const std::string& text);

  // Items separated by the delimiter (and by blanks and control characters, unless quoted);
  // inside quotes a doubled quote stands for one. Items holding blanks, control characters,
  // quotes or the delimiter are quoted on the way out.
  std::string DelimitedText(char delimiter, char quoteChar) const;
  void SetDelimitedText(const std::string& text, char delimiter, char quoteChar);
  std::string CommaText() const { return DelimitedText(',', '"'); }
  void SetCommaText(const std::string& text) { SetDelimitedText(text, ',', '"'); }

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  bool Equals(const TStrings& other) const;
  void Assign(const TPersistent& source) override;  // from any TStrings
  std::string ClassName() const override { return "TStrings"; }

 protected:
  // How two lines or names compare for IndexOf and IndexOfName: case-insensitive by default.
  virtual int CompareStrings(const std::string& a, const std::string& b) const;

 private:
  char separator_ = '=';
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  TStringList(const TStringList& other) : TStrings() { Assign(other); }
  TStringList& operator=(const TStringList& other) {
    Assign(other);
    return *this;
  }

  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override { lines_.clear(); }

  // Sorts the lines with the comparison above (stable, so equal lines keep their order).
  void Sort();
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value) { caseSensitive_ = value; }

  const std::vector<std::string>& Lines() const { return lines_; }
  std::string ClassName() const override { return "TStringList"; }

 protected:
  int CompareStrings(const std::string& a, const std::string& b) const override;

 private:
  std::vector<std::string> lines_;
  bool caseSensitive_ = false;
  void CheckIndex(int index, int limit) const;
};

}  // namespace kestrane
