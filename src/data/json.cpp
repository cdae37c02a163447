// The JSON reader: the file holds one array of flat objects, each object one record. Field names
// are the keys in order of first appearance; a key an object lacks is NULL there. Values must be
// scalars (string, number, true, false, null): a nested array or object, like any syntax error,
// stops the read with the line and column where it was found.
#include <unordered_map>

#include "data/text_table.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "util/json_reader.h"

namespace kestrane {

namespace {

class JsonParser {
 public:
  JsonParser(const std::string& text, std::string where) : json_(text, std::move(where)) {}

  TextTable Parse() {
    TextTable table;
    if (json_.PeekChar() != '[') json_.Fail("expected an array of objects");
    json_.BeginArray();
    while (json_.NextItem()) ReadObject(table);
    if (!json_.AtEnd()) json_.Fail("text after the end of the array");
    for (auto& row : table.rows) row.resize(table.names.size());
    return table;
  }

 private:
  JsonReader json_;
  std::unordered_map<std::string, std::size_t> columnOf_;  // key -> column, in order of first use

  void ReadObject(TextTable& table) {
    if (json_.PeekChar() != '{') json_.Fail("expected an object (one per record)");
    json_.BeginObject();
    std::vector<TextCell> row(table.names.size());
    std::vector<bool> seen(table.names.size());
    std::string key;
    while (json_.NextMember(key)) {
      auto [it, added] = columnOf_.try_emplace(key, table.names.size());
      const std::size_t column = it->second;
      if (added) {
        table.names.push_back(key);
        row.resize(column + 1);
        seen.resize(column + 1);
      }
      if (seen[column]) json_.Fail("the key \"" + key + "\" appears twice in one object");
      seen[column] = true;
      row[column] = ReadScalar(key);
    }
    table.rows.push_back(std::move(row));
  }

  TextCell ReadScalar(const std::string& key) {
    switch (json_.Peek()) {
      case JsonReader::Kind::String: return {TextCell::kText, json_.ReadString()};
      case JsonReader::Kind::Number: return {TextCell::kNumber, std::string(json_.ReadNumber())};
      case JsonReader::Kind::Bool: return {TextCell::kBool, json_.ReadBool() ? "true" : "false"};
      case JsonReader::Kind::Null: json_.ReadNull(); return {TextCell::kNull, ""};
      case JsonReader::Kind::Array:
      case JsonReader::Kind::Object: break;
    }
    json_.Fail("the value of \"" + key + "\" is nested; records must be flat");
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
