// The in-memory dataset's own API: field definitions, appending while open and closed, editing.
#include <gtest/gtest.h>

#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"

namespace kestrane {
namespace {

// These tests define fields, append short, full and oversized records to an in-memory dataset,
// then reopen and empty it, checking the cursor and stored values after each step. Fields are
// defined while the dataset is closed, but records can be added in either state. Appending while
// open moves the cursor to the new record.
TEST(MemDataSet, AppendWhileOpenMakesTheNewRecordCurrent) {
  TMemDataSet ds;
  ds.AddFieldDef("NAME", ftString, 40);
  ds.AddFieldDef("PRICE", ftCurrency);
  ds.Open();
  EXPECT_TRUE(ds.Eof());
  ds.AppendRecord({"first", 10});
  ds.AppendRecord({"second"});
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_FALSE(ds.Eof());
  EXPECT_TRUE(ds.FieldByName("PRICE")->IsNull());
  ds.First();
  EXPECT_DOUBLE_EQ(ds.FieldByName("PRICE")->AsFloat(), 10);  // the integer became a number
  EXPECT_TRUE(std::holds_alternative<double>(ds.FieldByName("PRICE")->Value()));
  // Three values for two fields are refused, whereas a short record is accepted and its remaining
  // fields stay null.
  EXPECT_THROW(ds.AppendRecord({"a", 1, 2}), Exception);
  EXPECT_THROW(ds.AddFieldDef("MORE", ftInteger), Exception);
}

TEST(MemDataSet, RecordsAndDefinitionsSurviveCloseAndOpen) {
  TMemDataSet ds;
  ds.AddFieldDef("N", ftInteger);
  ds.AppendRecord({1});
  ds.Open();
  ds.Close();
  // Reopening starts at record 1, not at the record appended while closed.
  ds.AppendRecord({2});
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.RecNo(), 1);
  ds.SetFieldValue("n", 5);
  EXPECT_EQ(ds.Fields(0)->AsInteger(), 5);
  ds.EmptyDataSet();
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.Eof());
  // With no records left there is no current record to write to.
  EXPECT_THROW(ds.SetFieldValue("n", 1), Exception);
}

TEST(MemDataSet, DuplicateFieldNamesAreRefused) {
  TMemDataSet ds;
  ds.AddFieldDef("N", ftInteger);
  EXPECT_THROW(ds.AddFieldDef("N", ftString), Exception);
}

}  // namespace
}  // namespace kestrane
