// Reading SQL text as far as the database would split it into statements: string literals,
// quoted names, PostgreSQL's dollar quotes and escape strings, and comments are stepped over, so
// that a ";" inside any of them does not end a statement. The data pool's runners use it to make
// sure that the text they are given is one statement and nothing more.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane {

enum class SqlDialect { SQLite, PostgreSQL };

// Where a second statement starts in sql (the byte offset of its first character), or npos when
// sql holds one statement at most: a trailing ";" followed only by blanks, comments and further
// ";" is not a statement. Text left open at the end (an unterminated literal or comment) belongs
// to the statement it opened in, which the database then refuses.
std::size_t SecondStatementAt(std::string_view sql, SqlDialect dialect);

}  // namespace kestrane
