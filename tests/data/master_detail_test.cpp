// A detail query follows its master record by record: its parameters take the master's field
// values of the same name and it runs again when they change. Any other dataset follows through a
// view that keeps the records whose shared fields hold the master's values.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "kestrane/data/detail.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"

namespace kestrane {
namespace {

class MasterDetailTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string db = dir.File("shop.db");

  void SetUp() override {
    TSQLiteQuery setup;
    setup.SetDatabaseName(db);
    setup.SetReadOnly(false);
    setup.SetSQL(
        "CREATE TABLE customers (id INTEGER, name TEXT);"
        "INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');"
        "CREATE TABLE orders (id INTEGER, customer INTEGER, item TEXT);"
        "INSERT INTO orders VALUES (10, 1, 'pen'), (11, 1, 'ink'), (12, 3, 'cap');"
        "CREATE TABLE lines (order_id INTEGER, qty INTEGER);"
        "INSERT INTO lines VALUES (10, 2), (10, 3), (12, 1);");
    setup.ExecSQL();
  }

  std::unique_ptr<TSQLiteQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TSQLiteQuery>();
    q->SetDatabaseName(db);
    q->SetSQL(sql);
    return q;
  }

  static std::string Column(TDataSet& ds, const std::string& field) {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) out += (out.empty() ? "" : ",") + ds.FieldByName(field)->AsString();
    return out;
  }
};

TEST_F(MasterDetailTest, DetailFollowsEveryMove) {
  auto master = Query("SELECT id, name FROM customers ORDER BY id");
  auto detail = Query("SELECT item FROM orders WHERE customer = :ID ORDER BY id");
  master->Open();
  detail->SetMasterSource(master.get());
  detail->Open();
  EXPECT_EQ(Column(*detail, "item"), "pen,ink");

  std::string seen;
  master->DisableControls();  // a report walks its master this way; the detail still follows
  for (master->First(); !master->Eof(); master->Next())
    seen += master->FieldByName("name")->AsString() + ":" + Column(*detail, "item") + ";";
  master->EnableControls();
  EXPECT_EQ(seen, "Ann:pen,ink;Bob:;Cy:cap;");

  master->Prior();  // from the end back to Bob
  EXPECT_EQ(Column(*detail, "item"), "");
  TBookmark bob = master->GetBookmark();
  master->First();
  EXPECT_EQ(detail->RecordCount(), 2);
  master->GotoBookmark(bob);
  EXPECT_EQ(detail->RecordCount(), 0);
}

TEST_F(MasterDetailTest, ChainsAndSurvivesTheMasterGoing) {
  TMemDataSet master;
  master.AddFieldDef("ID", ftInteger);
  master.AppendRecord({1});
  master.AppendRecord({3});
  master.Open();
  auto orders = Query("SELECT id AS order_id, item FROM orders WHERE customer = :id ORDER BY id");
  auto lines = Query("SELECT qty FROM lines WHERE order_id = :ORDER_ID ORDER BY qty");
  orders->SetMasterSource(&master);
  lines->SetMasterSource(orders.get());
  orders->Open();
  lines->Open();
  EXPECT_EQ(Column(*lines, "qty"), "2,3");
  orders->Next();
  EXPECT_EQ(Column(*lines, "qty"), "");
  master.Next();  // customer 3: order 12, its single line
  EXPECT_EQ(Column(*orders, "item"), "cap");
  EXPECT_EQ(Column(*lines, "qty"), "1");

  master.Close();  // a closed master leaves its details as they are
  EXPECT_EQ(Column(*orders, "item"), "cap");
  master.Open();  // back on customer 1
  EXPECT_EQ(orders->RecordCount(), 2);
  EXPECT_EQ(Column(*lines, "qty"), "2,3");  // the orders ran again and stand on order 10
}

TEST_F(MasterDetailTest, DetailOpenedBeforeItsMasterWaitsForIt) {
  auto master = Query("SELECT id FROM customers WHERE id = 3");
  auto detail = Query("SELECT item FROM orders WHERE customer = :ID");
  detail->SetMasterSource(master.get());
  detail->Open();  // no master values yet: NULL, so no details
  EXPECT_EQ(detail->RecordCount(), 0);
  master->Open();
  EXPECT_EQ(Column(*detail, "item"), "cap");

  auto unlinked = Query("SELECT item FROM orders WHERE customer = :ID");
  EXPECT_THROW(unlinked->Open(), Exception);  // without a master a parameter needs a value
}

TEST_F(MasterDetailTest, MasterDestroyedFirstLeavesTheDetailUsable) {
  auto detail = Query("SELECT item FROM orders WHERE customer = :ID");
  {
    TMemDataSet master;
    master.AddFieldDef("ID", ftInteger);
    master.AppendRecord({3});
    master.Open();
    detail->SetMasterSource(&master);
    detail->Open();
    EXPECT_EQ(detail->MasterSource(), &master);
  }
  EXPECT_EQ(detail->MasterSource(), nullptr);
  EXPECT_EQ(Column(*detail, "item"), "cap");
  detail->Close();
  detail->Open();  // keeps the last values it was given
  EXPECT_EQ(Column(*detail, "item"), "cap");
}

TEST_F(MasterDetailTest, RecordsFollowTheMasterOnTheFieldsTheyShare) {
  auto master = Query("SELECT id AS order_id, item FROM orders ORDER BY id");
  TJsonDataSet lines;  // ORDER_ID is shared (letter case aside); QTY is not
  lines.SetText(R"([{"ORDER_ID": 10, "QTY": 2}, {"ORDER_ID": 12, "QTY": 1}, {"ORDER_ID": 10, "QTY": 3},
                   {"ORDER_ID": null, "QTY": 9}])", "lines");
  TDetailDataSet detail(lines);
  master->Open();
  detail.SetMasterSource(master.get());
  detail.Open();
  std::string seen;
  for (master->First(); !master->Eof(); master->Next())
    seen += master->FieldByName("item")->AsString() + ":" + Column(detail, "QTY") + ";";
  EXPECT_EQ(seen, "pen:2,3;ink:;cap:1;");  // in the source's order; a null matches nothing
  EXPECT_EQ(detail.FieldCount(), 2);

  master->First();
  master->Close();  // a closed master leaves the detail as it is
  EXPECT_EQ(Column(detail, "QTY"), "2,3");

  // Nothing shared: every record belongs to every master record.
  TJsonDataSet notes;
  notes.SetText(R"([{"NOTE": "a"}, {"NOTE": "b"}])", "notes");
  TDetailDataSet all(notes);
  master->Open();
  all.SetMasterSource(master.get());
  all.Open();
  master->Next();
  EXPECT_EQ(Column(all, "NOTE"), "a,b");
  EXPECT_THROW(all.SetMasterSource(&notes), Exception);
}

}  // namespace
}  // namespace kestrane
