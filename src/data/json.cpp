// The JSON reader: the file holds one array of objects, each object one record. Field names are
// the keys in order of first appearance, an object's keys named by their path (ADDRESS.CITY); a
// key an object lacks is NULL there. An array of records (or of plain values) under a key becomes
// a nested dataset of its own (see textfile.h). A syntax error, or a key whose shape changes from
// record to record, stops the read with the line and column where it was found.
#include <deque>
#include <unordered_map>

#include "data/text_table.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "util/json_reader.h"

namespace kestrane {

namespace {

// One dataset being read: the top records or those of one nested key.
struct ParsedTable {
  std::string path;
  std::size_t parent = 0;  // the table of the holders (unused for the top one)
  TextTable table;
  std::vector<std::size_t> holder;  // per row: the holder's row
  std::unordered_map<std::string, std::size_t> columnOf;  // key path -> column
  enum Shape : std::uint8_t { kValue, kObject, kArray };
  std::unordered_map<std::string, Shape> shapes;          // key path -> what it held
  std::unordered_map<std::string, std::size_t> childOf;   // key path -> nested table
};

class JsonParser {
 public:
  JsonParser(const std::string& text, std::string where) : json_(text, std::move(where)) {}

  // The top records first, then the nested tables in order of first appearance.
  std::deque<ParsedTable>& Parse() {
    tables_.emplace_back();
    if (json_.PeekChar() != '[') json_.Fail("expected an array of objects");
    json_.BeginArray();
    while (json_.NextItem()) {
      if (json_.PeekChar() != '{') json_.Fail("expected an object (one per record)");
      ReadRecord(0, 0);
    }
    if (!json_.AtEnd()) json_.Fail("text after the end of the array");
    for (ParsedTable& t : tables_)
      for (auto& row : t.table.rows) row.resize(t.table.names.size());
    return tables_;
  }

 private:
  JsonReader json_;
  std::deque<ParsedTable> tables_;  // a deque: references stay valid as nested tables are added

  struct Row {
    std::vector<TextCell> cells;
    std::vector<bool> seen;
  };

  void ReadRecord(std::size_t t, std::size_t holderRow) {
    const std::size_t index = tables_[t].table.rows.size();
    tables_[t].table.rows.emplace_back();
    tables_[t].holder.push_back(holderRow);
    Row row;
    ReadMembers(t, index, "", row);
    tables_[t].table.rows[index] = std::move(row.cells);
  }

  void SetShape(ParsedTable& table, const std::string& name, ParsedTable::Shape shape) {
    static const char* const kWhat[] = {"a plain value", "an object", "an array"};
    auto [it, added] = table.shapes.try_emplace(name, shape);
    if (!added && it->second != shape)
      json_.Fail("the value of \"" + name + "\" is " + kWhat[shape] + " here and " + kWhat[it->second] +
                 " in an earlier record");
  }

  std::size_t Column(std::size_t t, Row& row, const std::string& name) {
    ParsedTable& table = tables_[t];
    auto [it, added] = table.columnOf.try_emplace(name, table.table.names.size());
    if (added) table.table.names.push_back(name);
    const std::size_t column = it->second;
    if (row.cells.size() <= column) {
      row.cells.resize(column + 1);
      row.seen.resize(column + 1);
    }
    if (row.seen[column]) json_.Fail("the key \"" + name + "\" appears twice in one object");
    row.seen[column] = true;
    return column;
  }

