// The JSON reader: the file holds one array of flat objects, each object one record. Field names
// are the keys in order of first appearance; a key an object lacks is NULL there. Values must be
// scalars (string, number, true, false, null): a nested array or object, like any syntax error,
// stops the read with the line and column where it was found.
#include <cstdint>
#include <unordered_map>

#include "data/text_table.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "host/utf8.h"

namespace kestrane {

namespace {

class JsonParser {
 public:
  JsonParser(const std::string& text, std::string where) : text_(text), where_(std::move(where)) {}

  TextTable Parse() {
    TextTable table;
    SkipSpace();
    Expect('[', "an array of objects");
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
    } else {
      while (true) {
        ReadObject(table);
        SkipSpace();
        if (Peek() == ',') {
          ++pos_;
          SkipSpace();
          continue;
        }
        Expect(']', "',' or ']'");
        break;
      }
    }
    SkipSpace();
    if (pos_ < text_.size()) Fail("text after the end of the array");
    for (auto& row : table.rows) row.resize(table.names.size());
    return table;
  }

 private:
  const std::string& text_;
  std::string where_;
  std::size_t pos_ = 0;
  std::unordered_map<std::string, std::size_t> columnOf_;  // key -> column, in order of first use

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  [[noreturn]] void Fail(const std::string& what) const {
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i)
      if (text_[i] == '\n') ++line, lineStart = i + 1;
    throw Exception(where_ + ": line " + std::to_string(line) + ", column " +
                    std::to_string(pos_ - lineStart + 1) + ": " + what);
  }

  void Expect(char c, const char* what) {
    if (Peek() != c) Fail(std::string("expected ") + what);
    ++pos_;
  }

  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  void ReadObject(TextTable& table) {
    if (Peek() != '{') Fail("expected an object (one per record)");
    ++pos_;
    std::vector<TextCell> row(table.names.size());
    std::vector<bool> seen(table.names.size());
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      table.rows.push_back(std::move(row));
      return;
    }
    while (true) {
      SkipSpace();
      if (Peek() != '"') Fail("expected a key in double quotes");
      std::string key = ReadString();
      SkipSpace();
      Expect(':', "':'");
      SkipSpace();
      auto [it, added] = columnOf_.try_emplace(key, table.names.size());
      const std::size_t column = it->second;
      if (added) {
        table.names.push_back(key);
        row.resize(column + 1);
        seen.resize(column + 1);
      }
      if (seen[column]) Fail("the key \"" + key + "\" appears twice in one object");
      seen[column] = true;
      row[column] = ReadScalar(key);
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect('}', "',' or '}'");
      break;
    }
    table.rows.push_back(std::move(row));
  }

  TextCell ReadScalar(const std::string& key) {
    char c = Peek();
    if (c == '"') return {TextCell::kText, ReadString()};
    if (c == '{' || c == '[') Fail("the value of \"" + key + "\" is nested; records must be flat");
    std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                   text_[pos_] == '-' || text_[pos_] == '+' || text_[pos_] == '.'))
      ++pos_;
    std::string word = text_.substr(start, pos_ - start);
    if (word == "null") return {TextCell::kNull, ""};
    if (word == "true" || word == "false") return {TextCell::kBool, word};
    if (!word.empty() && (word[0] == '-' || std::isdigit(static_cast<unsigned char>(word[0])))) {
      if (!ValidNumber(word)) {
        pos_ = start;
        Fail("malformed number " + word);
      }
      return {TextCell::kNumber, word};
    }
    pos_ = start;
    Fail("expected a value");
  }

  static bool ValidNumber(const std::string& s) {
    std::size_t i = 0, n = s.size();
    auto digits = [&] {
      std::size_t from = i;
      while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      return i > from;
    };
    if (s[i] == '-') ++i;
    if (i < n && s[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < n && s[i] == '.' && (++i, !digits())) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digits()) return false;
    }
    return i == n;
  }

  std::uint32_t ReadHex4() {
    if (pos_ + 4 > text_.size()) Fail("incomplete \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else {
        --pos_;
        Fail("bad hex digit in a \\u escape");
      }
    }
    return v;
  }

  std::string ReadString() {
    const std::size_t open = pos_;
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) {
        pos_ = open;
        Fail("the string is never closed");
      }
      char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) {
        --pos_;
        Fail("a control character inside a string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = Peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = ReadHex4();
          if (cp >= 0xD800 && cp < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            std::uint32_t low = ReadHex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("a lone surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp < 0xE000) {
            Fail("a lone surrogate in a \\u escape");
          }
          AppendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          --pos_;
          Fail("unknown escape in a string");
      }
    }
  }
};

}  // namespace

void TJsonDataSet::SetText(std::string text, std::string label) {
  if (Active()) Close();
  text_ = std::move(text);
  label_ = std::move(label);
  fromText_ = true;
}

void TJsonDataSet::OpenSource() {
  if (fromText_) {
    TextTable table = JsonParser(text_, label_).Parse();
    LoadTable(table, true);
    return;
  }
  const std::string text = ReadFile("json");
  TextTable table = JsonParser(text, "json:" + FileName()).Parse();
  LoadTable(table, true);
}

}  // namespace kestrane
