// A small streaming JSON writer for everything the library and its programs write as JSON (check
// findings, the batch manifest, the server's and the demo's answers, the Python module's nested
// records): values are appended to a string in order, the writer puts in the commas and colons,
// strings are escaped by AppendJsonString, and numbers are written so that they read back exactly
// (integers as integers, doubles in their shortest round-trip form or with a fixed number of
// decimals; NaN and the infinities, which JSON lacks, as null). Line breaks go only where the
// caller asks for one, so the output's layout is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the object member whose value comes next.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  JsonWriter& Int(std::int64_t number);
  JsonWriter& Number(double number);
  JsonWriter& Fixed(double number, int decimals);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A value already written as JSON (a number's digits as another writer gave them).
  JsonWriter& RawValue(std::string_view json);
  // A line break before the next value (after its comma) or before the end of the container.
  JsonWriter& LineBreak();

 private:
  std::string& out_;
  std::vector<bool> filled_;  // per open container: a value has been written in it
  bool afterKey_ = false;
  bool lineBreak_ = false;

  void BeforeValue();
  JsonWriter& Close(char bracket);
};

}  // namespace kestrane
