// Planning a batch of reports, one per record of a dataset: which records this process makes
// (its shard), and the file each record's report goes to, from a name pattern with {FIELD}
// placeholders. Record values are made safe before they become part of a file name, so no value
// can lead a report out of the pattern's folder, and two records that come to the same file are
// told apart before anything is written: the first keeps the name, the later ones fail. Every
// shard plans all records, so they agree on clashes without talking to each other.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

class TDataSet;

// Record k (0-based, in the source's order) belongs to shard k mod Count.
struct BatchShard {
  int Index = 0;
  int Count = 1;
  bool Owns(std::int64_t record) const { return record % Count == Index; }
};

// "I/N" with 0 <= I < N; raises naming the fault otherwise.
BatchShard ParseShard(const std::string& text);

// A whole decimal number without sign or blanks, at most nine digits (so it fits an int), as a
// shard's index or count is written; nothing for anything else.
std::optional<int> ShardNumber(const std::string& text);

// A record value as it may stand in a file name: '/', '\\' and control characters become '_',
// a value of dots only has its dots made '_', and an empty value is "_".
std::string SafeNameValue(const std::string& value);

// An output name like "out/{REGION}/{ID}-{NAME}.pdf". "{{" and "}}" stand for braces.
class OutputPattern {
 public:
  // Raises for an unclosed or empty placeholder and for a pattern without any.
  explicit OutputPattern(const std::string& pattern);

  const std::string& Text() const { return pattern_; }
  // The field names of the placeholders, in order of appearance (repeats kept once).
  const std::vector<std::string>& Fields() const { return fields_; }
  // The folder of the pattern before its first placeholder ("." for none): every report lands
  // in it or beneath it.
  const std::string& Folder() const { return folder_; }

  // The file name for one record; valueOf gives a field's value, which is made safe first.
  std::string Expand(const std::function<std::string(const std::string& field)>& valueOf) const;

 private:
  struct Piece {
    std::string text;
    bool field;
  };
  std::string pattern_;
  std::vector<Piece> pieces_;
  std::vector<std::string> fields_;
  std::string folder_;
};

// One record of the batch as planned.
struct BatchItem {
  std::int64_t Record = 0;  // 0-based position in the source
  std::string Key;          // the key field's value, else the record's number
  std::string File;         // "" when the name could not be made
  std::string Error;        // why the record cannot be made: no name, or another's name
};

// Walks the dataset from its first record and plans every record this shard owns. keyField may
// be empty. Raises when a field of the pattern or the key field is not in the dataset. The
// dataset's cursor is left at its end.
std::vector<BatchItem> PlanBatch(TDataSet& records, const OutputPattern& pattern,
                                 const std::string& keyField, BatchShard shard);

// The planned name of the dataset's current record, for a worker to check that it stands on the
// record it was given (a source that changed between the plan and the run gives another name).
std::string BatchFileOf(const TDataSet& records, const OutputPattern& pattern);

}  // namespace kestrane
