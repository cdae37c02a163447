// The pull reader of JSON text (see json_reader.h).
#include "util/json_reader.h"

#include <cctype>

#include "host/utf8.h"
#include "kestrane/host/exception.h"

namespace kestrane {
namespace {

// Reads JSON by moving one cursor, pos_, forward over the text. A read skips white space, tests
// the character at the cursor, consumes its token and leaves the cursor just behind it; text that
// breaks the grammar goes to Fail, which throws and derives the place from the cursor. started_
// holds one character per open container, so its length is the nesting depth, and NextIn uses it
// to decide when a comma is due. A container once begun must be stepped with NextMember or
// NextItem until false, its value read or skipped between two calls.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at the start of `s`, or 0 when none is there.
std::size_t NumberLength(std::string_view s) {
  std::size_t i = 0, n = s.size();
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n && IsDigit(s[i])) ++i;
    return i > from;
  };
  if (i < n && s[i] == '-') ++i;
  // A leading zero stands alone: "012" gives length 1, and ReadNumber then refuses the digit
  // behind it.
  if (i < n && s[i] == '0') ++i;
  else if (!digits()) return 0;
  if (i < n && s[i] == '.' && (++i, !digits())) return 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i;
}

}  // namespace

JsonReader::JsonReader(std::string_view text, std::string where) : text_(text), where_(std::move(where)) {}

void JsonReader::Fail(const std::string& what) const {
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i)
    if (text_[i] == '\n') ++line, lineStart = i + 1;
  throw Exception(where_ + ": line " + std::to_string(line) + ", column " + std::to_string(pos_ - lineStart + 1) +
                  ": " + what);
}

void JsonReader::SkipSpace() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
    ++pos_;
}

std::size_t JsonReader::Offset() {
  SkipSpace();
  return pos_;
}

void JsonReader::Expect(char c, const char* what) {
  SkipSpace();
  if (Here() != c) Fail(std::string("expected ") + what);
  ++pos_;
}

char JsonReader::PeekChar() {
  SkipSpace();
  return Here();
}

JsonReader::Kind JsonReader::Peek() {
  SkipSpace();
  switch (Here()) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default:
      if (Here() == '-' || IsDigit(Here())) return Kind::Number;
      Fail(pos_ >= text_.size() ? "the text ends where a value was expected" : "expected a value");
  }
}

void JsonReader::BeginObject() { Open('{', "an object"); }

void JsonReader::BeginArray() { Open('[', "an array"); }

void JsonReader::Open(char bracket, const char* what) {
  SkipSpace();
  if (Here() != bracket) Fail(std::string("expected ") + what);
  // Hostile text can nest without end; no document of ours nests deeper than a few levels.
  if (started_.size() >= kMaxDepth) Fail("arrays and objects nested more than " + std::to_string(kMaxDepth) + " deep");
  ++pos_;
  started_ += '0';
}

// Steps through "[1,2]" so: the first call finds '0' and asks for no comma, the second consumes
// the comma, the third meets the bracket, pops the level and returns false. A container must be
// open, since back() and pop_back() need a non-empty started_.
bool JsonReader::NextIn(char close, const char* what) {
  SkipSpace();
  if (Here() == close) {
    ++pos_;
    started_.pop_back();
    return false;
  }
  if (started_.back() == '1') {
    if (Here() != ',') Fail(what);
    ++pos_;
    SkipSpace();
  }
  // A closing bracket is not looked for again after a comma, so "[1,]" returns true here and fails
  // when the caller reads the value.
  started_.back() = '1';
  return true;
}

bool JsonReader::NextMember(std::string& key) {
  if (!NextIn('}', "expected ',' or '}'")) return false;
  if (Here() != '"') Fail("expected a key in double quotes");
  key = ReadString();
  Expect(':', "':'");
  return true;
}

bool JsonReader::NextItem() { return NextIn(']', "expected ',' or ']'"); }

