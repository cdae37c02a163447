// Reports on several threads at once. Eight different templates (custom tags, field tags, a
// dataset table, a repeated block, a picture, a text box, a header, tags in table cells) are
// rendered by eight threads at the same time, fifty times each, half through components sharing
// the process's engine and half through one Engine's plain entry point; every report must come out
// byte for byte as the same render made alone. The test runs under ThreadSanitizer in CI.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/host/streams.h"
#include "kestrane/component.h"
#include "util/files.h"

namespace kestrane {
namespace {

constexpr const char* kPeople =
    R"([{"NAME":"Ann","CITY":"Oslo","QTY":2},{"NAME":"Bob","CITY":"Rome","QTY":5},)"
    R"({"NAME":"Cy","CITY":"Lima","QTY":7}])";

std::string PlainTextOf(const Document& report) { return report.Bytes(Format::Text); }

struct ThreadCase {
  const char* name;
  DocBuilder tmpl;
  bool headerFooter = false;
};

class EngineThreads : public ComponentTest {
 protected:
  void SetUp() override {
    logo_ = ReadWholeFile(std::string(KESTRANE_SOURCE_DIR) + "/demo/logo.png");
    cases_ = {
        {"custom tags", DocBuilder().Para("Dear <#NAME>, from <#CITY>.").Para("<#NAME>")},
        {"field tags", DocBuilder().Para("<#P.NAME> lives in <#P.CITY>, <#P.QTY> of them")},
        {"dataset table", DocBuilder().Table({{"Name", "Qty"}, {"<#TABLE:P>", ""}, {"NAME", "QTY"}, {"End", ""}})},
        {"repeated block", DocBuilder().Para("<#REPEAT:P>Name <#P.NAME>").Para("<#/REPEAT:P>Tail")},
        {"picture", DocBuilder().Para("Logo: <#L.PIC> end")},
        {"text box", DocBuilder().Para("body <#NAME>").TextBox({"box <#CITY>", "<#P.NAME>"})},
        {"header", DocBuilder().Header("Head <#NAME>").Para("page of <#P.CITY>"), true},
        {"cells", DocBuilder().Table({{"<#NAME>", "<#P.CITY>"}, {"<#CITY>", "x"}})},
    };
    for (std::size_t i = 0; i < cases_.size(); ++i)
      files_.push_back(Template(cases_[i].tmpl, "t" + std::to_string(i) + ".docx"));
  }

  // One report of case i: through a component of the process's engine (odd rounds) or the
  // engine's entry point (even rounds). Every dataset is the render's own.
  std::string RenderOnce(std::size_t i, int round) {
    TMemDataSet pictures;
    pictures.AddFieldDef("PIC", ftBlob);
    pictures.Open();
    pictures.AppendRecord({logo_});
    pictures.First();
    ComponentInputs in;
    in.params = {{"NAME", "Ada"}, {"CITY", "Bern"}};
    in.records = {{"P", kPeople}};
    in.open = {{"L", &pictures}};
    in.options.headerFooter = cases_[i].headerFooter;
    if (round % 2 == 0) return engine_.Render(files_[i], in).Bytes();

    TMemDataSet people;
    people.AddFieldDef("NAME", ftString, 20);
    people.AddFieldDef("CITY", ftString, 20);
    people.AddFieldDef("QTY", ftInteger);
    people.Open();
    people.AppendRecord({std::string("Ann"), std::string("Oslo"), 2});
    people.AppendRecord({std::string("Bob"), std::string("Rome"), 5});
    people.AppendRecord({std::string("Cy"), std::string("Lima"), 7});
    people.First();
    TKestrane k;
    k.CustTagValues().Add("NAME=Ada");
    k.CustTagValues().Add("CITY=Bern");
    k.DataSetList().Add(&people, "P");
    k.DataSetList().Add(&pictures, "L");
    k.SetNeedHeaderFooterProc(cases_[i].headerFooter);
    k.SetFilename(files_[i]);
    k.Parse();
    TMemoryStream bytes;
    k.SaveDocToStream(bytes, word::wdFormatDocumentDefault);
    return bytes.Bytes();
  }

