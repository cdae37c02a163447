// Totals and counts through whole templates: formats, fields that are not summed, tags whose
// field name begins another field's, tags of several fields in any order, empty datasets, the
// regions where totals are computed, and the dataset's record kept.
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/data/datasource.h"
#include "kestrane/host/memdataset.h"

namespace kestrane {
namespace {

class Totals : public ComponentTest {
 public:
  Totals() {
    ds.AddFieldDef("AMOUNT", ftFloat);
    ds.AddFieldDef("QTY", ftInteger);
    ds.AddFieldDef("NAME", ftString, 10);
    ds.AddFieldDef("N", ftInteger);
    ds.AddFieldDef("N2", ftCurrency);
    ds.Open();
    ds.AppendRecord({1000.5, 1, "Ann", 1, 10});
    ds.AppendRecord({25.0, 2, "Bo", 2, 20});
    ds.AppendRecord({12.0, std::monostate{}, "Cy", 3, 30});
  }

  std::string Fill(const std::string& text, bool aggregation = true) {
    return BodyOf({text}, [&](TKestrane& k) {
      k.DataSetList().Add(&ds, "DS");
      k.SetAggregation(aggregation);
    });
  }

  TMemDataSet ds;
};

TEST_F(Totals, WriteTotalsAndCounts) {
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"general format", "SUM(<#DS.AMOUNT>)", "1037.5"},
      {"with a format", "SUM(<#DS.AMOUNT:#,##0.00>) EUR", "1,037.50 EUR"},
      {"lone colon", "SUM(<#ds.amount:>)", "1037.5"},
      {"no colon first: no value", "[SUM(<#DS.AMOUNT :0>)]", "[]"},
      {"NULL counts as 0", "SUM(<#DS.QTY>)", "3"},
      {"count", "COUNT(<#DS.*>) records", "3 records"},
      {"text field: an ordinary tag", "SUM(<#DS.NAME>)", "SUM(Cy)"},
      {"NAME and NAME2", "SUM(<#DS.N>) SUM(<#DS.N2>) SUM(<#DS.N2:0.0>)", "6 60 60.0"},
      // AMOUNT is summed first; QTY's tag stands before AMOUNT's value.
      {"two fields in any order", "SUM(<#DS.QTY>) SUM(<#DS.AMOUNT>)", "3 1037.5"},
      {"unfinished tag stays", "SUM(<#DS.AMOUNT", "SUM(<#DS.AMOUNT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fill(c.text), c.expected);
  }
}

TEST_F(Totals, EmptyDatasetAndAggregationOff) {
  EXPECT_EQ(Fill("SUM(<#DS.AMOUNT>) SUM(<#DS.AMOUNT>)", false), "SUM(12) SUM(12)");
  ds.EmptyDataSet();
  EXPECT_EQ(Fill("SUM(<#DS.AMOUNT:0.00>) COUNT(<#DS.*>)"), "0.00 0");
}

// Sources that tell a field's type only through its values: without a record, a computed
// column is no number and JSON's `[]` names no field at all. Their totals are still 0.
TEST_F(Totals, EmptySourcesTotalZeroWhateverTheyTellOfTheirFields) {
  std::ofstream(Path("empty.json")) << "[]";
  std::ofstream(Path("header.csv")) << "AMOUNT,NAME\n";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path("orders.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE o(qty INTEGER, price REAL)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::vector<std::pair<const char*, std::string>> sources = {
      {"JSON []", "json:" + Path("empty.json")},
      {"CSV of a header only", "csv:" + Path("header.csv")},
      {"SQLite, a computed column", "sqlite:" + Path("orders.db") + "#SELECT qty*price AS amount FROM o"},
  };
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    std::unique_ptr<TDataSet> data = OpenDataSource(source);
    EXPECT_EQ(BodyOf({"SUM(<#L.AMOUNT>) SUM(<#L.AMOUNT:0.00>) COUNT(<#L.*>) [SUM(<#L.AMOUNT >)]"},
                     [&](TKestrane& k) { k.DataSetList().Add(data.get(), "L"); }),
              "0 0.00 0 [SUM(<#L.AMOUNT >)]");
  }
}

TEST_F(Totals, TextBoxesYesHeadersNoAndTheRecordStays) {
  ds.First();
  ds.Next();
  TKestrane k;
  k.DataSetList().Add(&ds, "DS");
  k.SetNeedHeaderFooterProc(true);
  Render(k, DocBuilder()
                .Para("COUNT(<#DS.*>)")
                .TextBox({"SUM(<#DS.QTY>)"})
                .Header("SUM(<#DS.QTY>) COUNT(<#DS.*>)"));
  EXPECT_EQ(ShapeText(k, 1), "3");
  EXPECT_EQ(HeaderText(k, 1, word::wdHeaderFooterPrimary), "SUM(2) COUNT(<#DS.*>)");
  EXPECT_EQ(Body(k).substr(0, 1), "3");
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_FALSE(ds.ControlsDisabled());
}

}  // namespace
}  // namespace kestrane
