// Shards, safe output names and the plan of a batch (see batch.h).
#include "core/batch.h"

#include <unordered_map>

#include "core/batch_manifest.h"
#include "kestrane/host/db.h"
#include "kestrane/host/exception.h"

namespace kestrane {

// Turns the texts of a shard and an output pattern into checked values, then walks a dataset once
// to give its records file names. PlanBatch expands the pattern through BatchFileOf, and each
// value passes SafeNameValue on its way in, so clashes are judged on the final names. A fault in
// the shard, the pattern or a field's name raises an Exception, while a name that cannot be made
// or is already taken is noted in that record's item. PlanBatch moves the dataset's cursor;
// BatchFileOf reads the record it stands on.
std::optional<int> ShardNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

BatchShard ParseShard(const std::string& text) {
  const std::size_t slash = text.find('/');
  // Without a slash the whole text is read as the index and the count stays empty, so "3" is
  // refused below. "1/2/3" is refused too, because its count would be "2/3".
  const std::optional<int> index = ShardNumber(text.substr(0, slash));
  const std::optional<int> count =
      slash == std::string::npos ? std::nullopt : ShardNumber(text.substr(slash + 1));
  if (!index || !count) throw Exception("expected a shard as I/N (0 <= I < N), got: " + text);
  // A zero count must not get through: Owns takes the record number modulo it.
  if (*count == 0 || *index >= *count)
    throw Exception("shard " + text + " does not exist: I counts from 0 to N-1");
  return {*index, *count};
}

std::string SafeNameValue(const std::string& value) {
  if (value.empty()) return "_";
  std::string safe = value;
  bool dotsOnly = true;
  for (char& c : safe) {
    // UTF-8 bytes from 0x80 up would be negative in a signed char and pass for control characters;
    // unsigned, they are kept.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    if (c != '.') dotsOnly = false;
  }
  // ".." becomes "__", while "../a" is ".._a" by now and keeps its dots.
  if (dotsOnly) safe.assign(safe.size(), '_');
  return safe;
}

OutputPattern::OutputPattern(const std::string& pattern) : pattern_(pattern) {
  std::string literal;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Doubled braces are taken before single ones: "{{{ID}}}" reads as a literal brace, the field
    // ID and a closing brace, so ID 7 gives "{7}".
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == '}') throw Exception("output pattern " + pattern + ": a '}' without its '{' (write }} for one)");
    if (c != '{') {
      literal += c;
      continue;
    }
    const std::size_t close = pattern.find('}', i + 1);
    if (close == std::string::npos)
      throw Exception("output pattern " + pattern + ": a '{' without its '}' (write {{ for one)");
    const std::string field = pattern.substr(i + 1, close - i - 1);
    if (field.empty() || field.find('{') != std::string::npos)
      throw Exception("output pattern " + pattern + ": a placeholder needs a field name, as in {ID}");
    // Fixed at the first placeholder, while literal still holds all the text before it:
    // "out/a-{ID}" gives "out", and "/{ID}" gives "/".
    if (fields_.empty()) {
      const std::size_t slash = literal.rfind('/');
      folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : literal.substr(0, slash);
    }
    if (!literal.empty()) pieces_.push_back({std::move(literal), false});
    // A moved-from string has no promised content, so it is emptied before the next literal is
    // gathered.
    literal.clear();
    pieces_.push_back({field, true});
    bool known = false;
    for (const std::string& f : fields_) known = known || f == field;
    if (!known) fields_.push_back(field);
    i = close;
  }
  if (!literal.empty()) pieces_.push_back({std::move(literal), false});
  if (fields_.empty())
    throw Exception("output pattern " + pattern +
                    " names no {FIELD}: every record would write the same file");
}

std::string OutputPattern::Expand(
    const std::function<std::string(const std::string& field)>& valueOf) const {
  // A safe value holds no '/' and is never dots alone, and every value brings at least one
  // character that is not a dot: whatever the values, the folders are the pattern's own.
  std::string name;
  for (const Piece& piece : pieces_) name += piece.field ? SafeNameValue(valueOf(piece.text)) : piece.text;
  return name;
}

std::string BatchFileOf(const TDataSet& records, const OutputPattern& pattern) {
  return pattern.Expand([&records](const std::string& field) { return records.FieldByName(field)->AsString(); });
}

std::vector<BatchItem> PlanBatch(TDataSet& records, const OutputPattern& pattern,
                                 const std::string& keyField, BatchShard shard) {
  for (const std::string& field : pattern.Fields()) {
    if (records.FindField(field) == nullptr)
      throw Exception("the output pattern names " + field + ", which is not a field of the records");
  }
  const TField* key = nullptr;
  if (!keyField.empty()) {
    key = records.FindField(keyField);
    if (key == nullptr) throw Exception("the key " + keyField + " is not a field of the records");
  }
  std::vector<BatchItem> items;
  std::unordered_map<std::string, std::int64_t> firstRecordOf;
  std::int64_t record = 0;
  for (records.First(); !records.Eof(); records.Next(), ++record) {
    BatchItem item;
    item.Record = record;
    try {
      item.File = BatchFileOf(records, pattern);
      // emplace leaves an existing entry alone, so a third record with the same name is also told
      // the number of the first.
      const auto [it, isNew] = firstRecordOf.emplace(item.File, record);
      if (!isNew) {
        item.Error = "the output " + item.File + " is record " + std::to_string(it->second) + "'s";
      } else if (IsManifestName(item.File, pattern)) {
        item.Error = "the output " + item.File + " is the name of the batch's manifest";
      }
    } catch (const Exception& e) {
      item.Error = e.Message();
    }
    // Skipped only after its name is entered: under shard 1/2, record 1 still clashes with record
    // 0, which another shard makes.
    if (!shard.Owns(record)) continue;
    item.Key = key != nullptr ? key->AsString() : std::to_string(record);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace kestrane
