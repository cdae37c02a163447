// What the CSV and JSON datasets share: reading the file and typing the columns. A column takes
// the narrowest type that every non-null value fits (boolean, integer, float, ISO date, ISO
// date-time), else string; a string column whose values run long becomes a memo.
#include "kestrane/data/textfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <functional>
#include <unordered_map>

#include "data/column_sizing.h"
#include "data/text_table.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"

namespace kestrane {

namespace {

using namespace column_sizing;

// JSON's number grammar, which also keeps "007" and "1." out of the numbers of a CSV file.
bool IsNumberText(const std::string& s, bool& integral) {
  std::size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i == n || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  if (s[i] == '0') ++i;
  else while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  integral = true;
  if (i < n && s[i] == '.') {
    integral = false;
    if (++i == n || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    integral = false;
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == n || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  return i == n;
}

// A number as written that a double holds: "1e999" and "1e-400" are not, so that a column of
// them keeps its text rather than showing another number.
bool IsNumber(const std::string& s, bool& integral) {
  if (!IsNumberText(s, integral)) return false;
  double d = 0;
  return std::from_chars(s.data(), s.data() + s.size(), d).ec == std::errc();
}

bool FitsInt64(const std::string& s, std::int64_t& value) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || *end) return false;
  value = v;
  return true;
}

bool IsBoolText(const std::string& s, bool& value) {
  if (AnsiSameText(s, "true")) return value = true, true;
  if (AnsiSameText(s, "false")) return value = false, true;
  return false;
}

bool IsIsoDate(const std::string& s) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-';
}

struct ColumnKinds {
  bool any = false, allBool = true, allInt = true, allInt32 = true, allNumber = true,
       allDate = true, allDateTime = true;
  std::size_t longest = 0;
};

// The upper-case forms of the names taken so far, kept in one vector and found through an
// open-addressed table of their positions: a file may have a million columns, and a set of a
// million nodes costs a million allocations and a cache miss on each look-up.
class TakenNames {
 public:
  explicit TakenNames(std::size_t expected) {
    keys_.reserve(expected);
    Resize(expected * 2);
  }

  // Adds the key; false when it was taken already.
  bool Add(std::string key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) Resize(slots_.size() * 2);
    std::size_t& slot = Find(key);
    if (slot != 0) return false;
    keys_.push_back(std::move(key));
    slot = keys_.size();
    return true;
  }

 private:
  std::vector<std::string> keys_;
  std::vector<std::size_t> slots_;  // 1 + a position in keys_; 0 is free

  std::size_t& Find(const std::string& key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = std::hash<std::string>{}(key) & mask;
    while (slots_[s] != 0 && keys_[slots_[s] - 1] != key) s = (s + 1) & mask;
    return slots_[s];
  }

  void Resize(std::size_t atLeast) {
    std::size_t size = 16;
    while (size < atLeast) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < keys_.size(); ++k) Find(keys_[k]) = k + 1;
  }
};

}  // namespace

void MakeNamesUnique(std::vector<std::string>& names) {
  // Names compare without regard to letter case. Each name that clashed remembers the suffix it got
  // to, so that a name repeated many times costs no more than a name given once.
  TakenNames taken(names.size());
  std::unordered_map<std::string, int> nextSuffix;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Trim(names[i]).empty()) names[i] = "FIELD" + std::to_string(i + 1);
    std::string key = AnsiUpperCase(names[i]);
    if (taken.Add(key)) continue;
    const std::string base = names[i];
    int& n = nextSuffix[key];
    do {
      names[i] = base + "_" + std::to_string(++n);
    } while (!taken.Add(AnsiUpperCase(names[i])));
  }
}

void TTextFileDataSet::SetFileName(const std::string& fileName) {
  if (Active()) Close();
  fileName_ = fileName;
}

