// The one JSON reader of the project: the data source's records, the server's request parts and
// the demo's bodies are read with it. It pulls one value at a time from text it does not copy, so
// a large array of records is read without building a tree, and every error names the line and
// column where it was found ("WHERE: line L, column C: WHAT"). Numbers are kept as written (and
// checked against JSON's grammar): the reader never rounds a value it does not need to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

class JsonReader {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  // `where` begins every error message (a file name, a request part).
  JsonReader(std::string_view text, std::string where);

  // The kind of the next value; fails when the text there starts no value.
  Kind Peek();
  // The next character that is not white space, '\0' at the end.
  char PeekChar();

  // An object: BeginObject, then NextMember (which reads the key) and the member's value, until
  // NextMember returns false at the closing brace. Arrays likewise with NextItem.
  void BeginObject();
  bool NextMember(std::string& key);
  void BeginArray();
  bool NextItem();

  std::string ReadString();
  std::string_view ReadNumber();  // the literal as written
  bool ReadBool();
  void ReadNull();
  // A null, boolean, number or string as text: a string's value, a number as written, "true" or
  // "false", and "" for null. Fails on an array or object with `nestedWhat`.
  std::string ReadScalar(const std::string& nestedWhat);
  // Any value, checked and passed over; returns its text as written.
  std::string_view Skip();

  // Nothing but white space may follow the value read.
  void ExpectEnd();
  bool AtEnd();  // nothing but white space is left
  [[noreturn]] void Fail(const std::string& what) const;
  // Offset of the next character not yet read (white space skipped).
  std::size_t Offset();

 private:
  std::string_view text_;
  std::string where_;
  std::size_t pos_ = 0;
  // Per open container: whether its first member or item was read (a comma is due before the next).
  std::string started_;

  static constexpr std::size_t kMaxDepth = 256;
  void Open(char bracket, const char* what);
  char Here() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void SkipSpace();
  void Expect(char c, const char* what);
  bool NextIn(char close, const char* what);
  std::uint32_t ReadHex4();
};

}  // namespace kestrane
