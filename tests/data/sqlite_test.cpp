// The SQLite driver: declared and value types, NULLs, parameters, cursors over more rows than the
// read-ahead, tables, writing, and the errors of a bad source.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "support/error_of.h"

namespace kestrane {
namespace {

using testing::ErrorOf;

using testing::TempDir;

// Runs TSQLiteQuery and TSQLiteTable against real database files in a temporary folder. Each test
// first creates its tables through Exec, which uses a short-lived writable query, and then reads
// them back through separate datasets on the same path. Those stay read-only unless a test turns
// that off, since read-only is the default. Query hands back a closed dataset, so a test can still
// set parameters or catch what Open raises. The fixture is built anew for each test, so no table
// carries over to the next.
void Exec(const std::string& path, const std::string& sql) {
  TSQLiteQuery q;
  q.SetDatabaseName(path);
  q.SetReadOnly(false);
  q.SetSQL(sql);
  q.ExecSQL();
}

class SQLiteTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialized from dir, so dir has to stay declared above it: members are constructed in
  // declaration order.
  std::string db = dir.File("test.db");

  std::unique_ptr<TSQLiteQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TSQLiteQuery>();
    q->SetDatabaseName(db);
    q->SetSQL(sql);
    return q;
  }
};

TEST_F(SQLiteTest, DeclaredTypesBecomeFieldTypesAndNullsStayNull) {
  // None of the columns has a default, so the DEFAULT VALUES row holds NULL in all of them.
  Exec(db,
       "CREATE TABLE t (i INTEGER, big BIGINT, r REAL, n NUMERIC(10,2), m MONEY, c CURRENCY,"
       " b BOOLEAN, d DATE, dt DATETIME, ts TIMESTAMP, tm TIME, name VARCHAR(30), txt TEXT,"
       " wide NVARCHAR(10), bl BLOB, pic IMAGE, ph PICTURE, gr GRAPHIC, memo MEMO);"
       "INSERT INTO t VALUES (7, 9000000000, 2.5, 12.25, 10, 3.5, 1, '2024-02-29',"
       " '2024-02-29 13:05:09', '2024-01-01T00:00:00', '07:30', 'Zoë', 'plain', 'ω',"
       " x'00FF10', x'89504E47', NULL, NULL, 'a\nb');"
       "INSERT INTO t DEFAULT VALUES;");
  auto q = Query("SELECT * FROM t");
  q->Open();
  struct Case {
    const char* field;
    TFieldType type;
    std::string text;
  };
  const TDateTime day = EncodeDate(2024, 2, 29);
  // Numbers, dates and times are expected in whatever form the host functions give, so the cases
  // do not depend on a fixed format. The blob needs an explicit length of 3 because its first byte
  // is NUL and would end a plain literal at once.
  const Case cases[] = {
      {"i", ftInteger, "7"},
      {"big", ftLargeint, "9000000000"},
      {"r", ftFloat, FloatToStr(2.5)},
      {"n", ftBCD, FloatToStr(12.25)},
      {"m", ftCurrency, FloatToStr(10)},
      {"c", ftCurrency, FloatToStr(3.5)},
      {"b", ftBoolean, "True"},
      {"d", ftDate, DateToStr(day)},
      {"dt", ftDateTime, DateTimeToStr(day + EncodeTime(13, 5, 9, 0))},
      {"ts", ftDateTime, DateTimeToStr(EncodeDate(2024, 1, 1))},
      {"tm", ftTime, TimeToStr(EncodeTime(7, 30, 0, 0))},
      {"name", ftString, "Zoë"},
      {"txt", ftString, "plain"},
      {"wide", ftWideString, "ω"},
      {"bl", ftBlob, std::string("\0\xff\x10", 3)},
      {"pic", ftGraphic, "\x89PNG"},
      {"ph", ftGraphic, ""},
      {"gr", ftGraphic, ""},
      {"memo", ftMemo, "a\nb"},
  };
  for (const auto& c : cases) {
    TField* f = q->FieldByName(c.field);
    EXPECT_EQ(f->DataType(), c.type) << c.field;
    EXPECT_EQ(f->AsString(), c.text) << c.field;
    EXPECT_EQ(f->DisplayLabel(), c.field);
  }
  // MONEY has numeric affinity, so SQLite stores the 10 as an integer; the currency field must
  // still hand it out as a double.
  EXPECT_TRUE(std::holds_alternative<double>(q->FieldByName("m")->Value()));
  // The width comes from the declared VARCHAR(30), not from the three letters of the value.
  EXPECT_EQ(q->FieldByName("name")->DisplayWidth(), 30);
  q->Next();
  // NULL keeps the declared field type and reads as empty text instead of raising.
  for (int i = 0; i < q->FieldCount(); ++i) {
    EXPECT_TRUE(q->Fields(i)->IsNull()) << q->Fields(i)->FieldName();
    EXPECT_EQ(q->Fields(i)->AsString(), "") << q->Fields(i)->FieldName();
  }
}

