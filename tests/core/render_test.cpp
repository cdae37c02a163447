// The plain entry point: a template rendered from parameters, data-source strings, JSON records and
// the caller's own datasets into a Document that saves by extension or hands over its bytes; errors
// carry the kind of what failed; the template is kept in memory after its first render.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/component_fixture.h"
#include "core/engine_state.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/component.h"
#include "util/files.h"

namespace kestrane {
namespace {

class EntryPoint : public ComponentTest {
 protected:
  std::string Text(const Document& d) { return d.Bytes(Format::Text); }

  std::string Database() {
    const std::string db = Path("shop.db");
    TSQLiteQuery setup;
    setup.SetDatabaseName(db);
    setup.SetReadOnly(false);
    setup.SetSQL(
        "CREATE TABLE orders (no INTEGER, customer TEXT); INSERT INTO orders VALUES (7, 'Ada'), (8, 'Bob');"
        "CREATE TABLE lines (no INTEGER, sku TEXT); INSERT INTO lines VALUES (7, 'A1'), (7, 'B2'), (8, 'C3');");
    setup.ExecSQL();
    return db;
  }

  Engine engine_;
};

TEST_F(EntryPoint, EveryKindOfInputFillsTheTemplate) {
  const std::string db = Database();
  TMemDataSet mine;
  mine.AddFieldDef("WHO", ftString, 10);
  mine.Open();
  mine.AppendRecord({std::string("me")});
  ComponentInputs in;
  in.params = {{"TITLE", "Orders"}};
  in.datasets = {{"O", "sqlite:" + db + "#SELECT * FROM orders ORDER BY no"},
                 {"L", "sqlite:" + db + "#SELECT * FROM lines WHERE no = :NO"}};
  in.masters = {{"L", "O"}};
  in.records = {{"R", R"([{"X":"rec"}])"}};
  in.open = {{"M", &mine}};
  in.tags = {{"LEFT", "answered"}};
  const std::string file = Template(DocBuilder()
                                        .Para("<#TITLE> <#O.CUSTOMER> <#R.X> <#M.WHO> <#LEFT>")
                                        .Table({{"<#TABLE:L>"}, {"SKU"}}));
  const Document doc = engine_.Render(file, in);
  const std::string text = Text(doc);
  EXPECT_NE(text.find("Orders Ada rec me answered"), std::string::npos) << text;
  EXPECT_NE(text.find("A1"), std::string::npos) << text;
  EXPECT_EQ(text.find("C3"), std::string::npos) << "the detail follows its master: " << text;

  // Saved by extension, each file whole; the same bytes as Bytes gives.
  doc.Save(Path("out.docx"));
  doc.Save(Path("out.txt"));
  EXPECT_EQ(ReadWholeFile(Path("out.txt")), text);
  EXPECT_EQ(ReadWholeFile(Path("out.docx")).substr(0, 2), "PK");
  EXPECT_NE(doc.Bytes(Format::Html).find("Orders Ada"), std::string::npos);

  // From memory, with no file: the same report.
  EXPECT_EQ(Text(engine_.RenderBytes(ReadWholeFile(file), "letter.docx", in)), text);
}

// Records given in memory can be the detail of a query: they follow it on the fields they share.
TEST_F(EntryPoint, RecordsAreADetailOfAQuery) {
  const std::string db = Database();
  RenderInputs in;
  in.datasets = {{"O", "sqlite:" + db + "#SELECT no FROM orders ORDER BY no"}};
  in.records = {{"LINES", R"([{"NO": 7, "SKU": "X1"}, {"NO": 8, "SKU": "X2"}, {"NO": 7, "SKU": "X3"}])"}};
  in.masters = {{"LINES", "O"}};
  const std::string file = Template(DocBuilder().Para("<#O.NO>").Table({{"<#TABLE:LINES>"}, {"SKU"}}));
  const std::string text = Text(engine_.Render(file, in));
  EXPECT_NE(text.find("X1"), std::string::npos) << text;
  EXPECT_NE(text.find("X3"), std::string::npos) << text;
  EXPECT_EQ(text.find("X2"), std::string::npos) << "the lines of order 7 only: " << text;
}

// Nested records: objects give dotted fields, arrays give detail datasets named by their path
// that follow the record holding them, to any depth, in blocks, tables and field tags alike.
TEST_F(EntryPoint, NestedRecordsAreFieldsAndDetails) {
  RenderInputs in;
  in.records = {{"C", R"([
    {"NAME": "Ann", "ADDRESS": {"CITY": "Bath"}, "TAGS": ["vip"],
     "ORDERS": [{"NO": 1, "LINES": [{"SKU": "a1"}, {"SKU": "a2"}]}, {"NO": 2, "LINES": []}]},
    {"NAME": "Bo", "ADDRESS": null, "ORDERS": [{"NO": 3, "LINES": [{"SKU": "b1"}]}]},
    {"NAME": "Cy", "ORDERS": []}])"}};
  in.options.strict = true;  // every tag is answered: nothing is left for a warning
  const std::string file =
      Template(DocBuilder()
                   .Para("<#REPEAT:C><#C.NAME> of <#C.ADDRESS.CITY>:")
                   .Para("<#REPEAT:C.ORDERS>order <#C.ORDERS.NO> has COUNT(<#C.ORDERS.LINES.*>) lines")
                   .Table({{"<#table:C.ORDERS.LINES>"}, {"SKU"}})
                   .Para("<#/REPEAT:C.ORDERS>tags: <#table:C.TAGS>")
                   .Para("<#/REPEAT:C>end"));
  const std::string text = Text(engine_.Render(file, in));
  for (const char* piece : {"Ann of Bath:", "order 1 has 2 lines", "a1", "a2", "order 2 has 0 lines",
                            "vip", "Bo of :", "order 3 has 1 lines", "b1", "Cy of :"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  // Each order shows its own lines only.
  EXPECT_EQ(text.find("b1", text.find("Cy of")), std::string::npos) << text;
  EXPECT_LT(text.find("a2"), text.find("order 2")) << text;
  EXPECT_LT(text.find("order 3"), text.find("b1")) << text;

  // The shape of a key must hold from record to record.
  RenderInputs bad;
  bad.records = {{"C", R"([{"A": [1]}, {"A": {"B": 1}}])"}};
  try {
    engine_.Render(file, bad);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Data);
    EXPECT_NE(e.Message().find("the value of \"A\" is an object here and an array in an earlier record"),
              std::string::npos) << e.Message();
  }
}

TEST_F(EntryPoint, ErrorsCarryTheirKind) {
  const std::string good = Template(DocBuilder().Para("<#P.A>"));
  std::ofstream(Path("broken.docx")) << "PK\x03\x04 no package";
  struct Case {
    const char* name;
    std::string file;
    RenderInputs in;
    Error::Kind kind;
    std::string message;  // a part the message must hold
  };
  RenderInputs badSource, badRecords, twice, noMaster, badSteps, badDb;
  badSource.datasets = {{"P", "csv:" + Path("none.csv")}};
  badRecords.records = {{"P", "[{\"A\": }]"}};
  twice.records = {{"P", "[]"}, {"p", "[]"}};
  noMaster.records = {{"P", "[]"}};
  noMaster.masters = {{"P", "Q"}};
  badSteps.options.steps = "rs99_nothing";
  badDb.options.db = "mysql:nowhere";
  const std::vector<Case> cases = {
      {"missing template", Path("nothing.docx"), {}, Error::Kind::Template, "nothing.docx not found"},
      {"broken template", Path("broken.docx"), {}, Error::Kind::Template, "broken.docx"},
      {"source that fails", good, badSource, Error::Kind::Data, "none.csv"},
      {"records that do not parse", good, badRecords, Error::Kind::Data, "records of P"},
      {"a name twice", good, twice, Error::Kind::Data, "dataset named twice: p"},
      {"unknown master", good, noMaster, Error::Kind::Data, "P=Q"},
      {"unknown step", good, badSteps, Error::Kind::Template, "rs99_nothing"},
      {"bad pool database", good, badDb, Error::Kind::Data, "mysql:nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      engine_.Render(c.file, c.in);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  const Document doc = engine_.Render(good, {});
  for (const char* name : {"out.xyz", "noextension"}) {
    try {
      doc.Save(Path(name));
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::Output) << e.what();
    }
  }
  try {
    doc.Save(Path("no-such-folder/out.docx"));
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Output) << e.what();
  }
}

TEST_F(EntryPoint, AnErrorOfOneInputNamesItsPart) {
  const std::string good = Template(DocBuilder().Para("<#P.A>"));
  struct Case {
    const char* part;  // "" for an error that names none
    std::function<void(RenderInputs&)> set;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"--master", [](RenderInputs& in) { in.records = {{"P", "[]"}};
         in.masters = {{"P", "Q"}}; },
       "no -d dataset of that name: P=Q"},
      {"--master", [](RenderInputs& in) { in.records = {{"P", "[]"}};
         in.masters = {{"P", "P:A"}}; },
       "expected DETAIL_FIELD=MASTER_FIELD, got \"A\" in P:A"},
      {"--steps", [](RenderInputs& in) { in.options.steps = "rs99_nothing"; }, "unknown step: rs99_nothing"},
      {"--db", [](RenderInputs& in) { in.options.db = "mysql:x"; },
       "expected sqlite:FILE or postgresql:CONNECTION, got: mysql:x"},
      {"--db-write", [](RenderInputs& in) { in.options.dbWrite = true; }, "needs --db"},
      {"--marks", [](RenderInputs& in) { in.options.postfix = ""; }, "the prefix and the postfix must not be empty"},
      {"--link", [](RenderInputs& in) { in.options.links = {{"A.X", "B.URL"}}; },
       "the URL field is not of the same dataset: A.X=B.URL"},
      {"", [](RenderInputs& in) { in.records = {{"P", "[]"}, {"p", "[]"}}; }, "dataset named twice: p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    RenderInputs in;
    c.set(in);
    try {
      engine_.Render(good, in);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.part(), c.part);
      EXPECT_EQ(e.detail(), c.detail);
      EXPECT_EQ(e.Message(), c.part[0] ? std::string(c.part) + ": " + c.detail : c.detail);
    }
  }
}

TEST_F(EntryPoint, SavesInWordsFormatNumbers) {
  const Document doc = engine_.Render(Template(DocBuilder().Para("Hello")), {});
  EXPECT_EQ(doc.Bytes(SaveFormat::Document).substr(0, 2), "PK");
  EXPECT_EQ(doc.Bytes(SaveFormat::Text), doc.Bytes(Format::Text));
  doc.Save(Path("report.doc"), SaveFormat::Text);  // the number rules, not the extension
  EXPECT_EQ(ReadWholeFile(Path("report.doc")), doc.Bytes(Format::Text));
  try {
    doc.Save(Path("report.x"), static_cast<SaveFormat>(99));
    ADD_FAILURE() << "saved in format 99";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Output);
    EXPECT_STREQ(e.what(), "Unsupported save format 99");
  }
}

TEST_F(EntryPoint, ATemplateIsReadOnceAndKeptByItsBytes) {
  const std::string file = Template(DocBuilder().Para("v1 <#N>"));
  RenderInputs in;
  in.params = {{"N", "x"}};
  EXPECT_NE(Text(engine_.Render(file, in)).find("v1 x"), std::string::npos);
  EXPECT_EQ(EngineAccess::State(engine_).templates.entries.size(), 1u);
  engine_.Render(file, in);
  EXPECT_EQ(EngineAccess::State(engine_).templates.entries.size(), 1u);
  // Changed on disk: new bytes, a new entry, the new text.
  Template(DocBuilder().Para("v2 <#N>"));
  EXPECT_NE(Text(engine_.Render(file, in)).find("v2 x"), std::string::npos);
  EXPECT_EQ(EngineAccess::State(engine_).templates.entries.size(), 2u);
  // The report is the caller's: it outlives further renders and a moved-from engine use.
  Document kept = engine_.Render(file, in);
  Document moved = std::move(kept);
  EXPECT_NE(Text(moved).find("v2 x"), std::string::npos);
  EXPECT_THROW(kept.Bytes(), Error);  // NOLINT: use after move is the point
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// A strict render fails on any warning, with its place, and makes no report: what check warns of
// before the render, and what the render itself warns of.
TEST_F(EntryPoint, AStrictRenderFailsOnEveryWarning) {
  const std::string file = Template(DocBuilder().Para("<#NAME> <#R.X>").Para("<#R.MISSING>"));
  RenderInputs in;
  in.params = {{"NAME", "Ada"}};
  in.records = {{"R", R"([{"X": 1}])"}};
  std::vector<std::string> told;
  in.onWarning = [&told](const std::string& m) { told.push_back(m); };
  in.options.strict = true;
  try {
    engine_.Render(file, in);
    ADD_FAILURE() << "a strict render with a field the data lacks was made";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Template);
    EXPECT_NE(std::string(e.what()).find("strict: body, paragraph 2"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("MISSING"), std::string::npos) << e.what();
  }
  // Clean, it renders as any render does; not strict, the same template is made with warnings.
  const std::string clean = Template(DocBuilder().Para("<#NAME> <#R.X>"), "clean.docx");
  EXPECT_NE(engine_.Render(clean, in).Bytes(Format::Text).find("Ada 1"), std::string::npos);
  in.options.strict = false;
  EXPECT_NE(engine_.Render(file, in).Bytes(Format::Text).find("Ada 1"), std::string::npos);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("R.MISSING"), std::string::npos) << told[0];
  // The warning of a join on shared names that matches nothing fails it too.
  RenderInputs joined;
  joined.records = {{"C", R"([{"ID": 1, "NAME": "a"}])"}, {"O", R"([{"ID": 2, "ITEM": "x"}])"}};
  joined.masters = {{"O", "C"}};
  joined.options.strict = true;
  try {
    engine_.Render(clean, joined);
    ADD_FAILURE() << "a strict render whose join matches nothing was made";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("strict: warning: O follows C"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kestrane