std::uint32_t JsonReader::ReadHex4() {
  if (pos_ + 4 > text_.size()) Fail("incomplete \\u escape");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else {
      // Step back so that the error names the bad digit, not the character after it.
      --pos_;
      Fail("bad hex digit in a \\u escape");
    }
  }
  return v;
}

std::string JsonReader::ReadString() {
  SkipSpace();
  if (Here() != '"') Fail("expected a string");
  const std::size_t open = pos_++;
  std::string out;
  while (true) {
    // The run of plain characters up to the next quote, escape or control character, at once.
    std::size_t plain = pos_;
    while (plain < text_.size() && text_[plain] != '"' && text_[plain] != '\\' &&
           static_cast<unsigned char>(text_[plain]) >= 0x20)
      ++plain;
    out.append(text_.data() + pos_, plain - pos_);
    pos_ = plain;
    if (pos_ >= text_.size()) {
      // Report the opening quote, which is more use than the end of the text.
      pos_ = open;
      Fail("the string is never closed");
    }
    const char c = text_[pos_++];
    if (c == '"') return out;
    if (c != '\\') {
      --pos_;
      Fail("a control character inside a string");
    }
    // At the end of the text this is '\0', which falls to the default case and fails.
    const char e = Here();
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
        if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
          pos_ += 2;
          const std::uint32_t low = ReadHex4();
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

std::string_view JsonReader::ReadNumber() {
  SkipSpace();
  const std::size_t length = NumberLength(text_.substr(pos_));
  // What follows a number must end it: "12x" or "1.5.2" is no number.
  std::size_t end = pos_ + length;
  // pos_ stays at the number's start until it is accepted, so Fail points there; end moves on only
  // to quote the whole malformed run.
  if (length == 0 || (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) ||
                                             text_[end] == '.' || text_[end] == '+' || text_[end] == '-'))) {
    while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '.' ||
                                  text_[end] == '+' || text_[end] == '-'))
      ++end;
    Fail("malformed number " + std::string(text_.substr(pos_, end - pos_)));
  }
  const std::string_view number = text_.substr(pos_, length);
  pos_ = end;
  return number;
}

// What follows the word is not checked here: the tail of "truex" is left for the next call, where
// NextIn or ExpectEnd refuses it.
bool JsonReader::ReadBool() {
  SkipSpace();
  if (text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  Fail("expected a value");
}

void JsonReader::ReadNull() {
  SkipSpace();
  if (text_.substr(pos_, 4) != "null") Fail("expected a value");
  pos_ += 4;
}

// Null and an empty string both come back as ""; a caller that must tell them apart has to Peek
// first.
std::string JsonReader::ReadScalar(const std::string& nestedWhat) {
  switch (Peek()) {
    case Kind::String: return ReadString();
    case Kind::Number: return std::string(ReadNumber());
    case Kind::Bool: return ReadBool() ? "true" : "false";
    case Kind::Null: ReadNull(); return "";
    case Kind::Array:
    case Kind::Object: break;
  }
  Fail(nestedWhat);
}

// Recursion goes one level per open container, so the depth limit in Open bounds the stack too.
// The result points into the reader's text and is valid only as long as that is.
std::string_view JsonReader::Skip() {
  const std::size_t start = Offset();
  switch (Peek()) {
    case Kind::String: ReadString(); break;
    case Kind::Number: ReadNumber(); break;
    case Kind::Bool: ReadBool(); break;
    case Kind::Null: ReadNull(); break;
    case Kind::Array:
      BeginArray();
      while (NextItem()) Skip();
      break;
    case Kind::Object: {
      BeginObject();
      std::string key;
      while (NextMember(key)) Skip();
      break;
    }
  }
  return text_.substr(start, pos_ - start);
}

bool JsonReader::AtEnd() {
  SkipSpace();
  return pos_ >= text_.size();
}

void JsonReader::ExpectEnd() {
  if (!AtEnd()) Fail("text after the end of the value");
}

}  // namespace kestrane
