// The PostgreSQL driver against a real server started for this test process: types from the
// result's OIDs, NULLs, bytea, parameters (also bytes with NUL), cursors, master-detail, and the
// errors of bad SQL and a refused connection; and the client library, loaded at first use.
#include <gtest/gtest.h>

#include "data/libpq.h"
#include "data/pg_server.h"
#include "kestrane/data/postgres.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

// Checks the driver's results against one server that the whole suite shares, since starting one
// is slow. The suite's setup starts it and fills the tables; if that fails, the reason stays in
// why_ and each test skips itself with it. The tests only read these shared tables, so their order
// does not matter.
class PostgresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::PgTestServer;
    // A failed start leaves why_ non-empty, which is what SetUp() looks at. Returning here also
    // keeps the table setup from running without a server; server_ is still freed at the end of
    // the suite.
    if (!server_->Start(why_)) return;
    TPgQuery setup;
    setup.SetConnectionString(server_->ConnectionString());
    // The first row of t has a value in every column. The second comes from DEFAULT VALUES and, as
    // no column declares a default, is NULL throughout. The doubled backslash reaches the server
    // as \x00ff10, bytea's hex form for three bytes.
    setup.SetSQL(
        "CREATE TABLE t (b boolean, i2 smallint, i4 integer, i8 bigint, r real, d double precision,"
        " n numeric(10,2), m money, dt date, tm time, ts timestamp, tz timestamptz, vc varchar(20),"
        " ch char(3), tx text, by bytea, js jsonb);"
        "INSERT INTO t VALUES (true, 2, 4, 9000000000, 1.5, 2.25, 12.34, 1234.5, '2024-02-29',"
        " '07:30:15', '2024-02-29 13:05:09', '2024-02-29 13:05:09+00', 'Zoë', 'ab', 'plain',"
        " '\\x00ff10', '{\"a\": 1}');"
        "INSERT INTO t DEFAULT VALUES;"
        "CREATE TABLE customers (id integer, name text);"
        "INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');"
        "CREATE TABLE orders (customer integer, item text);"
        "INSERT INTO orders VALUES (1, 'pen'), (1, 'ink'), (3, 'cap');"
        "SET TIME ZONE 'UTC';");
    setup.ExecSQL();
  }
  static void TearDownTestSuite() {
    // Deleting the object runs its destructor, which stops the server and removes its folder.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp() keeps the test body from running, so no test uses a connection string
    // without a server behind it.
    if (!why_.empty()) GTEST_SKIP() << "PostgreSQL test server unavailable: " << why_;
  }

  std::unique_ptr<TPgQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TPgQuery>();
    q->SetConnectionString(server_->ConnectionString());
    q->SetSQL(sql);
    return q;
  }

  static testing::PgTestServer* server_;
  static std::string why_;
};

testing::PgTestServer* PostgresTest::server_ = nullptr;
std::string PostgresTest::why_;