TEST_F(SQLiteTest, ExpressionsTakeTheTypesOfTheirValues) {
  Exec(db, "CREATE TABLE t (x);"
           "INSERT INTO t VALUES (NULL), (1);");
  // An expression has no declared type, and neither has column x, so the types here can come from
  // the values alone. The 300-character text makes its column a memo, while the 3-character one
  // stays a plain string.
  auto q = Query("SELECT 1 + 1 AS n, 2.5 * 2 AS f, 'ab' || 'c' AS s, x AS raw,"
                 " substr('" + std::string(300, 'z') + "', 1) AS long FROM t");
  q->Open();
  EXPECT_EQ(q->FieldByName("n")->DataType(), ftLargeint);
  EXPECT_EQ(q->FieldByName("f")->DataType(), ftFloat);
  EXPECT_EQ(q->FieldByName("s")->DataType(), ftString);
  EXPECT_EQ(q->FieldByName("s")->DisplayWidth(), 3);  // the widest value
  EXPECT_EQ(q->FieldByName("raw")->DataType(), ftLargeint);  // NULL first, then an integer
  EXPECT_EQ(q->FieldByName("long")->DataType(), ftMemo);
  EXPECT_EQ(q->FieldByName("f")->AsString(), "5");
  EXPECT_TRUE(q->FieldByName("raw")->IsNull());
}

TEST_F(SQLiteTest, DatesAndBooleansInOtherStorageClasses) {
  // SQLite keeps dates as text, Julian day numbers or Unix times, booleans as numbers or text.
  Exec(db, "CREATE TABLE t (d DATE, b BOOLEAN);"
           "INSERT INTO t VALUES ('2024-02-29', 'true'), (julianday('2024-02-29 12:00'), 0),"
           " (unixepoch('2024-02-29 06:00'), 'no'), ('not a date', 'maybe');");
  auto q = Query("SELECT d, b FROM t");
  q->Open();
  const TDateTime day = EncodeDate(2024, 2, 29);
  // A TDateTime counts days, so 12:00 adds 0.5 and 06:00 adds 6/24 = 0.25.
  const double expected[] = {day, day + 0.5, day + 0.25};
  const bool flags[] = {true, false, false};
  // The step after the third row leaves the cursor on the fourth, the unreadable one that the
  // checks below the loop rely on.
  for (int i = 0; i < 3; ++i, q->Next()) {
    EXPECT_DOUBLE_EQ(q->Fields(0)->AsDateTime(), expected[i]) << "row " << i;
    EXPECT_EQ(q->Fields(1)->AsBoolean(), flags[i]) << "row " << i;
  }
  EXPECT_EQ(q->Fields(0)->AsString(), "not a date");  // left as written
  EXPECT_THROW(q->Fields(0)->AsDateTime(), Exception);
  EXPECT_THROW(q->Fields(1)->AsBoolean(), Exception);
}

TEST_F(SQLiteTest, CursorAndBookmarksBeyondTheReadAhead) {
  Exec(db, "CREATE TABLE t (n INTEGER);"
           "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2500)"
           " INSERT INTO t SELECT n FROM c;");
  // Ordered, so that the value of n equals the record number and shows where the cursor stands.
  auto q = Query("SELECT n FROM t ORDER BY n");
  q->Open();
  EXPECT_TRUE(q->Bof());
  EXPECT_EQ(q->RecordCount(), 2500);  // reads to the end, the cursor stays
  EXPECT_EQ(q->RecNo(), 1);
  TBookmark first = q->GetBookmark();
  q->Last();
  // Last sets Eof although the cursor is on a valid record, whose value 2500 can still be read.
  EXPECT_TRUE(q->Eof());
  EXPECT_FALSE(q->Bof());
  EXPECT_EQ(q->Fields(0)->AsInteger(), 2500);
  TBookmark last = q->GetBookmark();
  q->Prior();
  EXPECT_EQ(q->Fields(0)->AsInteger(), 2499);
  q->GotoBookmark(first);
  EXPECT_EQ(q->Fields(0)->AsInteger(), 1);
  q->GotoBookmark(last);
  EXPECT_EQ(q->Fields(0)->AsInteger(), 2500);
  // There is no record after 2500, so Next has nowhere to go and Eof holds.
  q->Next();
  EXPECT_TRUE(q->Eof());

  auto walk = Query("SELECT n FROM t");
  walk->Open();
  std::int64_t sum = 0;
  for (; !walk->Eof(); walk->Next()) sum += walk->Fields(0)->AsInteger();
  // 1 + 2 + ... + 2500 = 3126250; a row lost or read twice where the read-ahead is refilled would
  // change the sum.
  EXPECT_EQ(sum, 2500 * 2501 / 2);
  EXPECT_EQ(walk->RecordCount(), 2500);

  auto empty = Query("SELECT n FROM t WHERE n < 0");
  empty->Open();
  // An empty result is at both ends at once, yet it still has its column.
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_EQ(empty->FieldCount(), 1);
}