  void ReadMembers(std::size_t t, std::size_t index, const std::string& prefix, Row& row) {
    json_.BeginObject();
    std::string key;
    while (json_.NextMember(key)) {
      const std::string name = prefix + key;
      switch (json_.Peek()) {
        case JsonReader::Kind::Object:
          SetShape(tables_[t], name, ParsedTable::kObject);
          ReadMembers(t, index, name + ".", row);
          break;
        case JsonReader::Kind::Array:
          SetShape(tables_[t], name, ParsedTable::kArray);
          ReadArray(Child(t, name), index);
          break;
        case JsonReader::Kind::Null:
          // A missing object or array: nothing of it in this record.
          if (auto it = tables_[t].shapes.find(name); it != tables_[t].shapes.end() && it->second != ParsedTable::kValue) {
            json_.ReadNull();
            break;
          }
          [[fallthrough]];
        default:
          SetShape(tables_[t], name, ParsedTable::kValue);
          const std::size_t column = Column(t, row, name);
          row.cells[column] = ReadScalar();
      }
    }
  }

  std::size_t Child(std::size_t t, const std::string& name) {
    if (auto it = tables_[t].childOf.find(name); it != tables_[t].childOf.end()) return it->second;
    const std::size_t child = tables_.size();
    ParsedTable& added = tables_.emplace_back();
    added.path = tables_[t].path.empty() ? name : tables_[t].path + "." + name;
    added.parent = t;
    tables_[t].childOf.emplace(name, child);
    return child;
  }

  void ReadArray(std::size_t t, std::size_t holderRow) {
    json_.BeginArray();
    while (json_.NextItem()) {
      switch (json_.Peek()) {
        case JsonReader::Kind::Object: ReadRecord(t, holderRow); break;
        case JsonReader::Kind::Array: json_.Fail("an array inside an array; its items must be objects or values");
        default: {
          Row row;
          tables_[t].holder.push_back(holderRow);
          SetShape(tables_[t], "VALUE", ParsedTable::kValue);
          const std::size_t column = Column(t, row, "VALUE");
          row.cells[column] = ReadScalar();
          tables_[t].table.rows.push_back(std::move(row.cells));
        }
      }
    }
  }

  TextCell ReadScalar() {
    switch (json_.Peek()) {
      case JsonReader::Kind::String: return {TextCell::kText, json_.ReadString()};
      case JsonReader::Kind::Number: return {TextCell::kNumber, std::string(json_.ReadNumber())};
      case JsonReader::Kind::Bool: return {TextCell::kBool, json_.ReadBool() ? "true" : "false"};
      default: json_.ReadNull(); return {TextCell::kNull, ""};
    }
  }
};

}  // namespace

TJsonDataSet::TJsonDataSet(TComponent* AOwner) : TTextFileDataSet(AOwner) {}

TJsonDataSet::~TJsonDataSet() { Close(); }

void TJsonDataSet::SetText(std::string text, std::string label) {
  if (Active()) Close();
  text_ = std::move(text);
  label_ = std::move(label);
  fromText_ = true;
}

void TJsonDataSet::OpenSource() {
  if (table_) {
    LoadTable(*table_, true);
    table_.reset();
    return;
  }
  const std::string text = fromText_ ? std::string() : ReadFile("json");
  JsonParser parser(fromText_ ? text_ : text, fromText_ ? label_ : "json:" + FileName());
  std::deque<ParsedTable>& tables = parser.Parse();
  nested_.clear();
  std::vector<std::size_t> rowsOf(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) rowsOf[i] = tables[i].table.rows.size();
  for (std::size_t i = 1; i < tables.size(); ++i) {
    ParsedTable& t = tables[i];
    NestedRecords n;
    n.path = t.path;
    n.parent = tables[t.parent].path;
    // The holders' rows come in order, so each holder's records stand together.
    n.first.assign(rowsOf[t.parent] + 1, 0);
    for (std::size_t h : t.holder) ++n.first[h + 1];
    for (std::size_t r = 1; r < n.first.size(); ++r) n.first[r] += n.first[r - 1];
    n.rows = std::make_unique<TJsonDataSet>();
    n.rows->table_ = std::make_unique<TextTable>(std::move(t.table));
    n.rows->Open();
    nested_.push_back(std::move(n));
  }
  LoadTable(tables[0].table, true);
}

}  // namespace kestrane
