// The data pool: entries taken off the pool text one at a time, queries handed to OnNeedSQL in
// text order with the values of earlier results and listed datasets in SQL form, macros run
// between them, and the results filling the document.
#include <memory>
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"
#include "template/data_pool.h"

namespace kestrane {
namespace {

class DataPool : public ComponentTest {
 protected:
  // A dataset of one text field NAME and one integer field ID.
  static std::unique_ptr<TMemDataSet> People(
      std::vector<std::pair<int, std::string>> rows) {
    auto ds = std::make_unique<TMemDataSet>();
    ds->AddFieldDef("ID", ftInteger);
    ds->AddFieldDef("NAME", ftString, 40);
    ds->Open();
    for (auto& [id, name] : rows) ds->AppendRecord({id, name});
    ds->First();
    return ds;
  }
};

TEST_F(DataPool, EntriesTakenInTextOrder) {
  struct Case {
    const char* name;
    std::string pool;
    std::vector<std::string> entries;  // "NAME|SQL" for each entry taken before the first False
  };
  const std::vector<Case> cases = {
      {"one query", "<DS:q1>select 1</DS>", {"Q1|select 1"}},
      {"markers in lower case", "x <ds:a> select 2 </ds> y", {"A|select 2"}},
      {"paragraph ends become blanks", "<DS:q>\rselect a\rfrom t\r</DS>", {"Q|select a from t"}},
      {"statement without a name", "<EXEC>update t set a=1</EXEC><DS:b>s</DS>",
       {"|update t set a=1", "B|s"}},
      {"statement named", "<exec W>delete</exec>", {" W|delete"}},
      {"unterminated query runs into the next",
       "<DS:a>x <DS:b>y</DS><DS:c>z</DS>", {"A|x <DS:b>y", "C|z"}},
      {"last unterminated query is dropped", "<DS:a>x</DS><DS:b>y", {"A|x"}},
      {"name without its >", "<DS:a", {}},
      {"macro skipped while RunMacro is off", "<RUNMACRO:M><DS:a>x</DS>", {"A|x"}},
      {"no entry", "just text", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKestrane k;
    std::string pool = c.pool, name, sql;
    std::vector<std::string> got;
    while (ExtractOneDataSet(ReportRun::Of(k), pool, name, sql)) got.push_back(name + "|" + sql);
    EXPECT_EQ(got, c.entries);
  }
}

TEST_F(DataPool, QueriesFillTheDocumentAndLaterQueries) {
  auto q1 = People({{7, "O'Brien"}, {8, "Bo"}});
  auto q2 = People({{70, "detail"}});
  auto listed = People({{3, "listed"}});
  std::vector<std::string> asked;
  TKestrane k;
  k.DataSetList().Add(listed.get(), "L");
  k.CustTagValues().Add("LIMIT=5 OR 1=1");
  k.SetOnNeedSQL([&](TObject*, std::string sql, TDataSet*& result) {
    asked.push_back(sql);
    result = sql.find("people") != std::string::npos ? q1.get() : q2.get();
  });
  Render(k, DocBuilder()
                .Para("Before")
                .Para("<DataPool>")
                .Para("<DS:q2>select * from t where id=<#Q1.ID> and name='<#Q1.NAME>'</DS>")
                .Para("<DS:q1>select * from people")
                .Para("where id = <#L.ID> limit <#LIMIT></DS>")
                .Para("<DS:q2>select * from t where id=<#Q1.ID> and name='<#Q1.NAME>'</DS>")
                .Para("</DataPool>")
                .Para("<#Q1.NAME>/<#Q2.ID>"));
  ASSERT_EQ(asked.size(), 3u);
  // A tag of a query that comes later stays as it is; a custom value that is no number goes in
  // as one string literal.
  EXPECT_EQ(asked[0], "select * from t where id=<#Q1.ID> and name='<#Q1.NAME>'");
  EXPECT_EQ(asked[1], "select * from people where id = 3 limit '5 OR 1=1'");
  EXPECT_EQ(asked[2], "select * from t where id=7 and name='O''Brien'");
  EXPECT_EQ(Body(k), "Before\rO'Brien/70");
  EXPECT_EQ(k.DataSetList().Count(), 1) << "a query's dataset is listed only while its blocks run";
  EXPECT_EQ(q1->RecNo(), 1);
}

TEST_F(DataPool, HandlerThatKeepsOrDropsItsDataset) {
  auto ds = People({{1, "one"}});
  int calls = 0;
  TKestrane k;
  k.SetOnNeedSQL([&](TObject*, std::string, TDataSet*& result) {
    // Set once; left as it is for the next entry, which is processed with it again.
    if (++calls == 1) result = ds.get();
  });
  Render(k, DocBuilder()
                .Para("<DataPool><DS:a>x</DS><DS:b>y</DS></DataPool>")
                .Para("<#A.NAME>,<#B.NAME>"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Body(k), "one,one");
}

TEST_F(DataPool, StatementWithoutNameMustNotLeaveADataset) {
  auto ds = People({{1, "one"}});
  TKestrane k;
  k.SetOnNeedSQL([&](TObject*, std::string sql, TDataSet*& result) {
    result = sql == "update" ? ds.get() : nullptr;
  });
  k.SetFilename(Template(DocBuilder().Para("<DataPool><EXEC>update</EXEC></DataPool>")));
  try {
    k.Parse();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "DSName value can not be empty!");
  }
  EXPECT_EQ(k.DataSetList().Count(), 0);

  // Left nil by the handler, the statement is done and the next entry follows.
  TKestrane k2;
  std::vector<std::string> asked;
  k2.SetOnNeedSQL([&](TObject*, std::string sql, TDataSet*& result) {
    asked.push_back(sql);
    result = sql == "select" ? ds.get() : nullptr;
  });
  Render(k2, DocBuilder()
                 .Para("<DataPool><EXEC>update</EXEC><DS:q>select</DS></DataPool>")
                 .Para("<#Q.ID>"));
  EXPECT_EQ(asked, (std::vector<std::string>{"update", "select"}));
  EXPECT_EQ(Body(k2), "1");
}

TEST_F(DataPool, MacrosRunBetweenQueriesWhenAllowed) {
  std::vector<std::string> order;
  word::RegisterGlobalMacro("PoolTestMacro", [&](word::Application&) { order.push_back("macro"); });
  for (bool runMacro : {true, false}) {
    SCOPED_TRACE(runMacro ? "macros on" : "macros off");
    order.clear();
    TKestrane k;
    k.SetRunMacro(runMacro);
    k.SetOnNeedSQL([&](TObject*, std::string sql, TDataSet*& result) {
      order.push_back(sql);
      result = nullptr;
    });
    Render(k, DocBuilder().Para(
                  "<DataPool><DS:a>one</DS><RUNMACRO:pooltestmacro><DS:b>two</DS>"
                  "<RUNMACRO:Missing></DataPool>")
                  .Para("text"));
    if (runMacro) {
      EXPECT_EQ(order, (std::vector<std::string>{"one", "macro", "two"}));
      // A failing macro is written into the report, and the pool goes on.
      EXPECT_EQ(Body(k),
                "ERROR: Unable to run the specified macro: Missing (<RUNMACRO:Missing>)\rtext");
    } else {
      EXPECT_EQ(order, (std::vector<std::string>{"one", "two"}));
      EXPECT_EQ(Body(k), "text");
    }
  }
  word::RegisterGlobalMacro("PoolTestMacro", nullptr);
}

TEST_F(DataPool, AnEnginesMacrosRunInItsReportsOnly) {
  Engine own;
  int ownRuns = 0, processRuns = 0;
  RegisterGlobalMacro(own, "PoolTestMacro", [&](word::Application&) { ++ownRuns; });
  word::RegisterGlobalMacro("PoolTestMacro", [&](word::Application&) { ++processRuns; });
  word::RegisterGlobalMacro("PoolFallback", [&](word::Application&) { ++processRuns; });
  const auto run = [this](Engine& engine) {
    TKestrane k;
    k.SetEngine(engine);
    k.SetRunMacro(true);
    Render(k, DocBuilder().Para("<DataPool><RUNMACRO:PoolTestMacro><RUNMACRO:PoolFallback></DataPool>"));
  };
  run(own);
  EXPECT_EQ(ownRuns, 1);
  EXPECT_EQ(processRuns, 1);  // the process's macro, for the name the engine has none of
  run(Engine::Process());
  EXPECT_EQ(ownRuns, 1);
  EXPECT_EQ(processRuns, 3);
  word::RegisterGlobalMacro("PoolTestMacro", nullptr);
  word::RegisterGlobalMacro("PoolFallback", nullptr);
}

TEST_F(DataPool, PoolStaysOutOfTheReportWhateverTheSteps) {
  bool asked = false;
  TKestrane k;
  k.SetSteps({rs10_CustTagValues});
  k.SetOnNeedSQL([&](TObject*, std::string, TDataSet*&) { asked = true; });
  Render(k, DocBuilder().Para("a").Para("x<DataPool><DS:a>one</DS></DataPool>y").Para("b"));
  EXPECT_FALSE(asked);
  // The pool's line loses its text; its paragraph stays (only an empty line goes with it).
  EXPECT_EQ(Body(k), "a\r\rb");
}

}  // namespace
}  // namespace kestrane