TEST_F(SQLiteTest, NamedParameters) {
  Exec(db, "CREATE TABLE t (id INTEGER, name TEXT);"
           "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, NULL);");
  // Only :Low and :HIGH count as parameters. :THIS sits in a comment, which the line break ends,
  // and :nor_this is inside a string literal.
  auto q = Query("SELECT name FROM t WHERE id >= :Low AND id <= :HIGH -- not :THIS\n"
                 " AND name <> ':nor_this'");
  ASSERT_EQ(q->Params().size(), 2u);
  // The message spells the parameter as the SQL does. The failed Open leaves the query closed but
  // usable, and it opens below once both values are set.
  EXPECT_NE(ErrorOf([&] { q->Open(); }).find("No value for parameter 'Low'"), std::string::npos);
  EXPECT_FALSE(q->Active());
  // Parameter names match without regard to case: "low" fills :Low and "High" fills :HIGH.
  q->SetParam("low", 2);
  q->SetParam("High", std::int64_t{3});
  q->Open();
  // Ids 2 and 3 are in the range, but id 3 has a NULL name and drops out.
  EXPECT_EQ(q->RecordCount(), 1);  // NULL <> text is not true
  EXPECT_EQ(q->Fields(0)->AsString(), "two");
  EXPECT_THROW(q->SetParam("missing", 1), Exception);
}

TEST_F(SQLiteTest, TableDatasetAndWriting) {
  // The table's name is odd "name, with a space and a quote; inside SQL the quote has to be
  // doubled.
  Exec(db, "CREATE TABLE \"odd \"\"name\" (a TEXT)");
  TSQLiteQuery writer;
  writer.SetDatabaseName(db);
  writer.SetSQL("INSERT INTO \"odd \"\"name\" VALUES (:A)");
  EXPECT_NE(ErrorOf([&] { writer.ExecSQL(); }).find("read-only"), std::string::npos);
  writer.SetReadOnly(false);
  for (const char* v : {"x", "y"}) {
    // Setting a new value is enough to run the same statement again; ExecSQL returns the number of
    // rows it changed.
    writer.SetParam("A", v);
    EXPECT_EQ(writer.ExecSQL(), 1);
  }
  TSQLiteTable table;
  table.SetDatabaseName(db);
  // Takes the bare name; the quoting that SQL needs is left to the table dataset.
  table.SetTableName("odd \"name");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 2);
  table.Last();
  EXPECT_EQ(table.FieldByName("A")->AsString(), "y");
}

TEST_F(SQLiteTest, ReadOnlyQueryCannotWrite) {
  Exec(db, "CREATE TABLE t (a)");
  // RETURNING makes the INSERT yield rows, so it looks like a query to Open. The "readonly" in the
  // message is SQLite's own wording, unlike the "read-only" that ExecSQL gives above.
  auto q = Query("INSERT INTO t VALUES (1) RETURNING a");
  EXPECT_NE(ErrorOf([&] { q->Open(); }).find("readonly"), std::string::npos);
  EXPECT_FALSE(q->Active());
}

TEST_F(SQLiteTest, BadSourcesAreNamedWithThePlace) {
  Exec(db, "CREATE TABLE t (a)");
  struct Case {
    std::string database, sql, expected1, expected2;
  };
  const std::string junk = dir.Write("junk.db", std::string(4096, 'x'));
  const Case cases[] = {
      {dir.File("missing.db"), "SELECT 1", "sqlite:" + dir.File("missing.db"), "not found"},
      {db, "SELECT a\nFROM t WHER a = 1", "syntax error", "line 2, column 13"},
      {db, "SELECT nope FROM t", "no such column: nope", "sqlite:" + db},
      {db, "SELECT * FROM missing_table", "no such table", "sqlite:" + db},
      {db, "  ", "no SQL statement", ""},
      {db, "SELECT 1; SELECT 2", "one statement", "line 1, column 11"},
      {db, "CREATE TABLE u (a)", "returns no rows", ""},
      {junk, "SELECT 1", "not a database", junk},
      {"", "SELECT 1", "no database file", ""},
  };
  for (const auto& c : cases) {
    TSQLiteQuery q;
    q.SetDatabaseName(c.database);
    q.SetSQL(c.sql);
    const std::string message = ErrorOf([&] { q.Open(); });
    EXPECT_NE(message.find(c.expected1), std::string::npos) << c.sql << " -> " << message;
    EXPECT_NE(message.find(c.expected2), std::string::npos) << c.sql << " -> " << message;
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.FieldCount(), 0);
  }
}

}  // namespace
}  // namespace kestrane
