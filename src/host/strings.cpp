// String lists: the shared TStrings operations (name=value access, text and delimited forms,
// files and streams) built on the few storage operations that TStringList implements with a
// vector of lines.
#include "kestrane/host/strings.h"

#include <algorithm>

#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

// Keeps a list of text lines and converts it to and from name=value pairs, line-broken text and
// delimited text. The shared operations reach the lines through a few storage calls such as Get,
// Put, Insert and Delete, which TStringList implements with index checks over a vector. Parsing
// clears the list and then adds item by item; files and streams carry the line-broken form.
// Lookups by line or by name go through CompareStrings, so the case setting of a TStringList
// affects them as well as sorting.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

int TStrings::Add(const std::string& s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

void TStrings::AddStrings(const TStrings& other) {
  // A live Count() would keep growing ahead of i when a list is added to itself; with n fixed the
  // list is doubled.
  const int n = other.Count();  // other may be this list
  for (int i = 0; i < n; ++i) Add(other.Get(i));
}

// The default ignores case; TStringList replaces it with a choice.
int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
  return AnsiCompareText(a, b);
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// The name ends at the first separator, and a line without one has an empty name. With '=' as
// separator, "a=b=c" gives "a".
std::string TStrings::Names(int index) const {
  const std::string line = Get(index);
  const auto pos = line.find(separator_);
  return pos == std::string::npos ? std::string() : line.substr(0, pos);
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    const std::string line = Get(i);
    const auto pos = line.find(separator_);
    // Without a separator pos is npos and substr yields the whole line, so a bare line "abc" is
    // found under the name "abc", although Names gives an empty string for it.
    if (CompareStrings(line.substr(0, pos), name) == 0) return i;
  }
  return -1;
}

// An empty result can mean a missing name, a line without a separator or an empty value;
// IndexOfName tells whether the name is there.
std::string TStrings::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value deletes the first line of that name, whereas SetValueFromIndex keeps the line
// with nothing after the separator.
void TStrings::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string line = name + separator_ + value;
  if (i >= 0) Put(i, line);
  else Add(line);
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string line = Get(index);
  const auto pos = line.find(separator_);
  return pos == std::string::npos ? std::string() : line.substr(pos + 1);
}

void TStrings::SetValueFromIndex(int index, const std::string& value) {
  const std::string line = Get(index);
  const auto pos = line.find(separator_);
  Put(index, (pos == std::string::npos ? line : line.substr(0, pos)) + separator_ + value);
}

// Every line gets a '\n', the last one too, so SetText can tell a list holding one empty line
// ("\n") from an empty list ("").
std::string TStrings::Text() const {
  std::string text;
  for (int i = 0, n = Count(); i < n; ++i) {
    text += Get(i);
    text += '\n';
  }
  return text;
}

// Accepts "\n", "\r" and "\r\n" as breaks. "a\r\nb\n\nc" gives "a", "b", "" and "c"; a break at
// the very end adds no further line.
void TStrings::SetText(const std::string& text) {
  Clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      Add(text.substr(start));
      break;
    }
    Add(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

// Quotes an item that holds a blank, the delimiter or the quote character, and doubles quotes
// inside it. With ',' and '"', the items x, a"b and an empty one become x,"a""b", and
// SetDelimitedText reads them back.
std::string TStrings::DelimitedText(char delimiter, char quoteChar) const {
  const int n = Count();
  if (n == 1 && Get(0).empty()) return std::string(2, quoteChar);  // else it would read as no item
  std::string text;
  for (int i = 0; i < n; ++i) {
    const std::string item = Get(i);
    const bool quote = std::any_of(item.begin(), item.end(), [&](char c) {
      return IsBlank(c) || c == quoteChar || c == delimiter;
    });
    if (i > 0) text += delimiter;
    if (!quote) {
      text += item;
      continue;
    }
    text += quoteChar;
    for (char c : item) {
      if (c == quoteChar) text += quoteChar;
      text += c;
    }
    text += quoteChar;
  }
  return text;
}

// Blanks outside quotes separate items just as the delimiter does: "a b,c" gives three items, and
// "a,,b" has an empty one in the middle. An unquoted item can be empty only at a delimiter, which
// is then consumed, so each round moves p forward.
void TStrings::SetDelimitedText(const std::string& text, char delimiter, char quoteChar) {
  Clear();
  const std::size_t n = text.size();
  std::size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (text[p] == quoteChar) {
      ++p;
      while (p < n) {
        if (text[p] == quoteChar) {
          // A doubled quote stands for one quote character and a single one closes the item. If
          // none closes it, the item runs to the end of the text.
          if (p + 1 < n && text[p + 1] == quoteChar) {
            item += quoteChar;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != delimiter) ++p;
      item = text.substr(start, p - start);
    }
    Add(item);
    skipBlanks();
    if (p < n && text[p] == delimiter) {
      if (p + 1 == n) Add("");  // a trailing delimiter ends with an empty item
      ++p;
      skipBlanks();
    }
  }
}

void TStrings::LoadFromStream(TStream& stream) { SetText(stream.ReadAll()); }

void TStrings::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

void TStrings::LoadFromFile(const std::string& fileName) { SetText(ReadFileBytes(fileName)); }

void TStrings::SaveToFile(const std::string& fileName) const { WriteFileBytes(fileName, Text()); }

// Compares exactly and in order, without CompareStrings, so lines differing only in case make the
// lists unequal.
bool TStrings::Equals(const TStrings& other) const {
  const int n = Count();
  if (n != other.Count()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

void TStrings::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TStrings*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Needed before Clear, which would otherwise empty the source too.
  if (other == this) return;
  Clear();
  AddStrings(*other);
}

// The limit is exclusive.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

std::string TStringList::Get(int index) const {
  CheckIndex(index, Count());
  return lines_[index];
}

void TStringList::Put(int index, const std::string& s) {
  CheckIndex(index, Count());
  lines_[index] = s;
}

void TStringList::Insert(int index, const std::string& s) {
  // One more than Count() is allowed, so that an index equal to Count() appends, as Add does.
  CheckIndex(index, Count() + 1);
  lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  lines_.erase(lines_.begin() + index);
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// Lines that compare equal keep their order: ignoring case, "b", "A", "a" becomes "A", "a", "b".
// The order is not maintained afterwards; a later Add still appends.
void TStringList::Sort() {
  std::stable_sort(lines_.begin(), lines_.end(), [this](const std::string& a, const std::string& b) {
    return CompareStrings(a, b) < 0;
  });
}

}  // namespace kestrane