  std::string logo_;
  std::vector<ThreadCase> cases_;
  std::vector<std::string> files_;
  Engine engine_;
};

TEST_F(EngineThreads, EightTemplatesOnEightThreadsComeOutAsAlone) {
  constexpr int kRounds = 50;
  // Made one at a time first: what every concurrent render must equal, for both paths.
  std::vector<std::string> alone[2];
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    for (int path = 0; path < 2; ++path) {
      alone[path].push_back(RenderOnce(i, path));
      ASSERT_GT(alone[path].back().size(), 1000u) << cases_[i].name;
    }
  }
  // The two paths fill the same template the same way.
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    word::Application app = word::CreateOleObject("Word.Application");
    std::string text[2];
    for (int path = 0; path < 2; ++path) {
      const std::string file = Path("alone" + std::to_string(path) + ".docx");
      WriteFileAtomically(file, alone[path][i]);
      word::Document d = app.Documents().Add(file);
      text[path] = d.Content().Text();
      d.Close();
    }
    EXPECT_EQ(text[0], text[1]) << cases_[i].name;
    // The entry point's copy of a kept template is as valid as the component's report.
    for (int path = 0; path < 2; ++path) {
      word::Package before = word::Package::Open(files_[i]);
      word::Package after = word::Package::FromBytes(alone[path][i], "report");
      EXPECT_EQ(word::testing::Lines(word::testing::NewProblems(word::testing::DocumentProblems(before),
                                                                word::testing::DocumentProblems(after))),
                "")
          << cases_[i].name << ", path " << path;
    }
    EXPECT_EQ(text[0].find("<#"), std::string::npos) << cases_[i].name << ": " << text[0];
    app.Quit();
  }

  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::string> firstFault(cases_.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        try {
          if (RenderOnce(i, round) != alone[round % 2][i]) {
            if (mismatches++ == 0) firstFault[i] = "round " + std::to_string(round) + " differs";
          }
        } catch (const std::exception& e) {
          if (failures++ == 0) firstFault[i] = e.what();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < cases_.size(); ++i)
    EXPECT_EQ(firstFault[i], "") << cases_[i].name;
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(EngineThreads, OneTemplateCopiedOnFourThreadsAtOnce) {
  // Copies of one kept template are made side by side: each must come out whole.
  const std::string alone = RenderOnce(2, 0);
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 25; ++round) {
        try {
          if (RenderOnce(2, 0) != alone) ++faults;
        } catch (const std::exception&) {
          ++faults;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
}

TEST_F(EngineThreads, EachEngineFormatsWithItsOwnSettings) {
  Locale comma;
  comma.decimalSeparator = U',';
  comma.thousandSeparator = U'.';
  Engine european(comma);
  Engine plain{Locale{}};
  const std::string file = Template(DocBuilder().Table({{"<#TABLE:P>", ""}, {"AMOUNT:#,##0.00", ""}}));
  RenderInputs in;
  in.records = {{"P", R"([{"AMOUNT":1234.5}])"}};
  std::string seen[2];
  std::thread a([&] { seen[0] = PlainTextOf(european.Render(file, in)); });
  std::thread b([&] { seen[1] = PlainTextOf(plain.Render(file, in)); });
  a.join();
  b.join();
  EXPECT_NE(seen[0].find("1.234,50"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("1,234.50"), std::string::npos) << seen[1];
  // Formatting outside a report is the process's, untouched by either.
  EXPECT_EQ(&FormatSettings(), &LocaleFormatSettings());
}

TEST_F(EngineThreads, EveryConstructFormatsWithTheEnginesLocaleWhateverTheThreadSays) {
  Locale dotted;
  dotted.decimalSeparator = U',';
  dotted.thousandSeparator = U'.';
  dotted.shortDateFormat = "dd.mm.yyyy";
  Engine engine(dotted);
  const std::string file = Template(DocBuilder()
                                        .Para("plain <#P.AMOUNT> picture <#P.AMOUNT:0.000>")
                                        .Para("total SUM(<#P.AMOUNT:#,##0.00>)")
                                        .Para("date <#P.WHEN> today <#NOWDATE>")
                                        .Table({{"<#TABLE:P>", ""}, {"AMOUNT", "AMOUNT:0.00"}}));
  RenderInputs in;
  in.records = {{"P", R"([{"AMOUNT":1234.5,"WHEN":"2024-03-01"}])"}};
  // A caller's own settings on its thread reach none of the report.
  TFormatSettings hashed;
  hashed.DecimalSeparator = U'#';
  hashed.ShortDateFormat = "yyyy/mm/dd";
  const FormatSettingsScope scope(hashed);
  const std::string text = PlainTextOf(engine.Render(file, in));
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  for (const std::string& expected :
       {std::string("plain 1234,5 picture 1234,500"), std::string("total 1.234,50"),
        std::string("date 01.03.2024"), "today " + FormatDateTime("dd.mm.yyyy", Date()), std::string("1234,5\t1234,50")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
}

}  // namespace
}  // namespace kestrane
