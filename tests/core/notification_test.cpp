// A listed dataset that goes away: its entries keep their names and lose the dataset, whether the
// component shares an owner with it or not, and whichever of the two is destroyed first.
#include <gtest/gtest.h>

#include "kestrane/core/kestrane.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"

namespace kestrane {
namespace {

TEST(KestraneNotification, EntriesOfADestroyedDatasetKeepTheirNames) {
  TKestrane k;
  auto* orders = new TMemDataSet;
  TMemDataSet lines;
  k.DataSetList().Add(orders, "orders");
  k.DataSetList().Add(&lines, "lines");
  k.DataSetList().Add(orders, "again");
  EXPECT_EQ(k.DataSetList().FindDsByName("Orders"), orders);
  EXPECT_EQ(k.DataSetList().FindDsByName(" Orders"), nullptr);  // names are not trimmed

  delete orders;  // no shared owner: the component still hears of it

  ASSERT_EQ(k.DataSetList().Count(), 3);
  EXPECT_EQ(k.DataSetList().GetDsItem(0)->DSName(), "ORDERS");
  EXPECT_EQ(k.DataSetList().GetDsItem(0)->Dataset(), nullptr);
  EXPECT_EQ(k.DataSetList().GetDsItem(2)->Dataset(), nullptr);
  EXPECT_EQ(k.DataSetList().FindDsByName("lines"), &lines);
  EXPECT_THROW(k.DataSetList().GetDsByName("orders"), Exception);
  EXPECT_THROW(k.DataSetList().GetDsByName("again"), Exception);
}

TEST(KestraneNotification, ASharedOwnerPassesTheRemovalOn) {
  TComponent form;
  auto* k = new TKestrane(&form);
  auto* table = new TMemDataSet(&form);
  k->DataSetList().Add(table, "table");
  delete table;
  EXPECT_EQ(k->DataSetList().GetDsItem(0)->Dataset(), nullptr);
}

TEST(KestraneNotification, TheComponentMayGoFirst) {
  TMemDataSet table;
  {
    TKestrane k;
    k.DataSetList().Add(&table, "table");
    TKestrane copy;
    copy.SetDSList(k.DataSetList());  // copies subscribe as well
    EXPECT_EQ(copy.DataSetList().FindDsByName("TABLE"), &table);
  }
  SUCCEED();  // the dataset outlives both without calling into them (ASan would tell)
}

}  // namespace
}  // namespace kestrane
