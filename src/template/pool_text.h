// The data pool's text while the steps fill it: the text itself and which of its bytes were
// written as values (custom tag values, field values, the copies' values of a pool block). Markers
// are looked for only in the template's own bytes, so a value that holds "</DS>", "<EXEC", a tag
// or a quote is never read as one; and each value goes in as exactly one SQL literal, written for
// the place its tag stands in (bare, inside a quoted literal, inside a comment), which is read from
// the template's bytes alone.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// A value as it goes into the pool's SQL.
struct SqlValue {
  enum class Kind {
    Text,     // any text: a number when it is one, else a string literal
    Literal,  // an SQL form made for a query (1/0, "#0.00", a quoted date): kept when it is one literal
    Null,     // no value: NULL, or nothing inside a literal
  };
  Kind kind = Kind::Text;
  std::string text;
};

class PoolText {
 public:
  // Where a byte of the text stands in the SQL of its entry.
  enum class Place { Bare, Literal, EscapeLiteral, Name, LineComment, BlockComment, DollarQuoted };

  PoolText() = default;
  // Text that came from the template.
  PoolText(std::string text) : text_(std::move(text)), value_(text_.size(), false) {}  // NOLINT: implicit
  PoolText(const char* text) : PoolText(std::string(text)) {}                      // NOLINT: implicit

  const std::string& Text() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  bool IsValue(std::size_t i) const { return value_[i]; }

  // The first occurrence of the marker at or after from whose bytes all came from the template;
  // ASCII letters compared without regard to case when ignoreCase. npos when there is none.
  std::size_t Find(std::string_view marker, std::size_t from = 0, bool ignoreCase = true) const;
  PoolText Substr(std::size_t pos, std::size_t n = std::string::npos) const;
  void Erase(std::size_t pos, std::size_t n);
  void Insert(std::size_t pos, const PoolText& piece);
  void Append(const PoolText& piece) { Insert(size(), piece); }

  // A tag found in the text: where it stands, which of the tags looked for, and its place.
  struct Hole {
    std::size_t at, length;
    int tag;
    Place place;
    std::string delimiter;  // of a dollar-quoted text ("$$", "$x$")
    std::string entry;      // the opening marker of its entry ("<DS:Q>"), "" for none
    bool inBrackets;        // inside "[...]" of the template
  };
  // The occurrences in [from, to) of the tags (letter case compared as ReplaceUpStr compares it),
  // in text order; an occurrence that overlaps a value or an earlier tag's occurrence is not one.
  std::vector<Hole> FindTags(const std::vector<std::string>& tags, std::size_t from = 0,
                             std::size_t to = std::string::npos) const;
  // The text of [from, to) with each hole filled by its tag's value, written for its place (an
  // Exception naming the tag, and where when given, for a place no value can take). holes are
  // FindTags' for that range.
  using ValueOf = std::function<SqlValue(int tag)>;
  PoolText Filled(std::size_t from, std::size_t to, const std::vector<Hole>& holes,
                  const std::vector<std::string>& tags, const ValueOf& valueOf,
                  const std::string& where = "") const;
  // Every occurrence of each tag replaced by its value (FindTags, then Filled over the whole text).
  void ReplaceTags(const std::vector<std::string>& tags, const ValueOf& valueOf,
                   const std::string& where = "");

  friend bool operator==(const PoolText& a, std::string_view b) { return a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const PoolText& text);

 private:
  std::string text_;
  std::vector<bool> value_;  // per byte of text_: written as a value
};

// The text of one value at a place of the SQL; previous and next are the template bytes beside it
// ('\0' for none), so that a bare value never runs into them. Throws Exception for a name (a
// value cannot stand for one) and for a dollar-quoted text that holds its closing delimiter.
std::string SqlLiteralAt(const SqlValue& value, PoolText::Place place, char previous, char next,
                         std::string_view delimiter = {});

// True for the plain decimal forms: an optional sign, digits, an optional fraction of digits and
// an optional exponent.
bool IsPlainNumber(std::string_view text);

}  // namespace kestrane