std::string TTextFileDataSet::ReadFile(const std::string& kind) const {
  const std::string where = kind + ":" + fileName_;
  if (fileName_.empty()) throw Exception(where + ": no file given");
  if (!FileExists(fileName_)) throw Exception(where + ": file not found");
  std::string text;
  try {
    text = ReadWholeFile(fileName_);
  } catch (const Exception& e) {
    throw Exception(where + ": " + e.Message());
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

std::unique_ptr<FileReader> TTextFileDataSet::OpenFile(const std::string& kind) const {
  const std::string where = kind + ":" + fileName_;
  if (fileName_.empty()) throw Exception(where + ": no file given");
  if (!FileExists(fileName_)) throw Exception(where + ": file not found");
  try {
    return std::make_unique<FileReader>(fileName_);
  } catch (const Exception& e) {
    throw Exception(where + ": " + e.Message());
  }
}

void TTextFileDataSet::LoadTable(TextTable& table, bool typedSource) {
  MakeNamesUnique(table.names);
  const std::size_t columns = table.names.size();
  std::vector<ColumnKinds> kinds(columns);
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < columns; ++c) {
      const TextCell& cell = row[c];
      if (cell.kind == TextCell::kNull) continue;
      ColumnKinds& k = kinds[c];
      k.any = true;
      k.longest = std::max(k.longest, cell.text.size());
      bool b = false, integral = false;
      bool isBool = typedSource ? cell.kind == TextCell::kBool : IsBoolText(cell.text, b);
      bool isNumber = (!typedSource || cell.kind == TextCell::kNumber) && IsNumber(cell.text, integral);
      std::int64_t v = 0;
      bool isInt = isNumber && integral && FitsInt64(cell.text, v);
      bool isText = !typedSource || cell.kind == TextCell::kText;
      TDateTime d = 0;
      bool isDateTime = isText && cell.text.size() >= 10 && TryParseIsoDateTime(cell.text, d);
      k.allBool = k.allBool && isBool;
      k.allNumber = k.allNumber && isNumber;
      k.allInt = k.allInt && isInt;
      k.allInt32 = k.allInt32 && isInt && v >= std::numeric_limits<std::int32_t>::min() &&
                   v <= std::numeric_limits<std::int32_t>::max();
      k.allDateTime = k.allDateTime && isDateTime;
      k.allDate = k.allDate && isDateTime && IsIsoDate(cell.text);
    }
  }
  std::vector<TFieldType> types(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    const ColumnKinds& k = kinds[c];
    TFieldType t = ftString;
    if (!k.any) t = ftString;
    else if (k.allBool) t = ftBoolean;
    else if (k.allInt32) t = ftInteger;
    else if (k.allInt) t = ftLargeint;
    else if (k.allNumber) t = ftFloat;
    else if (k.allDate) t = ftDate;
    else if (k.allDateTime) t = ftDateTime;
    else if (k.longest > kMemoThreshold) t = ftMemo;
    types[c] = t;
    AddField(table.names[c], t);
  }
  TRowStore& rows = Rows();
  for (auto& row : table.rows) {
    for (std::size_t c = 0; c < columns; ++c) {
      TextCell& cell = row[c];
      if (cell.kind == TextCell::kNull) {
        rows.AddNull();
        continue;
      }
      switch (types[c]) {
        case ftBoolean: rows.AddBool(AnsiSameText(cell.text, "true")); break;
        case ftInteger: case ftLargeint: rows.AddInt(std::strtoll(cell.text.c_str(), nullptr, 10)); break;
        case ftFloat: {
          double d = 0;  // from_chars: the C locale's point, whatever the process locale says
          std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), d);
          rows.AddFloat(d);
          break;
        }
        case ftDate: case ftDateTime: {
          TDateTime d = 0;
          TryParseIsoDateTime(cell.text, d);
          rows.AddFloat(d);
          break;
        }
        default: rows.AddText(cell.text);
      }
    }
    rows.EndRow();
    row = {};  // the text copy is no longer needed
  }
  SetSourceExhausted();
  SizeStringFieldsFromRows(kMaxDisplayWidth);
}

}  // namespace kestrane
