// Data source strings: every kind opens through OpenDataSource, a bare name is a table, and
// malformed strings or bad sources fail naming the source.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "kestrane/data/datasource.h"
#include "kestrane/data/dbf.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/exception.h"

namespace kestrane {
namespace {

TEST(DataSource, EveryFileKindOpens) {
  testing::TempDir dir;
  TSQLiteQuery setup;
  setup.SetDatabaseName(dir.File("s.db"));
  setup.SetReadOnly(false);
  // Every source below holds the same two people with Bob last, so one set of checks fits all the
  // kinds.
  setup.SetSQL("CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('Ann'), ('Bob');");
  setup.ExecSQL();
  TDbfWriter dbf;
  dbf.AddField("NAME", 'C', 10);
  dbf.AppendRecord({"Ann"});
  dbf.AppendRecord({"Bob"});
  dbf.SaveToFile(dir.File("people.dbf"));
  dir.Write("people.csv", "name\nAnn\nBob\n");
  dir.Write("people.json", R"([{"name": "Ann"}, {"name": "Bob"}])");

  // The three SQLite strings cover a bare table name, a full SELECT, and a kind in mixed case
  // followed by a schema-qualified table with blanks around it.
  const std::string sources[] = {
      "sqlite:" + dir.File("s.db") + "#people",
      "sqlite:" + dir.File("s.db") + "#SELECT name FROM people ORDER BY name",
      "SQLite:" + dir.File("s.db") + "# main.people ",
      "dbf:" + dir.File("people.dbf"),
      "csv:" + dir.File("people.csv"),
      "json:" + dir.File("people.json"),
  };
  for (const auto& source : sources) {
    auto ds = OpenDataSource(source);
    ASSERT_TRUE(ds->Active()) << source;
    EXPECT_EQ(ds->RecordCount(), 2) << source;
    ds->Last();
    // The dBase field is called NAME and the others name; the lookup ignores case, so one spelling
    // works for all of them.
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "Bob") << source;
  }
}

TEST(DataSource, MalformedStringsAndBadSourcesNameTheSource) {
  testing::TempDir dir;
  const std::string csv = dir.Write("x.csv", "a\n1\n");
  struct Case {
    std::string source, expected;
  };
  // A string's form is checked before its file: s.db is never created here, yet the complaint is
  // about the absent query. The CSV file does exist, so its failure can only come from the query
  // it was given. The PostgreSQL case needs nothing to be listening on port 1 of the local
  // machine, and its timeout bounds the wait.
  const Case cases[] = {
      {"people.csv", "expected KIND:LOCATION[#QUERY]"},
      {"csv:", "the location is empty"},
      {"excel:book.xls", "unknown kind 'excel'"},
      {"sqlite:" + dir.File("s.db"), "add #QUERY"},
      {"csv:" + csv + "#SELECT 1", "takes no #QUERY"},
      {"dbf:" + dir.File("none.dbf"), "dbf:" + dir.File("none.dbf") + ": file not found"},
      {"sqlite:" + dir.File("none.db") + "#t", "database file not found"},
      {"postgresql:host=127.0.0.1 port=1 connect_timeout=5#SELECT 1", "cannot connect"},
  };
  for (const auto& c : cases) {
    try {
      OpenDataSource(c.source);
      ADD_FAILURE() << c.source << ": no error";
    } catch (const Exception& e) {
      // Only a part of the message is compared, and the whole of it is printed on a mismatch.
      EXPECT_NE(e.Message().find(c.expected), std::string::npos) << c.source << " -> " << e.Message();
    }
  }
}

}  // namespace
}  // namespace kestrane
