// The data pool's text with its values marked (see pool_text.h). The place of a tag is read by
// one pass over the template's bytes from the start of the text: between entries nothing is SQL;
// after an entry's opening marker ("<DS:" name ">", "<EXEC" name ">") the SQL is read as the
// databases read it (quoted literals and names, PostgreSQL's escape strings and dollar quotes,
// comments) up to its closing marker. Value bytes are passed over without changing the state: each
// was written as one whole literal (or as text inside the literal or comment it stands in), so it
// leaves the state as it found it.
#include "template/pool_text.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/ascii.h"

namespace kestrane {

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}

bool SameLetter(char a, char b) {
  return AsciiUpper(a) == AsciiUpper(b);
}

// The places of the positions (ascending) in text, read as the file head says.
class PlaceReader {
 public:
  PlaceReader(const std::string& text, const std::vector<bool>& value) : text_(text), value_(value) {}

  // The state at pos; positions must come in ascending order.
  PoolText::Place At(std::size_t pos, std::string& delimiter, std::string& entry, bool& inBrackets) {
    while (i_ < pos) Step();
    delimiter = delimiter_;
    entry = inEntry_ ? entry_ : std::string();
    inBrackets = inEntry_ && brackets_ > 0;
    return inEntry_ ? place_ : PoolText::Place::Bare;
  }

 private:
  const std::string& text_;
  const std::vector<bool>& value_;
  std::size_t i_ = 0;
  // Text before any marker is read as SQL (a part of a pool, as a block's body is); text between
  // an entry's closing marker and the next opening one is not SQL.
  bool inEntry_ = true;
  bool sawMarker_ = false;
  PoolText::Place place_ = PoolText::Place::Bare;
  int depth_ = 0;           // of nested block comments
  int brackets_ = 0;        // "[" open: a name to SQLite, a subscript to PostgreSQL
  std::string delimiter_;   // of the dollar quote being read
  std::string entry_;       // the opening marker of the entry being read

  bool TemplateAt(std::size_t at, std::string_view marker) const {
    if (at + marker.size() > text_.size()) return false;
    for (std::size_t k = 0; k < marker.size(); ++k)
      if (value_[at + k] || !SameLetter(text_[at + k], marker[k])) return false;
    return true;
  }
  char TemplateChar(std::size_t at) const { return at < text_.size() && !value_[at] ? text_[at] : '\0'; }

  void Step() {
    if (value_[i_]) {
      ++i_;
      return;
    }
    // A closing marker ends the entry whatever was open in it, as the entry is taken off there.
    for (const char* closing : {"</DS>", "</EXEC>"}) {
      if (TemplateAt(i_, closing)) {
        inEntry_ = false;
        i_ += std::string_view(closing).size();
        return;
      }
    }
    const char c = text_[i_];
    using P = PoolText::Place;
    // An opening marker starts an entry's SQL; one that stands inside a literal or comment of an
    // entry is text of that entry (the entry runs on to its closing marker).
    if (!inEntry_ || !sawMarker_ || place_ == PoolText::Place::Bare) {
      for (const char* opening : {"<DS:", "<EXEC"}) {
        if (TemplateAt(i_, opening)) {
          sawMarker_ = true;
          const std::size_t close = text_.find('>', i_);
          entry_ = text_.substr(i_, close == std::string::npos ? std::string::npos : close + 1 - i_);
          i_ = close == std::string::npos ? text_.size() : close + 1;
          inEntry_ = true;
          place_ = P::Bare;
          brackets_ = 0;
          return;
        }
      }
    }
    if (!inEntry_) {
      ++i_;
      return;
    }
    switch (place_) {
      case P::Bare:
        if (c == '\'') {
          const char before = i_ > 0 ? TemplateChar(i_ - 1) : '\0';
          const char beforeThat = i_ > 1 ? TemplateChar(i_ - 2) : '\0';
          place_ = (before == 'E' || before == 'e') && !IsNameChar(beforeThat) ? P::EscapeLiteral : P::Literal;
        } else if (c == '[') {
          ++brackets_;
        } else if (c == ']') {
          if (brackets_ > 0) --brackets_;
        } else if (c == '"' || c == '`') {
          delimiter_ = std::string(1, c);
          place_ = P::Name;
        } else if (c == '-' && TemplateChar(i_ + 1) == '-') {
          place_ = P::LineComment;
          ++i_;
        } else if (c == '/' && TemplateChar(i_ + 1) == '*') {
          place_ = P::BlockComment;
          depth_ = 1;
          ++i_;
        } else if (c == '$' && (i_ == 0 || !IsNameChar(TemplateChar(i_ - 1)))) {
          std::size_t j = i_ + 1;
          if (!std::isdigit(static_cast<unsigned char>(TemplateChar(j)))) {
            while (IsNameChar(TemplateChar(j))) ++j;
            if (TemplateChar(j) == '$') {
              delimiter_ = text_.substr(i_, j + 1 - i_);
              place_ = P::DollarQuoted;
              i_ = j;
            }
          }
        }
        break;
      case P::Literal:
        // A doubled quote is a quote inside the literal: read as closing and opening again.
        if (c == '\'') place_ = P::Bare;
        break;
      case P::EscapeLiteral:
        if (c == '\\') ++i_;
        else if (c == '\'') place_ = P::Bare;
        break;
      case P::Name:
        if (c == delimiter_[0]) place_ = P::Bare;
        break;
      case P::LineComment:
        // Only a line feed ends it: the entry's paragraph ends become blanks when it is taken off.
        if (c == '\n') place_ = P::Bare;
        break;
      case P::BlockComment:
        if (c == '*' && TemplateChar(i_ + 1) == '/') {
          ++i_;
          if (--depth_ == 0) place_ = P::Bare;
        } else if (c == '/' && TemplateChar(i_ + 1) == '*') {
          ++i_;
          ++depth_;
        }
        break;
      case P::DollarQuoted:
        if (TemplateAt(i_, delimiter_)) {
          i_ += delimiter_.size() - 1;
          place_ = P::Bare;
        }
        break;
    }
    ++i_;
  }
};

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? "''" : std::string(1, c);
  return result + "'";
}

