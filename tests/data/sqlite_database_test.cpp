// A kept-open SQLite database: dBase records copied into an in-memory table read back through
// queries with their field types, nulls and the source's position kept, several queries on one
// database, and a query-only connection that refuses changes.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "kestrane/data/dbf.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/data/sqlite_database.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

using testing::TempDir;

class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDbfWriter writer;
    writer.AddField("id1", 'N', 5);
    writer.AddField("name", 'C', 20);
    writer.AddField("price", 'N', 10, 2);
    writer.AddField("paid", 'L');
    writer.AddField("due", 'D');
    writer.AddField("notes", 'M');
    writer.AppendRecord({1, "Ada", 12.5, true, EncodeDate(2024, 2, 29), "first\r\nsecond"});
    writer.AppendRecord({2});  // the rest blank
    writer.AppendRecord({3, "O'Brien", -3.0, false, EncodeDate(1999, 12, 31), ""});
    writer.SaveToFile(dir.File("test.dbf"));
    table.SetFileName(dir.File("test.dbf"));
    table.Open();
  }

  std::unique_ptr<TSQLiteQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TSQLiteQuery>();
    q->SetDatabase(&db);
    q->SetSQL(sql);
    q->Open();
    return q;
  }

  TempDir dir;
  TDbfTable table;
  TSQLiteDatabase db;
};

TEST_F(SQLiteDatabaseTest, CopiedRecordsReadBackWithTheirTypesAndNulls) {
  table.Next();  // the copy leaves the table where it was
  db.CopyDataSet(table, "test");
  EXPECT_EQ(table.RecNo(), 2);

  auto q = Query("SELECT * FROM test ORDER BY id1");
  ASSERT_EQ(q->RecordCount(), 3);
  struct Case {
    const char* field;
    TFieldType type;
    std::string first, second;  // the text of the first and the second (blank) record
  };
  const Case cases[] = {
      {"ID1", ftInteger, "1", "2"},
      {"NAME", ftString, "Ada", ""},
      {"PRICE", table.FieldByName("PRICE")->DataType(), FloatToStr(12.5), ""},
      {"PAID", ftBoolean, "True", ""},
      {"DUE", ftDate, DateToStr(EncodeDate(2024, 2, 29)), ""},
      {"NOTES", ftMemo, "first\r\nsecond", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField* f = q->FieldByName(c.field);
    EXPECT_EQ(f->DataType(), c.type);
    q->First();
    EXPECT_EQ(f->AsString(), c.first);
    q->Next();
    EXPECT_EQ(f->AsString(), c.second);
  }
  q->Last();
  EXPECT_EQ(q->FieldByName("NAME")->AsString(), "O'Brien");
  EXPECT_FALSE(q->FieldByName("PAID")->AsBoolean());
}

TEST_F(SQLiteDatabaseTest, QueriesShareTheDatabaseAndQueryOnlyRefusesChanges) {
  db.CopyDataSet(table, "test");
  db.SetQueryOnly();
  auto a = Query("SELECT name FROM test WHERE id1 = 1");
  auto b = Query("SELECT COUNT(*) AS n FROM test");
  EXPECT_EQ(a->FieldByName("NAME")->AsString(), "Ada");
  EXPECT_EQ(b->FieldByName("N")->AsInteger(), 3);
  a->Close();
  b.reset();  // a query going away leaves the connection open for the others
  a->Open();
  EXPECT_EQ(a->RecordCount(), 1);

  EXPECT_THROW(db.Exec("DELETE FROM test"), Exception);
  TSQLiteQuery writer;
  writer.SetDatabase(&db);
  writer.SetReadOnly(false);
  writer.SetSQL("UPDATE test SET name = 'x'");
  EXPECT_THROW(writer.ExecSQL(), Exception);
  EXPECT_THROW(Query("DELETE FROM test RETURNING id1"), Exception);
  // Neither lifting the mode nor another file joined to the connection.
  EXPECT_THROW(db.Exec("PRAGMA query_only = 0; DELETE FROM test"), Exception);
  EXPECT_THROW(db.Exec("ATTACH DATABASE ':memory:' AS other"), Exception);
  EXPECT_EQ(Query("SELECT COUNT(*) AS n FROM test")->FieldByName("N")->AsInteger(), 3);
}

TEST_F(SQLiteDatabaseTest, ACopyThatFailsLeavesNoTable) {
  db.CopyDataSet(table, "test");
  EXPECT_THROW(db.CopyDataSet(table, "test"), Exception);  // the name is taken
  table.Close();
  EXPECT_THROW(db.CopyDataSet(table, "other"), Exception);
  EXPECT_THROW(Query("SELECT * FROM other"), Exception);
  EXPECT_EQ(Query("SELECT COUNT(*) AS n FROM test")->FieldByName("N")->AsInteger(), 3);
}

}  // namespace
}  // namespace kestrane
