// The JSON writer (see json_writer.h).
#include "util/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/json_text.h"

namespace kestrane {

// Puts values out one after another, each first passing through here for its comma and any pending
// line break. filled_ gains a flag when a container opens and loses it in Close, so the parent's
// comma state returns. Key takes the member's comma itself and sets afterKey_, which lets the
// value follow the colon directly; a break requested between the two stays pending.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!filled_.empty()) {
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
  }
  if (lineBreak_) out_ += '\n';
  lineBreak_ = false;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  if (lineBreak_) out_ += '\n';
  lineBreak_ = false;
  out_ += bracket;
  if (!filled_.empty()) filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::EndObject() { return Close('}'); }

JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  AppendJsonString(out_, name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t number) {
  BeforeValue();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::Number(double number) {
  // This comes before BeforeValue because Null calls it too; a second call would add a stray
  // comma.
  if (!std::isfinite(number)) return Null();
  BeforeValue();
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::Fixed(double number, int decimals) {
  if (!std::isfinite(number)) return Null();
  BeforeValue();
  char digits[340];  // the largest double in fixed form, with room for the decimals
  // The clamp bounds the length: a sign, 309 digits, a point and 17 decimals make 328 characters,
  // within the 340.
  const auto result = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed,
                                    std::clamp(decimals, 0, 17));
  out_.append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::RawValue(std::string_view json) {
  // The text goes in unescaped and unchecked, so the caller must pass exactly one complete JSON
  // value.
  BeforeValue();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::LineBreak() {
  lineBreak_ = true;
  return *this;
}

}  // namespace kestrane
