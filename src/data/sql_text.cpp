// The statement splitter of the data pool's runners (see sql_text.h).
#include "data/sql_text.h"

#include <cctype>

namespace kestrane {

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}

// The end of the quoted text that starts at i (sql[i] is the quote): the byte after its closing
// quote, a doubled quote standing for one; with backslash escapes, a backslash takes the next
// byte with it.
std::size_t AfterQuoted(std::string_view sql, std::size_t i, char close, bool backslashes) {
  for (++i; i < sql.size(); ++i) {
    if (backslashes && sql[i] == '\\') {
      ++i;
      continue;
    }
    if (sql[i] == close) {
      if (i + 1 < sql.size() && sql[i + 1] == close && close != ']') {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return sql.size();
}

// A PostgreSQL dollar quote's opening tag at i ("$$" or "$name$"): its length, 0 when none.
std::size_t DollarTag(std::string_view sql, std::size_t i) {
  std::size_t j = i + 1;
  if (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) return 0;  // $1 is a parameter
  while (j < sql.size() && IsNameChar(sql[j])) ++j;
  return j < sql.size() && sql[j] == '$' ? j + 1 - i : 0;
}

}  // namespace

std::size_t SecondStatementAt(std::string_view sql, SqlDialect dialect) {
  const bool pg = dialect == SqlDialect::PostgreSQL;
  bool ended = false;  // a ";" closed the first statement
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ';') {
      ended = ended || c == ';';
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n' && sql[i] != '\r') ++i;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      // PostgreSQL's block comments nest; SQLite's do not.
      int depth = 0;
      for (; i < sql.size(); ++i) {
        if (sql[i] == '/' && i + 1 < sql.size() && sql[i + 1] == '*') ++depth, ++i;
        else if (sql[i] == '*' && i + 1 < sql.size() && sql[i + 1] == '/') {
          ++i;
          if (--depth == 0 || !pg) {
            ++i;
            break;
          }
        }
      }
      continue;
    }
    if (ended) return i;
    if (c == '\'') {
      // E'...' (PostgreSQL): backslash escapes; the E must stand alone, not end a longer name.
      const bool escapes = pg && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                           (i < 2 || !IsNameChar(sql[i - 2]));
      i = AfterQuoted(sql, i, '\'', escapes);
    } else if (c == '"') {
      i = AfterQuoted(sql, i, '"', false);
    } else if (!pg && c == '`') {
      i = AfterQuoted(sql, i, '`', false);
    } else if (!pg && c == '[') {
      i = AfterQuoted(sql, i, ']', false);
    } else if (pg && c == '$' && (i == 0 || !IsNameChar(sql[i - 1])) && DollarTag(sql, i) > 0) {
      const std::size_t tag = DollarTag(sql, i);
      const std::size_t close = sql.find(sql.substr(i, tag), i + tag);
      i = close == std::string_view::npos ? sql.size() : close + tag;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

}  // namespace kestrane