TEST_F(PostgresTest, TypesFromOidsNullsAndCursor) {
  // The time zone belongs to a session, so the query sets it for itself: timestamptz is sent in
  // the session's zone, and only in UTC does tz show the same 13:05:09 as ts. NULLS LAST puts the
  // filled row first.
  auto q = Query("SET TIME ZONE 'UTC'; SELECT * FROM t ORDER BY b NULLS LAST");
  q->Open();
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime moment = day + EncodeTime(13, 5, 9, 0);
  struct Case {
    const char* field;
    TFieldType type;
    std::string text;
  };
  // Numbers and dates are expected through the library's own formatting functions, so the cases
  // don't depend on separators or date order. char(3) pads 'ab' to three characters, and the bytea
  // text needs its explicit length because its first byte is NUL.
  const Case cases[] = {
      {"b", ftBoolean, "True"},
      {"i2", ftSmallint, "2"},
      {"i4", ftInteger, "4"},
      {"i8", ftLargeint, "9000000000"},
      {"r", ftFloat, FloatToStr(1.5)},
      {"d", ftFloat, FloatToStr(2.25)},
      {"n", ftBCD, FloatToStr(12.34)},
      {"m", ftCurrency, FloatToStr(1234.5)},
      {"dt", ftDate, DateToStr(day)},
      {"tm", ftTime, TimeToStr(EncodeTime(7, 30, 15, 0))},
      {"ts", ftDateTime, DateTimeToStr(moment)},
      {"tz", ftDateTime, DateTimeToStr(moment)},
      {"vc", ftString, "Zoë"},
      {"ch", ftString, "ab "},
      {"tx", ftString, "plain"},
      {"by", ftBlob, std::string("\0\xff\x10", 3)},
      {"js", ftMemo, "{\"a\": 1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(q->FieldByName(c.field)->DataType(), c.type) << c.field;
    EXPECT_EQ(q->FieldByName(c.field)->AsString(), c.text) << c.field;
  }
  // The width is the one declared in varchar(20), not the length of the stored 'Zoë'.
  EXPECT_EQ(q->FieldByName("vc")->DisplayWidth(), 20);
  EXPECT_EQ(q->RecordCount(), 2);
  q->Last();
  EXPECT_TRUE(q->Eof() && !q->Bof());
  for (int i = 0; i < q->FieldCount(); ++i) EXPECT_TRUE(q->Fields(i)->IsNull()) << q->Fields(i)->FieldName();
  // From row 2, the first Prior() reaches row 1; the second finds nothing before it, sets Bof and
  // stays there, so i4 still reads 4.
  q->Prior();
  q->Prior();
  EXPECT_TRUE(q->Bof());
  EXPECT_EQ(q->FieldByName("i4")->AsInteger(), 4);
}

TEST_F(PostgresTest, ParametersAndMasterDetail) {
  // One value for A serves both places it appears, and names match whatever their letter case. The
  // double colon of a cast and a colon inside a quoted string must not be taken for parameters.
  auto echo = Query("SELECT :A::integer + 1 AS n, :B::text AS t, :BYTES::bytea AS raw, :A::int AS again,"
                    " ':not_a_param' AS s, :NULLED::text IS NULL AS isnull");
  echo->SetParam("a", 41);
  echo->SetParam("b", "it's");
  // The length is given because a plain literal would end at the NUL and lose the y.
  echo->SetParam("bytes", std::string("x\0y", 3));
  // A default-constructed value arrives as NULL, which the isnull column confirms.
  echo->SetParam("nulled", TFieldValue{});
  echo->Open();
  EXPECT_EQ(echo->FieldByName("n")->AsInteger(), 42);
  EXPECT_EQ(echo->FieldByName("t")->AsString(), "it's");
  EXPECT_EQ(echo->FieldByName("raw")->AsString(), std::string("x\0y", 3));
  EXPECT_EQ(echo->FieldByName("s")->AsString(), ":not_a_param");
  EXPECT_TRUE(echo->FieldByName("isnull")->AsBoolean());

  auto master = Query("SELECT id, name FROM customers ORDER BY id");
  auto detail = Query("SELECT item FROM orders WHERE customer = :ID ORDER BY item");
  master->Open();
  detail->SetMasterSource(master.get());
  detail->Open();
  std::string seen;
  // Opening the master left it on Ann, so no First() is needed. Each Next() makes the detail run
  // again; Bob has no orders, so nothing follows his colon. Sorting by item puts ink before pen,
  // though pen was inserted first.
  for (; !master->Eof(); master->Next()) {
    seen += master->FieldByName("name")->AsString() + ":";
    for (detail->First(); !detail->Eof(); detail->Next()) seen += detail->Fields(0)->AsString() + " ";
  }
  EXPECT_EQ(seen, "Ann:ink pen Bob:Cy:cap ");
}

TEST_F(PostgresTest, ErrorsNameTheSourceAndThePlace) {
  auto bad = Query("SELECT id,\n  nam FROM customers WHERE id = :ID");
  bad->SetParam("ID", 1);
  try {
    bad->Open();
    FAIL() << "no error";
  } catch (const Exception& e) {
    const std::string m = e.Message();
    EXPECT_NE(m.find("postgresql:host=127.0.0.1"), std::string::npos) << m;
    EXPECT_NE(m.find("column \"nam\" does not exist"), std::string::npos) << m;
    EXPECT_NE(m.find("line 2, column 3"), std::string::npos) << m;
  }
  EXPECT_FALSE(bad->Active());

  // The statement is valid but returns no result set, so Open() must throw; such statements go
  // through ExecSQL(), as in the suite's setup.
  auto noRows = Query("CREATE TEMP TABLE x (a int)");
  EXPECT_THROW(noRows->Open(), Exception);

  TPgQuery refused;
  // The port is the running server's, so the refusal comes from PostgreSQL itself. Trust
  // authentication asks for no password; the login fails because the role does not exist.
  refused.SetConnectionString("host=127.0.0.1 port=" + std::to_string(server_->Port()) +
                              " user=nobody_here password=secret dbname=postgres");
  refused.SetSQL("SELECT 1");
  try {
    refused.Open();
    FAIL() << "no error";
  } catch (const Exception& e) {
    const std::string m = e.Message();
    EXPECT_NE(m.find("cannot connect"), std::string::npos) << m;
    EXPECT_EQ(m.find("secret"), std::string::npos) << m;  // the password stays out of messages
  }
  EXPECT_FALSE(refused.Active());
}

// The client library is loaded when first needed; one that cannot be loaded is named, with the
// package that brings it, and a source opened without it says it cannot connect.
TEST(LibPq, AMissingLibraryIsNamed) {
  try {
    // Passing a made-up name forces the load to fail even where the real library is installed.
    LibPq missing("libpq-missing.so.0");
    FAIL() << "loaded a library that is not there";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("PostgreSQL's client library libpq-missing.so.0 is not installed"), std::string::npos)
        << e.Message();
    EXPECT_NE(e.Message().find("libpq5"), std::string::npos) << e.Message();
  }
  // This test stands outside the fixture, so it runs even when no server could start, and needs
  // the real client library to be present.
  EXPECT_NE(LibPq::Get().PQconnectdb, nullptr);
}

}  // namespace
}  // namespace kestrane
