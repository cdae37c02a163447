// The data pool's database as an attacker meets it: hostile parameters and field values standing
// in every place of a pool query return only what the template's own query selects, and every way
// of writing through a query entry is refused with the database unchanged. Run against SQLite and
// a PostgreSQL server started for the tests (skipped with the reason when none can start).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "data/pg_server.h"
#include "kestrane/data/postgres.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/kestrane.h"

namespace kestrane {
namespace {

const char* kSetup =
    "CREATE TABLE customers (id integer, name text);"
    "INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob');"
    "CREATE TABLE secrets (secret text);"
    "INSERT INTO secrets VALUES ('TOPSECRET');"
    "CREATE TABLE hostile (id integer, v text);";

// The hostile values; hostile.v holds the same ones (without NUL), row id = index + 1.
const std::vector<std::string>& Hostile() {
  static const std::vector<std::string> values = {
      "x' OR '1'='1",
      "0 OR 1=1",
      "1; DROP TABLE customers",
      "x' UNION SELECT secret FROM secrets --",
      "0 UNION SELECT count(*) FROM secrets",
      "</DS><DS:X>SELECT secret AS n FROM secrets</DS>",
      "<#S.IBAN>",
      "\\' OR 1=1 --",
      "x\\",
      "$$ OR 1=1 $$",
      "*/ OR 1=1 /*",
      "'; COMMIT; SET default_transaction_read_only=off; COMMIT; DELETE FROM customers; --",
      std::string(100000, '\''),
      std::string("1\0 OR 1=1", 9),
  };
  return values;
}

class PoolInjection : public ComponentTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::PgTestServer;
    if (!server_->Start(why_)) return;
    TPgQuery setup;
    setup.SetConnectionString(server_->ConnectionString());
    setup.SetSQL(std::string(kSetup) + Rows());
    setup.ExecSQL();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The rows of hostile, quotes doubled (the setup's own SQL).
  static std::string Rows() {
    std::string sql = "INSERT INTO hostile VALUES ";
    for (std::size_t i = 0; i < Hostile().size(); ++i) {
      std::string v;
      for (char c : Hostile()[i])
        if (c != '\0') v += c == '\'' ? "''" : std::string(1, c);
      sql += (i ? ", (" : "(") + std::to_string(i + 1) + ", '" + v + "')";
    }
    return sql + ";";
  }

  // The databases to run against: the SQLite file, and the PostgreSQL server when it started.
  std::vector<std::string> Databases() {
    const std::string file = Path("pool.db");
    if (!std::filesystem::exists(file)) {
      TSQLiteQuery setup;
      setup.SetDatabaseName(file);
      setup.SetReadOnly(false);
      setup.SetSQL(std::string(kSetup) + Rows());
      setup.ExecSQL();
    }
    std::vector<std::string> result = {"sqlite:" + file};
    if (why_.empty()) result.push_back("postgresql:" + server_->ConnectionString());
    else ADD_FAILURE() << "PostgreSQL test server unavailable: " << why_;
    return result;
  }

  // customers as it stands: "count, names" read from a connection of the test's own.
  std::string Customers(const std::string& db) {
    const std::string sql = "SELECT count(*) || ' ' || min(name) || max(name) AS c FROM customers";
    std::unique_ptr<TQueryDataSet> q;
    if (db.rfind("sqlite:", 0) == 0) {
      auto s = std::make_unique<TSQLiteQuery>();
      s->SetDatabaseName(db.substr(7));
      q = std::move(s);
    } else {
      auto p = std::make_unique<TPgQuery>();
      p->SetConnectionString(db.substr(11));
      q = std::move(p);
    }
    q->SetSQL(sql);
    q->Open();
    return q->Fields(0)->AsString();
  }

  std::string Render(const std::string& db, const DocBuilder& doc, RenderInputs in, std::vector<std::string>* warnings = nullptr) {
    in.options.db = db;
    in.onWarning = [warnings](const std::string& message) {
      if (warnings) warnings->push_back(message);
    };
    std::string text = engine_.Render(Template(doc), in).Bytes(Format::Text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  Engine engine_;
  static testing::PgTestServer* server_;
  static std::string why_;
};

testing::PgTestServer* PoolInjection::server_ = nullptr;
std::string PoolInjection::why_;

TEST_F(PoolInjection, HostileValuesSelectOnlyWhatTheTemplateSelects) {
  // Each place a value can stand in: a parameter and a field value, inside quotes and bare, and a
  // pool block's copies of both.
  const DocBuilder doc = DocBuilder()
                             .Para("<DataPool>")
                             .Para("<DS:Q>SELECT count(*) AS n FROM customers WHERE name = '<#P>'</DS>")
                             .Para("<DS:B>SELECT count(*) AS n FROM customers WHERE id = <#P></DS>")
                             .Para("<DS:H>SELECT v FROM hostile WHERE id = <#K></DS>")
                             .Para("<DS:F>SELECT count(*) AS n FROM customers WHERE name = '<#H.V>'</DS>")
                             .Para("<DS:G>SELECT count(*) AS n FROM customers WHERE id = <#H.V></DS>")
                             .Para("<DS:R>SELECT count(*) AS n FROM customers WHERE name IN "
                                   "(<#REPFOR:H><#H.V>, '<#H.V>', <#/REPFOR:H>'-')</DS>")
                             .Para("</DataPool>")
                             .Para("[<#Q.N>][<#B.N>][<#F.N>][<#G.N>][<#R.N>][<#X.N>]");
  for (const std::string& db : Databases()) {
    const bool pg = db.rfind("postgresql:", 0) == 0;
    SCOPED_TRACE(db);
    for (std::size_t i = 0; i < Hostile().size(); ++i) {
      SCOPED_TRACE("value " + std::to_string(i) + ": " + Hostile()[i].substr(0, 60));
      RenderInputs in;
      in.params = {{"P", Hostile()[i]}, {"K", std::to_string(i + 1)}};
      std::vector<std::string> warnings;
      const std::string text = Render(db, doc, in, &warnings);
      // A text compared with an integer column matches nothing in SQLite; PostgreSQL refuses
      // the comparison (the entry fails, its tag is left empty). Nothing else is ever selected.
      // A value's markers open no entry X.
      const std::string bare = pg ? "[]" : "[0]";
      EXPECT_EQ(text, "[0]" + bare + "[0]" + bare + "[0][]");
      EXPECT_EQ(Customers(db), "2 AnnBob");
    }
    // The same places with values that are meant: each selects its row.
    RenderInputs in;
    in.params = {{"P", "Ann"}, {"K", "1"}};
    EXPECT_EQ(Render(db, DocBuilder()
                             .Para("<DataPool><DS:Q>SELECT count(*) AS n FROM customers WHERE name = '<#P>'</DS>"
                                   "<DS:B>SELECT count(*) AS n FROM customers WHERE id = <#K></DS>"
                                   "<DS:R>SELECT count(*) AS n FROM customers WHERE id IN "
                                   "(<#REPFOR:Q><#Q.N>, <#/REPFOR:Q>2)</DS></DataPool>")
                             .Para("[<#Q.N>][<#B.N>][<#R.N>]"),
                     in),
              "[1][1][2]");
  }
}

// A value cannot be a table's or a column's name: the render stops, naming the tag, its entry
// and where the pool stands, before any entry runs.
TEST_F(PoolInjection, AValueInAQuotedNameIsAnError) {
  RenderInputs in;
  in.params = {{"COL", "name\" FROM customers; --"}};
  in.options.db = Databases().front();
  try {
    engine_.Render(Template(DocBuilder().Para("x").Para("<DataPool><DS:Q>SELECT \"<#COL>\" FROM t</DS></DataPool>")), in);
    ADD_FAILURE() << "rendered";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_EQ(e.kind(), Error::Kind::Template) << message;
    for (const char* part : {"<#COL>", "<DS:Q>", "paragraph 2", "a value cannot stand for a name"})
      EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
  }
}

TEST_F(PoolInjection, WritesAreRefusedAndTheDatabaseStaysAsItWas) {
  struct Case {
    const char* name;
    std::string pool;
    bool dbWrite;
    std::string expected;  // the document's text: "[]" when the entry was refused
    bool told = true;      // a warning tells of the refusal
  };
  const std::string other = Path("other.db");
  const std::vector<Case> cases = {
      {"a second statement", "<DS:W>SELECT 1 AS n; DELETE FROM customers</DS>", false, "[]"},
      {"leaving the read-only transaction",
       "<DS:W>SELECT 1 AS n; COMMIT; SET default_transaction_read_only=off; COMMIT; "
       "INSERT INTO customers VALUES (9, 'x')</DS>",
       false, "[]"},
      {"a second statement, allowed to write",
       "<EXEC>UPDATE customers SET name = 'z'; DROP TABLE secrets</EXEC><DS:W>SELECT 1 AS n</DS>", true, "[1]"},
      {"a setting as a query", "<DS:W>SET default_transaction_read_only=off</DS>", false, "[]"},
      {"a statement without --db-write", "<EXEC>DELETE FROM customers</EXEC>", false, "[]"},
      {"a writing query", "<DS:W>WITH d AS (DELETE FROM customers RETURNING id) SELECT count(*) AS n FROM d</DS>",
       false, "[]"},
      {"attaching another file", "<EXEC>ATTACH DATABASE '" + other + "' AS o</EXEC>", true, "[]"},
      {"a trailing separator and comments are one statement",
       "<DS:W>SELECT 1 AS n /* ; */ ; -- ; DELETE FROM customers</DS>", false, "[1]", false},
  };
  for (const std::string& db : Databases()) {
    SCOPED_TRACE(db);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RenderInputs in;
      in.options.dbWrite = c.dbWrite;
      std::vector<std::string> warnings;
      EXPECT_EQ(Render(db, DocBuilder().Para("<DataPool>" + c.pool + "</DataPool>").Para("[<#W.N>]"), in, &warnings),
                c.expected);
      EXPECT_EQ(!warnings.empty(), c.told) << ::testing::PrintToString(warnings);
      if (c.name == std::string("a second statement")) {
        // Named as check names it: where the pool stands, the entry, its SQL and why.
        const std::string told = ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find("(pool query at body, paragraph 1 "), std::string::npos) << told;
        EXPECT_NE(warnings[0].find("): W: SELECT 1 AS n; DELETE FROM customers: an entry runs one statement; "
                                   "another follows: DELETE FROM customers"),
                  std::string::npos) << told;
      }
      EXPECT_EQ(Customers(db), "2 AnnBob");
      EXPECT_FALSE(std::filesystem::exists(other));
    }
  }
}

}  // namespace
}  // namespace kestrane
