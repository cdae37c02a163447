// The report component's configuration: defaults, setters, the step set, the dataset list and its
// names, and design-time registration.
#include <gtest/gtest.h>

#include <string>

#include "kestrane/core/kestrane.h"
#include "kestrane/core/registration.h"
#include "kestrane/host/exception.h"
#include "util/tempfiles.h"
#include "support/error_of.h"

namespace kestrane {
namespace {

using testing::ErrorOf;

// A fresh component must match these values exactly, since a caller who sets nothing relies on
// them; a changed default belongs here as well as in the class.
TEST(Kestrane, ANewComponentHasTheDefaults) {
  TKestrane k;
  EXPECT_EQ(k.Marks().Prefix(), "<#");
  EXPECT_EQ(k.Marks().Postfix(), ">");
  EXPECT_EQ(k.Steps(), TKestraneSteps::All());
  // Seven steps fill bits 0 to 6, so the full set is 0x7F, or 127, and the top bit stays clear.
  EXPECT_EQ(k.Steps().Bits(), 0x7F);
  EXPECT_TRUE(k.TableCaptionsBold());
  EXPECT_FALSE(k.SavePrompt());
  EXPECT_EQ(k.Filename(), "");
  EXPECT_TRUE(k.AutoTables());
  EXPECT_TRUE(k.Aggregation());
  EXPECT_FALSE(k.TextTables());
  EXPECT_FALSE(k.NeedHeaderFooterProc());
  EXPECT_FALSE(k.RunMacro());
  EXPECT_EQ(k.Version(), "TKestrane 2.0");
  EXPECT_TRUE(k.KeepServiceWordInstanceInMemory());
  EXPECT_FALSE(k.Word_Visible());
  EXPECT_EQ(k.CustTagValues().Count(), 0);
  EXPECT_EQ(k.DataSetList().Count(), 0);
  // An event nobody has set tests as false, which lets a caller check it before calling.
  EXPECT_FALSE(k.OnTag());
  EXPECT_FALSE(k.OnNeedSQL());
  EXPECT_EQ(k.ClassName(), "TKestrane");
}

TEST(Kestrane, DestroyingAComponentWithoutATemporaryCopyDeletesNothing) {
  // Earlier tests may have queued deletions of their own; draining them first makes the zero below
  // speak for this component alone.
  WaitForPendingDeletions();
  { TKestrane k; }
  EXPECT_EQ(PendingDeletions(), 0);
}

TEST(Kestrane, VersionCannotBeChanged) {
  TKestrane k;
  // The setter takes the call without raising and drops the value.
  k.SetVersion("TKestrane 1.5");
  EXPECT_EQ(k.Version(), "TKestrane 2.0");
}

TEST(Kestrane, SettersCopyMarksLinesAndEntries) {
  TKestrane k;
  TKestraneMarks marks;
  marks.SetPrefix("[[");
  marks.SetPostfix("]]");
  k.SetMarks(marks);
  // Changing the caller's object after the call shows that the component holds its own copy.
  marks.SetPrefix("{");
  EXPECT_EQ(k.Marks().Prefix(), "[[");
  EXPECT_EQ(k.Marks().Postfix(), "]]");

  TStringList values;
  values.SetText("A=1\nB=2");
  k.SetCustTagValues(values);
  values.Clear();
  // The list was cleared above, so the value comes from the copy; asking for "b" finds "B=2"
  // because names are matched without regard to case.
  EXPECT_EQ(k.CustTagValues().Values("b"), "2");

  TKestrane other;
  // This entry only pushes "orders" to index 1, so the order of the copied list is checked too.
  other.DataSetList().Add();
  other.DataSetList().Add()->SetDsName("orders");
  k.DataSetList().Add()->SetDsName("old");
  // Setting the list replaces what was there: one old entry and two new ones give a count of 2,
  // not 3. The entries are new objects, as the differing pointers show.
  k.SetDSList(other.DataSetList());
  ASSERT_EQ(k.DataSetList().Count(), 2);
  EXPECT_EQ(k.DataSetList().GetDsItem(1)->DSName(), "ORDERS");
  EXPECT_NE(k.DataSetList().GetDsItem(1), other.DataSetList().GetDsItem(1));
}

TEST(Kestrane, EventsAreCalledWithTheComponentAsSender) {
  TKestrane k;
  // The tag is passed by reference, so a handler answers by rewriting it in place.
  k.SetOnTag([](TObject* sender, std::string& tag) { tag = sender->ClassName() + ":" + tag; });
  std::string tag = "NOWDATE";
  k.OnTag()(&k, tag);
  EXPECT_EQ(tag, "TKestrane:NOWDATE");
}

TEST(KestraneSteps, IsASetOfSevenStepsInOneByte) {
  TKestraneSteps s{rs10_CustTagValues, rs70_OnTag};
  // The first step is bit 0 and the last is bit 6: 0x01 + 0x40 = 0x41.
  EXPECT_EQ(s.Bits(), 0x41);
  EXPECT_TRUE(s.Contains(rs70_OnTag));
  EXPECT_FALSE(s.Contains(rs40_DataPool));
  // Both calls return the set itself and so can be chained. Adding bit 3 (0x08) and dropping bit 0
  // turns 0x41 into 0x48; the difference from the full set is then 0x7F - 0x48 = 0x37.
  s.Include(rs40_DataPool).Exclude(rs10_CustTagValues);
  EXPECT_EQ(s.Bits(), 0x48);
  EXPECT_EQ(TKestraneSteps::All() - s, TKestraneSteps::FromBits(0x37));
  EXPECT_EQ(TKestraneSteps::FromBits(0xFF), TKestraneSteps::All());  // no eighth step
  EXPECT_TRUE(TKestraneSteps{}.Empty());
}

TEST(KestraneDatasets, NewEntriesAreNamedAfterTheCount) {
  TKestrane k;
  auto& list = k.DataSetList();
  list.Add();
  list.Add();
  list.Add();
  EXPECT_EQ(list.GetDsItem(0)->DSName(), "DS1");
  EXPECT_EQ(list.GetDsItem(2)->DSName(), "DS3");
  EXPECT_EQ(list.GetDsItem(2)->DisplayName(), "DS3");
  // Two entries remain, DS2 and DS3, so the next one is the third and takes the name DS3 again.
  list.Delete(0);
  EXPECT_EQ(list.Add()->DSName(), "DS3");  // the count, so a name can repeat
  EXPECT_EQ(list.Owner(), &k);
}

TEST(KestraneDatasets, NamesAreUpperCasedAndMustNotBeBlank) {
  TKestrane k;
  // One entry serves all the cases, so each refusal is checked against the name the case before it
  // left behind.
  TKestraneDSItem* item = k.DataSetList().Add();
  const struct {
    const char* value;
    const char* stored;  // nullptr: refused, the old name stays
  } cases[] = {
      {"orders", "ORDERS"},
      {" ab ", " AB "},
      {"straße", "STRASSE"},
      {"  ", nullptr},
      {"", nullptr},
      {"\t\r\n", nullptr},
  };
  // Blanks around a name are kept, and only a name made up entirely of white space is refused.
  // Upper-casing can lengthen a name, as ß becomes SS.
  for (const auto& c : cases) {
    const std::string before = item->DSName();
    if (c.stored != nullptr) {
      item->SetDsName(c.value);
      EXPECT_EQ(item->DSName(), c.stored);
    } else {
      EXPECT_EQ(ErrorOf([&] { item->SetDsName(c.value); }), "DSName value can not be empty!");
      EXPECT_EQ(item->DSName(), before);
    }
  }
}

TEST(KestraneDatasets, AddWithABlankNameKeepsTheEntryAndRaises) {
  TKestrane k;
  k.DataSetList().Add();
  // The entry joins the list under its default name before the given name is set, so the error
  // leaves a second entry called DS2 in place.
  EXPECT_EQ(ErrorOf([&] { k.DataSetList().Add(nullptr, ""); }), "DSName value can not be empty!");
  ASSERT_EQ(k.DataSetList().Count(), 2);
  EXPECT_EQ(k.DataSetList().GetDsItem(1)->DSName(), "DS2");
}

TEST(KestraneDatasets, GetDsByNameNamesTheMissingEntry) {
  TKestrane k;
  k.DataSetList().Add(nullptr, "empty");
  // The Find form answers a miss with null, while the Get form raises and quotes the name as the
  // caller spelled it.
  EXPECT_EQ(k.DataSetList().FindDsByName("nothing"), nullptr);
  EXPECT_EQ(ErrorOf([&] { k.DataSetList().GetDsByName("Nothing"); }),
            "TKestraneDatasets.GetDsByName: \"Nothing\" not found!");
  // An entry without a dataset counts as missing.
  EXPECT_EQ(ErrorOf([&] { k.DataSetList().GetDsByName("EMPTY"); }),
            "TKestraneDatasets.GetDsByName: \"EMPTY\" not found!");
}

TEST(KestraneDatasets, SetDsItemCopiesAndUpperCases) {
  TKestrane k;
  k.DataSetList().Add();
  // An entry can live outside any list; its values are copied into the entry at the given index.
  TKestraneDSItem loose(nullptr);
  loose.SetDsName("lines");
  k.DataSetList().SetDsItem(0, loose);
  EXPECT_EQ(k.DataSetList().GetDsItem(0)->DSName(), "LINES");
  EXPECT_THROW(k.DataSetList().GetDsItem(1), Exception);
}

TEST(Registration, RegistersTKestraneOnItsPalettePage) {
  Register();
  Register();  // a second registration replaces the first
  const TComponentClassEntry* entry = FindComponentClass("TKestrane");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->PalettePage, "Kestrane");
  int count = 0;
  // The comparison adds 1 for each match, so a duplicate registration would show up as 2.
  for (const auto& e : RegisteredComponentClasses()) count += e.ClassName == "TKestrane";
  EXPECT_EQ(count, 1);
  TComponent form;
  TComponent* made = entry->Create(&form);
  EXPECT_EQ(made->ClassName(), "TKestrane");
  EXPECT_EQ(made->Owner(), &form);  // the form destroys it
  EXPECT_EQ(FindComponentClass("TOther"), nullptr);
}

}  // namespace
}  // namespace kestrane
