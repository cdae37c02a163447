// `kestrane render --db`: the data pool's queries run on a database, read-only, its statements
// only with --db-write; failing entries named on stderr and skipped. The invoice report built
// here (order header from pool queries depending on one another, the orders as a repeated block
// holding their lines' dataset table as its detail, a REPFOR in the pool, macros on and off, an
// unterminated last entry) must open in LibreOffice and python-docx.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/doc_builder.h"
#include "kestrane/data/sqlite.h"
#include "support/cli_run.h"

namespace {

using kestrane::word::testing::DocBuilder;
using namespace kestrane::testing;

class RenderDb : public ::testing::Test {
 protected:
  RenderDb() {
    Exec("CREATE TABLE customers (id INTEGER, name TEXT, city TEXT);"
         "INSERT INTO customers VALUES (1, 'O''Neil', 'Cork'), (2, 'Bo', 'Oslo');"
         "CREATE TABLE orders (id INTEGER, customer INTEGER, placed TEXT, printed INTEGER);"
         "INSERT INTO orders VALUES (10, 1, '2024-03-01', 0), (11, 1, '2024-04-02', 0),"
         " (12, 2, '2024-05-03', 0);"
         "CREATE TABLE lines (order_id INTEGER, item TEXT, qty INTEGER, price REAL);"
         "INSERT INTO lines VALUES (10, 'pen', 2, 1.5), (10, 'ink', 1, 4.0), (11, 'cap', 3, 2.0),"
         " (12, 'pad', 1, 9.0);");
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Db() const { return Path("shop.db"); }

  void Exec(const std::string& sql) const {
    kestrane::TSQLiteQuery q;
    q.SetDatabaseName(Db());
    q.SetReadOnly(false);
    q.SetSQL(sql);
    q.ExecSQL();
  }
  std::string Scalar(const std::string& sql) const {
    kestrane::TSQLiteQuery q;
    q.SetDatabaseName(Db());
    q.SetSQL(sql);
    q.Open();
    return q.Fields(0)->AsString();
  }

  // Runs `kestrane render ARGS`, stdin from /dev/null; the exit status, stderr in err.
  int Run(const std::string& args, std::string& err) const {
    const CliRun run = RunKestrane("render " + args, dir_);
    err = run.err;
    return run.status;
  }

  TempDir dir_;
};

// A table row as the document's text has it: each cell, then the row's end, marked "\r\a".
std::string Row(const std::vector<std::string>& cells) {
  std::string row;
  for (const std::string& c : cells) row += c + "\r\a";
  return row + "\r\a";
}

TEST_F(RenderDb, Invoice) {
  const std::string tmpl = Path("invoice.docx");
  DocBuilder()
      .Para({{"Invoice", "<w:b/><w:sz w:val=\"32\"/>"}})
      .Para("<DataPool>")
      .Para("<DS:cust>SELECT id, name, city FROM customers WHERE id = <#CUSTNO></DS>")
      .Para("<DS:total>SELECT sum(qty*price) AS amount, count(*) AS n FROM lines")
      .Para("WHERE order_id IN (<#REPFOR:ORD><#ORD.ID>,<#/REPFOR:ORD>0)</DS>")
      .Para("<DS:latest>SELECT max(placed) AS day FROM orders o JOIN customers c ON c.id = "
            "o.customer WHERE c.name = '<#CUST.NAME>'</DS>")
      .Para("<RUNMACRO:Stamp>")
      .Para("<EXEC>UPDATE orders SET printed = 1 WHERE customer = <#CUST.ID></EXEC>")
      .Para("<DS:broken>SELECT nope FROM nowhere</DS>")
      .Para("<DS:unfinished>SELECT 1 AS one")
      .Para("</DataPool>")
      .Para("To <#CUST.NAME>, <#CUST.CITY>")
      .Para("<#REPEAT:ORD>Order <#ORD.ID> of <#ORD.PLACED>")
      .Table({{"Item", "Qty", "Price"}, {"<#table:LINE>", "", ""}, {"ITEM", "QTY", "PRICE"}})
      .Para("<#/REPEAT:ORD>Total <#TOTAL.AMOUNT> in <#TOTAL.N> lines, "
            "latest <#LATEST.DAY>.<#UNFINISHED.ONE>")
      .Save(tmpl);
  const std::string data =
      " -p CUSTNO=1 --db sqlite:" + Quote(Db()) +
      " -d " + Quote("ORD=sqlite:" + Db() + "#SELECT id, placed FROM orders WHERE customer = 1 ORDER BY id") +
      " -d " + Quote("LINE=sqlite:" + Db() + "#SELECT item, qty, price FROM lines WHERE order_id = :ID ORDER BY item DESC") +
      " --master LINE=ORD --force -o ";
  const std::string body =
      "To O'Neil, Cork\r"
      "Order 10 of 2024-03-01\r" + Row({"Item", "Qty", "Price"}) + Row({"pen", "2", "1.5"}) +
      Row({"ink", "1", "4"}) +
      "Order 11 of 2024-04-02\r" + Row({"Item", "Qty", "Price"}) + Row({"cap", "3", "2"}) +
      "Total 13 in 3 lines, latest 2024-04-02.\r";

  // Macros on, statements not allowed: the macro's failure is in the report, the database as it was.
  std::string err;
  const std::string out = Path("invoice-report.docx");
  ASSERT_EQ(Run(Quote(tmpl) + data + Quote(out) + " --run-macro", err), 0) << err;
  EXPECT_EQ(ReportText(out), "ERROR: Unable to run the specified macro: Stamp (<RUNMACRO:Stamp>)\r"
                       "Invoice\r" + body);
  EXPECT_NE(err.find("statement not run (it may change the database; allow that with "
                     "--db-write): UPDATE orders SET printed = 1 WHERE customer = 1\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("data pool entry failed (pool query at body, paragraph "), std::string::npos) << err;
  EXPECT_NE(err.find("no such table: nowhere"), std::string::npos) << err;
  EXPECT_EQ(Scalar("SELECT sum(printed) FROM orders"), "0");

  // Macros off, statements allowed.
  ASSERT_EQ(Run(Quote(tmpl) + data + Quote(out) + " --db-write", err), 0) << err;
  EXPECT_EQ(ReportText(out), "Invoice\r" + body);
  EXPECT_EQ(err.find("statement"), std::string::npos) << err;
  EXPECT_EQ(Scalar("SELECT sum(printed) FROM orders"), "2");

  if (PythonDocxInstalled()) {
    EXPECT_TRUE(PythonDocxHolds(out,
                                "'\\n'.join([p.text for p in d.paragraphs] + "
                                "[c.text for x in d.tables for r in x.rows for c in r.cells])",
                                "'Order 11' in t and 'cap' in t and '<#' not in t"))
        << "python-docx";
  }
  if (LibreOfficeInstalled()) {
    EXPECT_TRUE(LibreOfficeConverts(dir_, out, "txt")) << "LibreOffice";
    const std::string txt = ReadFile(Path("invoice-report.txt"));
    EXPECT_NE(txt.find("Order 11 of 2024-04-02"), std::string::npos) << txt;
  }
}

TEST_F(RenderDb, QueriesCannotWriteAndOptionsAreChecked) {
  const std::string tmpl = Path("t.docx");
  DocBuilder()
      .Para("<DataPool><DS:a>WITH x AS (SELECT 1) DELETE FROM orders</DS>"
            "<DS:b>SELECT count(*) AS n FROM orders</DS></DataPool>")
      .Para("<#B.N>")
      .Save(tmpl);
  std::string err;
  const std::string out = Path("out.docx");
  ASSERT_EQ(Run(Quote(tmpl) + " --db sqlite:" + Quote(Db()) + " --db-write -o " + Quote(out), err), 0)
      << err;
  EXPECT_EQ(ReportText(out), "3\r");
  EXPECT_NE(err.find("WITH x AS (SELECT 1) DELETE FROM orders: "),
            std::string::npos) << err;

  for (const std::string& bad :
       std::vector<std::string>{" --db mysql:x", " --db sqlite:" + Path("none.db"), " --db-write"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(Run(Quote(tmpl) + bad + " --force -o " + Quote(out), err), 0);
    EXPECT_NE(err.find("--db"), std::string::npos) << err;
  }
}

}  // namespace