// True when text is one SQL literal as it stands: a plain number, NULL, a quoted text whose
// inner quotes are all doubled ('...' or "...").
bool IsOneLiteral(const std::string& text) {
  if (IsPlainNumber(text) || AnsiUpperCase(text) == "NULL") return true;
  if (text.size() < 2 || (text[0] != '\'' && text[0] != '"') || text.back() != text[0]) return false;
  const char q = text[0];
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != q) continue;
    if (i + 2 < text.size() && text[i + 1] == q) ++i;
    else return false;
  }
  return true;
}

}  // namespace

bool IsPlainNumber(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i > start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

std::string SqlLiteralAt(const SqlValue& value, PoolText::Place place, char previous, char next,
                         std::string_view delimiter) {
  using P = PoolText::Place;
  // A NUL cannot travel in SQL text: it would end the text there.
  const std::string text = Replaced(value.text, std::string_view("\0", 1), "");
  const bool null = value.kind == SqlValue::Kind::Null;
  switch (place) {
    case P::Bare: {
      std::string literal;
      if (null) literal = "NULL";
      else if (IsPlainNumber(text)) literal = text;
      else if (value.kind == SqlValue::Kind::Literal && IsOneLiteral(text)) literal = text;
      else literal = Quoted(text);
      // Nothing beside it may join it into something else: "-" before a sign makes a comment,
      // a quote joins two literals, a letter before a quote makes a prefix (E'...', X'...').
      const char first = literal[0], last = literal.back();
      const bool quote = first == '\'' || first == '"';
      // "$" before a number makes a parameter.
      if ((previous == '-' && (first == '-' || first == '+')) || (quote && (previous == first || IsNameChar(previous))) ||
          previous == '$')
        literal.insert(0, " ");
      if (quote && next == last) literal += ' ';
      return literal;
    }
    case P::Literal:
      return null ? std::string() : Replaced(text, "'", "''");
    case P::EscapeLiteral:
      return null ? std::string() : Replaced(Replaced(text, "\\", "\\\\"), "'", "''");
    case P::LineComment:
      return Replaced(Replaced(text, "\r", " "), "\n", " ");
    case P::BlockComment:
      return Replaced(Replaced(text, "*/", "* /"), "/*", "/ *");
    case P::DollarQuoted:
      if (text.find(delimiter) != std::string::npos)
        throw Exception("the value holds " + std::string(delimiter) + ", which would end the dollar-quoted text it stands in");
      return null ? std::string() : text;
    case P::Name:
      break;
  }
  throw Exception("it stands inside a quoted name: a value cannot stand for a name (a table or a column), only for a value");
}

std::size_t PoolText::Find(std::string_view marker, std::size_t from, bool ignoreCase) const {
  if (marker.empty()) return std::string::npos;
  for (std::size_t at = from; at + marker.size() <= text_.size(); ++at) {
    std::size_t k = 0;
    while (k < marker.size() && !value_[at + k] &&
           (ignoreCase ? SameLetter(text_[at + k], marker[k]) : text_[at + k] == marker[k]))
      ++k;
    if (k == marker.size()) return at;
  }
  return std::string::npos;
}

PoolText PoolText::Substr(std::size_t pos, std::size_t n) const {
  PoolText result;
  result.text_ = text_.substr(pos, n);
  result.value_.assign(value_.begin() + static_cast<std::ptrdiff_t>(pos),
                       value_.begin() + static_cast<std::ptrdiff_t>(pos + result.text_.size()));
  return result;
}

void PoolText::Erase(std::size_t pos, std::size_t n) {
  n = std::min(n, text_.size() - pos);
  text_.erase(pos, n);
  value_.erase(value_.begin() + static_cast<std::ptrdiff_t>(pos), value_.begin() + static_cast<std::ptrdiff_t>(pos + n));
}

void PoolText::Insert(std::size_t pos, const PoolText& piece) {
  text_.insert(pos, piece.text_);
  value_.insert(value_.begin() + static_cast<std::ptrdiff_t>(pos), piece.value_.begin(), piece.value_.end());
}

std::vector<PoolText::Hole> PoolText::FindTags(const std::vector<std::string>& tags, std::size_t from,
                                               std::size_t to) const {
  to = std::min(to, text_.size());
  std::vector<Hole> holes;
  if (from >= to || tags.empty()) return holes;
  std::vector<std::ptrdiff_t> source;
  const std::string upper = AnsiUpperCaseMapped(text_, source);
  std::vector<bool> taken(text_.size(), false);  // bytes of earlier tags' occurrences
  for (int t = 0; t < static_cast<int>(tags.size()); ++t) {
    const std::string needle = AnsiUpperCase(tags[t]);
    if (needle.empty()) continue;
    for (std::size_t p = upper.find(needle); p != std::string::npos; p = upper.find(needle, p + 1)) {
      const std::ptrdiff_t first = source[p];
      const std::ptrdiff_t last = source[p + needle.size()];
      if (first < 0 || last < 0 || static_cast<std::size_t>(first) < from || static_cast<std::size_t>(last) > to)
        continue;
      const auto b = static_cast<std::size_t>(first), e = static_cast<std::size_t>(last);
      bool free = true;
      for (std::size_t k = b; k < e && free; ++k) free = !value_[k] && !taken[k];
      if (!free) continue;
      std::fill(taken.begin() + first, taken.begin() + last, true);
      holes.push_back(Hole{b, e - b, t, Place::Bare, {}, {}, false});
      p = p + needle.size() - 1;
    }
  }
  std::sort(holes.begin(), holes.end(), [](const Hole& a, const Hole& b) { return a.at < b.at; });
  PlaceReader reader(text_, value_);
  for (Hole& hole : holes) hole.place = reader.At(hole.at, hole.delimiter, hole.entry, hole.inBrackets);
  return holes;
}

PoolText PoolText::Filled(std::size_t from, std::size_t to, const std::vector<Hole>& holes,
                          const std::vector<std::string>& tags, const ValueOf& valueOf,
                          const std::string& where) const {
  to = std::min(to, text_.size());
  PoolText result;
  result.text_.reserve(to - from);
  std::size_t copied = from;
  auto copy = [&](std::size_t until) {
    result.text_.append(text_, copied, until - copied);
    result.value_.insert(result.value_.end(), value_.begin() + static_cast<std::ptrdiff_t>(copied),
                         value_.begin() + static_cast<std::ptrdiff_t>(until));
    copied = until;
  };
  for (const Hole& hole : holes) {
    if (hole.at < from || hole.at + hole.length > to) continue;
    copy(hole.at);
    const char previous = hole.at > 0 && !value_[hole.at - 1] ? text_[hole.at - 1] : '\0';
    const std::size_t after = hole.at + hole.length;
    const char next = after < text_.size() && !value_[after] ? text_[after] : '\0';
    std::string literal;
    try {
      literal = SqlLiteralAt(valueOf(hole.tag), hole.place, previous, next, hole.delimiter);
      // Whatever SQLite and PostgreSQL make of the text inside "[...]", a "]" would end it.
      if (hole.inBrackets && literal.find(']') != std::string::npos)
        throw Exception("the value holds ], which would end the brackets it stands in");
    } catch (const Exception& e) {
      throw Exception("data pool" + (hole.entry.empty() ? std::string() : " entry " + hole.entry) +
                      (where.empty() ? std::string() : " (at " + where + ")") + ": " + tags[hole.tag] + ": " +
                      e.Message());
    }
    result.text_ += literal;
    result.value_.insert(result.value_.end(), literal.size(), true);
    copied = after;
  }
  copy(to);
  return result;
}

void PoolText::ReplaceTags(const std::vector<std::string>& tags, const ValueOf& valueOf, const std::string& where) {
  const std::vector<Hole> holes = FindTags(tags);
  if (holes.empty()) return;
  *this = Filled(0, size(), holes, tags, valueOf, where);
}

std::ostream& operator<<(std::ostream& out, const PoolText& text) { return out << text.text_; }

}  // namespace kestrane
