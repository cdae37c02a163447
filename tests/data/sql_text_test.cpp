// Where SQL text holds a second statement: a ";" inside a literal, a quoted name, a dollar quote
// or a comment ends nothing, and a trailing ";" with blanks and comments after it is no statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/sql_text.h"

namespace kestrane {
namespace {

TEST(SqlText, SecondStatementAt) {
  constexpr std::size_t none = std::string::npos;
  struct Case {
    std::string sql;
    std::size_t sqlite, postgres;  // where the second statement starts
  };
  const std::vector<Case> cases = {
      {"SELECT 1", none, none},
      {"SELECT 1;", none, none},
      {"SELECT 1 ; ; -- x; y\n /* ; */ ", none, none},
      {"SELECT 1; DROP TABLE t", 10, 10},
      {"SELECT 1;DROP TABLE t", 9, 9},
      {"SELECT ';' AS a, \";\" AS b", none, none},
      {"SELECT 'it''s; x'", none, none},
      {"SELECT 1 -- ; DROP\n; DELETE", 21, 21},
      {"SELECT 1 /* ; */; DELETE", 18, 18},
      // PostgreSQL's nested comments; SQLite's end at the first "*/".
      {"SELECT 1 /* /* */ ; DELETE */", 20, none},
      // An escape string's \' is a quote inside it; elsewhere a backslash is plain.
      {"SELECT E'\\'; x'", 13, none},
      {"SELECT '\\'; x'", 12, 12},
      {"SELECT $$;$$; x", 10, 14},
      {"SELECT $q$ $$; $q$; x", 15, 20},
      {"SELECT $1; x", 11, 11},
      {"SELECT `;`, [;]; x", 17, 9},
      {"SELECT 'open; x", none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SecondStatementAt(c.sql, SqlDialect::SQLite), c.sqlite);
    EXPECT_EQ(SecondStatementAt(c.sql, SqlDialect::PostgreSQL), c.postgres);
  }
}

}  // namespace
}  // namespace kestrane
