// The CSV reader (RFC 4180): a header row, then records of the same number of fields; fields
// may be quoted with '"' (a doubled quote inside stands for one) and then hold delimiters and line
// breaks. Lines may end in CR LF or LF. An empty unquoted field is NULL, an empty quoted one "".
// Anything else (a stray quote, text after a closing quote, a short or long record, an open quote
// at the end) stops the read with the line and column where it was found.
#include "data/text_table.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

class CsvParser {
 public:
  CsvParser(const std::string& text, char delimiter, std::string where)
      : text_(text), delimiter_(delimiter), where_(std::move(where)) {}

  TextTable Parse() {
    TextTable table;
    std::vector<TextCell> record;
    if (!ReadRecord(record)) throw Exception(where_ + ": the file is empty (no header row)");
    for (auto& cell : record) table.names.push_back(cell.text);
    while (true) {
      const int line = line_;
      if (!ReadRecord(record)) break;
      if (record.size() == 1 && record[0].kind == TextCell::kNull && table.names.size() > 1)
        continue;  // a blank line
      if (record.size() != table.names.size())
        throw Exception(where_ + ": line " + std::to_string(line) + ": " +
                        std::to_string(record.size()) + " fields where the header has " +
                        std::to_string(table.names.size()));
      table.rows.push_back(std::move(record));
      record = {};
    }
    return table;
  }

 private:
  const std::string& text_;
  char delimiter_;
  std::string where_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t lineStart_ = 0;

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(where_ + ": line " + std::to_string(line_) + ", column " +
                    std::to_string(pos_ - lineStart_ + 1) + ": " + what);
  }

  void NewLine() {
    ++line_;
    lineStart_ = pos_;
  }

  // Reads one record; false at the end of the text.
  bool ReadRecord(std::vector<TextCell>& record) {
    record.clear();
    if (pos_ >= text_.size()) return false;
    while (true) {
      TextCell cell;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        ReadQuoted(cell);
      } else {
        std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != delimiter_ && text_[pos_] != '\n' &&
               text_[pos_] != '\r') {
          if (text_[pos_] == '"') Fail("a quote inside an unquoted field");
          ++pos_;
        }
        cell.text = text_.substr(start, pos_ - start);
        cell.kind = cell.text.empty() ? TextCell::kNull : TextCell::kText;
      }
      record.push_back(std::move(cell));
      if (pos_ >= text_.size()) return true;
      char c = text_[pos_];
      if (c == delimiter_) {
        ++pos_;
        continue;
      }
      if (c == '\r') ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      else if (c != '\r') Fail("unexpected character");
      NewLine();
      return true;
    }
  }

  void ReadQuoted(TextCell& cell) {
    const int openLine = line_;
    const std::size_t openColumn = pos_ - lineStart_ + 1;
    ++pos_;
    cell.kind = TextCell::kText;
    while (true) {
      if (pos_ >= text_.size())
        throw Exception(where_ + ": line " + std::to_string(openLine) + ", column " +
                        std::to_string(openColumn) + ": the quoted field is never closed");
      char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {
          cell.text += '"';
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] != delimiter_ && text_[pos_] != '\n' &&
            text_[pos_] != '\r')
          Fail("text after the closing quote");
        return;
      }
      cell.text += c;
      if (c == '\n') NewLine();
    }
  }
};

}  // namespace

void TCsvDataSet::OpenSource() {
  const std::string where = "csv:" + FileName();
  const std::string text = ReadFile("csv");
  TextTable table = CsvParser(text, delimiter_, where).Parse();
  LoadTable(table, false);
}

}  // namespace kestrane
