// The CSV reader (RFC 4180): a header row, then records of the same number of fields; fields
// may be quoted with '"' (a doubled quote inside stands for one) and then hold delimiters and line
// breaks. Lines may end in CR LF or LF. An empty unquoted field is NULL, an empty quoted one "".
// Anything else (a stray quote, text after a closing quote, a short or long record, an open quote
// at the end) stops the read with the line and column where it was found.
//
// The file is read in chunks, never whole, and a record longer than the dataset's MaxLine stops
// the read as soon as it is seen: one endless line costs memory in proportion to the limit (about
// twice it, as a string grows), not to the line.
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/text_table.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "util/files.h"

namespace kestrane {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// "64 MiB" for a whole number of MiB, else the bytes.
std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = 1 << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

class CsvParser {
 public:
  CsvParser(FileReader& in, char delimiter, std::string where, std::size_t maxLine)
      : in_(in), delimiter_(delimiter), where_(std::move(where)), maxLine_(maxLine), buffer_(kChunk) {}

  TextTable Parse() {
    SkipByteOrderMark();
    TextTable table;
    std::vector<TextCell> record;
    std::size_t fields = 0;
    if (!ReadRecord(record, SIZE_MAX, fields)) throw Exception(where_ + ": the file is empty (no header row)");
    for (auto& cell : record) table.names.push_back(std::move(cell.text));
    while (true) {
      const int line = line_;
      // A record with more fields than the header is an error: those are counted, not kept.
      if (!ReadRecord(record, table.names.size(), fields)) break;
      if (fields == 1 && record[0].kind == TextCell::kNull && table.names.size() > 1)
        continue;  // a blank line
      if (fields != table.names.size())
        throw Exception(where_ + ": line " + std::to_string(line) + ": " + std::to_string(fields) +
                        " fields where the header has " + std::to_string(table.names.size()));
      table.rows.push_back(std::move(record));
      record = {};
    }
    return table;
  }

 private:
  FileReader& in_;
  char delimiter_;
  std::string where_;
  std::size_t maxLine_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;  // the bytes of buffer_ not yet taken
  std::uint64_t base_ = 0;         // the file offset of buffer_[0]
  int line_ = 1;
  int recordLine_ = 1;
  std::uint64_t lineStart_ = 0, recordStart_ = 0;

  std::uint64_t Offset() const { return base_ + pos_; }

  // Whether a byte is left, reading the next chunk when the buffer is used up.
  bool More() {
    if (pos_ < end_) return true;
    CheckLength();
    base_ += end_;
    pos_ = 0;
    try {
      end_ = in_.Read(buffer_.data(), buffer_.size());
    } catch (const Exception& e) {
      throw Exception(where_ + ": " + e.Message());
    }
    return end_ > 0;
  }

  // The first chunk is the whole file or a full chunk: the mark is in it if the file has one.
  void SkipByteOrderMark() {
    if (!More()) return;
    if (end_ >= 3 && std::string_view(buffer_.data(), 3) == "\xEF\xBB\xBF") {
      pos_ = 3;
      lineStart_ = recordStart_ = 3;
    }
  }

  void CheckLength() const {
    if (Offset() - recordStart_ <= maxLine_) return;
    throw Exception(where_ + ": line " + std::to_string(recordLine_) + " is longer than " +
                    SizeText(maxLine_) + ", the most a line may hold (--max-line)");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(where_ + ": line " + std::to_string(line_) + ", column " +
                    std::to_string(Offset() - lineStart_ + 1) + ": " + what);
  }

  void NewLine() {
    ++line_;
    lineStart_ = Offset();
  }

  // Reads one record, keeping its first `keep` fields in record and counting all of them in
  // fields; false at the end of the text.
  bool ReadRecord(std::vector<TextCell>& record, std::size_t keep, std::size_t& fields) {
    record.clear();
    fields = 0;
    recordStart_ = Offset();
    recordLine_ = line_;
    if (!More()) return false;
    TextCell cell;
    while (true) {
      cell.text.clear();
      if (buffer_[pos_] == '"') {
        ReadQuoted(cell);
      } else {
        ReadPlain(cell);
      }
      if (fields++ < keep) record.push_back(std::move(cell));
      CheckLength();
      if (!More()) return true;
      const char c = buffer_[pos_];
      if (c == delimiter_) {
        ++pos_;
        if (!More()) {  // a delimiter at the very end: one more field, empty
          if (fields++ < keep) record.emplace_back();
          return true;
        }
        continue;
      }
      if (c == '\r') ++pos_;
      if (More() && buffer_[pos_] == '\n') ++pos_;
      else if (c != '\r') Fail("unexpected character");
      NewLine();
      return true;
    }
  }

  void ReadPlain(TextCell& cell) {
    do {
      const std::size_t start = pos_;
      for (; pos_ < end_; ++pos_) {
        const char c = buffer_[pos_];
        if (c == delimiter_ || c == '\n' || c == '\r') break;
        if (c == '"') Fail("a quote inside an unquoted field");
      }
      cell.text.append(buffer_.data() + start, pos_ - start);
    } while (pos_ == end_ && More());
    cell.kind = cell.text.empty() ? TextCell::kNull : TextCell::kText;
  }

  void ReadQuoted(TextCell& cell) {
    const int openLine = line_;
    const std::uint64_t openColumn = Offset() - lineStart_ + 1;
    ++pos_;
    cell.kind = TextCell::kText;
    while (true) {
      if (!More())
        throw Exception(where_ + ": line " + std::to_string(openLine) + ", column " +
                        std::to_string(openColumn) + ": the quoted field is never closed");
      const std::size_t start = pos_;
      while (pos_ < end_ && buffer_[pos_] != '"' && buffer_[pos_] != '\n') ++pos_;
      cell.text.append(buffer_.data() + start, pos_ - start);
      if (pos_ == end_) continue;
      if (buffer_[pos_++] == '\n') {
        cell.text += '\n';
        NewLine();
        continue;
      }
      if (More() && buffer_[pos_] == '"') {  // a doubled quote
        cell.text += '"';
        ++pos_;
        continue;
      }
      if (More() && buffer_[pos_] != delimiter_ && buffer_[pos_] != '\n' && buffer_[pos_] != '\r')
        Fail("text after the closing quote");
      return;
    }
  }
};

}  // namespace

void TCsvDataSet::OpenSource() {
  const std::unique_ptr<FileReader> in = OpenFile("csv");
  TextTable table = CsvParser(*in, delimiter_, "csv:" + FileName(), maxLine_).Parse();
  LoadTable(table, false);
}

}  // namespace kestrane
