// Automatic tables through whole templates: captions and values, widths in proportion to display
// widths, the currency picture, markers in text boxes and twice in the text, values that hold the
// marker, closed and empty datasets, and the switch that turns the construct off.
#include <string>
#include <vector>

#include "template/tables_fixture.h"

namespace kestrane {
namespace {

class AutoTables : public ComponentTest {};

TEST_F(AutoTables, CaptionsValuesAndWidths) {
  TMemDataSet ds;
  People(ds, {"Ann", "Bo"});
  ds.Fields(0)->SetDisplayWidth(10);
  ds.Fields(0)->SetDisplayLabel("Name");
  ds.Fields(1)->SetDisplayWidth(20);
  ds.Fields(2)->SetDisplayWidth(10);
  ds.Next();
  TKestrane k;
  k.DataSetList().Add(&ds, "DS1");
  Render(k, DocBuilder().Para("Before <#table:ds1> after"));
  ASSERT_EQ(Doc(k).Tables().Count(), 1);
  word::Table table = Doc(k).Tables().Item(1);
  EXPECT_EQ(TableText(table), "Name|AMOUNT|CITY\nAnn|1,234.50|Ann town\nBo|1,235.50|Bo town");
  EXPECT_EQ(Body(k).find("<#"), std::string::npos);
  EXPECT_NEAR(table.Columns().Item(2).Width(), 2 * table.Columns().Item(1).Width(), 0.5);
  EXPECT_NEAR(table.Columns().Item(1).Width(), table.Columns().Item(3).Width(), 0.5);
  EXPECT_TRUE(table.Cell(1, 2).Range().Font().Bold());
  EXPECT_FALSE(table.Cell(2, 2).Range().Font().Bold());
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(AutoTables, CaptionsNotBoldWhenSwitchedOff) {
  TMemDataSet ds;
  People(ds, {"Ann"});
  TKestrane k;
  k.SetTableCaptionsBold(false);
  k.DataSetList().Add(&ds, "DS1");
  Render(k, DocBuilder().Para("<#table:DS1>"));
  word::Table table = Doc(k).Tables().Item(1);
  EXPECT_EQ(table.Rows().Count(), 2);  // one record: no empty row after it
  EXPECT_FALSE(table.Cell(1, 1).Range().Font().Bold());
}

TEST_F(AutoTables, EveryMarkerOnceInTextBoxesAndText) {
  TMemDataSet ds;
  ds.AddFieldDef("NOTE", ftString, 40);
  ds.Open();
  ds.AppendRecord({"see <#table:DS1>"});  // a value holding the marker is left as text
  TKestrane k;
  k.DataSetList().Add(&ds, "DS1");
  Render(k, DocBuilder().TextBox({"<#table:DS1>"}).Para("<#table:DS1>").Para("x <#table:DS1>"));
  ASSERT_EQ(Doc(k).Tables().Count(), 2);
  EXPECT_EQ(TableText(Doc(k).Tables().Item(2)), "NOTE\nsee <#table:DS1>");
  word::Range box = Doc(k).Shapes().Item(1).TextFrame().TextRange();
  ASSERT_EQ(box.Tables().Count(), 1);
  EXPECT_EQ(TableText(box.Tables().Item(1)), "NOTE\nsee <#table:DS1>");
}

TEST_F(AutoTables, MarkerGoesWithoutTable) {
  struct Case {
    const char* name;
    bool open, records, autoTables;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"closed", false, true, true, "a  b"},
      {"open, no records", true, false, true, "a  b"},
      {"automatic tables off", true, true, false, "a <#table:DS1> b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet ds;
    ds.AddFieldDef("NAME", ftString, 10);
    if (c.records) ds.AppendRecord({"Ann"});
    if (c.open) ds.Open();
    TKestrane k;
    k.SetAutoTables(c.autoTables);
    k.DataSetList().Add(&ds, "DS1");
    Render(k, DocBuilder().Para("a <#table:DS1> b"));
    EXPECT_EQ(Doc(k).Tables().Count(), 0);
    EXPECT_EQ(Body(k), c.expected);
  }
}

}  // namespace
}  // namespace kestrane
