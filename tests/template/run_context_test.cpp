// The constructs on a RunContext of the test's own, with no component behind it: they read the
// settings from its RunConfig alone, read the events afresh at each use, and hand errors, the
// listing of a pool result and the events' Sender to its RunServices.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "automation/doc_builder.h"
#include "kestrane/host/memdataset.h"
#include "template/custom_tags.h"
#include "template/data_pool.h"
#include "template/field_tags.h"
#include "template/run_context.h"

namespace kestrane {
namespace {

using word::testing::DocBuilder;

// Services that record what the constructs ask of them. What a component would do with a
// sub-report or a save is not the constructs' business: those are refused.
class RecordingServices : public RunServices {
 public:
  RunTagEvent onTag;
  RunSqlEvent onNeedSQL;
  RunFieldEvent onGetSQLValue, onGetTXTValue;
  TObject sender;
  RunConfig* config = nullptr;  // where ListDataset lists
  std::vector<std::string> errors, listed, warnings;

  const RunTagEvent& OnTag() const override { return onTag; }
  const RunSqlEvent& OnNeedSQL() const override { return onNeedSQL; }
  const RunFieldEvent& OnGetSQLValue() const override { return onGetSQLValue; }
  const RunFieldEvent& OnGetTXTValue() const override { return onGetTXTValue; }
  TObject* EventSender() override { return &sender; }
  void InsertReport(const std::string&, const word::Document&) override {
    ADD_FAILURE() << "InsertReport";
  }
  void SaveDoc(const std::string&) override { ADD_FAILURE() << "SaveDoc"; }
  void BackupDoc(const std::string&) override { ADD_FAILURE() << "BackupDoc"; }
  word::Application ServiceWord() override {
    ADD_FAILURE() << "ServiceWord";
    return {};
  }
  void ReleaseServiceWordUnlessKept() override {}
  void HandleError(const std::string& AMsg) override { errors.push_back(AMsg); }
  void Warn(const std::string& AMessage) override { warnings.push_back(AMessage); }
  void ListDataset(TDataSet* ADataset, const std::string& AName) override {
    listed.push_back(AName);
    config->Datasets.push_back({AName, ADataset});
  }
  void UnlistDatasets(std::size_t ACount) override { config->Datasets.resize(ACount); }
};

class RunContextTest : public ::testing::Test {
 protected:
  RunContextTest() : R(services) { services.config = &R.Config; }
  ~RunContextTest() override {
    if (!R.W.IsDead()) R.W.Quit(word::wdDoNotSaveChanges, 0, 0);
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }

  // The document these paragraphs make, open in a Word of the context's own.
  void Open(const std::vector<std::string>& paragraphs) {
    DocBuilder b;
    for (const std::string& p : paragraphs) b.Para(p);
    file_ = (std::filesystem::temp_directory_path() /
             ("kestrane-run-context-" + std::to_string(::getpid()) + ".docx"))
                .string();
    b.Save(file_);
    R.W = word::CreateOleObject("Word.Application");
    R.WDoc = R.W.Documents().Add(file_);
    R.WDocWin = R.WDoc.Windows().Item(1);
  }

  std::string Body() {
    std::string text = R.WDoc.Content().Text();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  }

  static std::unique_ptr<TMemDataSet> People() {
    auto ds = std::make_unique<TMemDataSet>();
    ds->AddFieldDef("NAME", ftString, 40);
    ds->Open();
    ds->AppendRecord({std::string("Ann")});
    ds->First();
    return ds;
  }

  RecordingServices services;
  RunContext R;
  std::string file_;
};

TEST_F(RunContextTest, CustomTagsFollowTheConfigMarksAndDeclarations) {
  Open({"Dear [[NAME]], <#NAME> stays; [[NOTE]]"});
  R.Config.Prefix = "[[";
  R.Config.Postfix = "]]";
  R.Config.CustTagValues.Add("NAME=Ann");
  R.Config.CustTagValues.Add("NOTE=**bold**");
  R.Config.MarkdownValues.Add("NOTE");
  ParseCustTagValues(R);
  EXPECT_EQ(Body(), "Dear Ann, <#NAME> stays; bold");
}

// A handler that lets go of itself after the first tag: the tags after it stay as they are.
TEST_F(RunContextTest, OnTagIsReadAtEveryTag) {
  Open({"<#A> <#B> <#C>"});
  std::vector<TObject*> senders;
  services.onTag = [&](TObject* sender, std::string& tag) {
    senders.push_back(sender);
    tag = "(" + tag + ")";
    services.onTag = nullptr;
  };
  ParseFoundTags(R);
  EXPECT_EQ(Body(), "(A) <#B> <#C>");
  EXPECT_EQ(senders, std::vector<TObject*>{&services.sender});
}

// A pool query's result is listed through the services while its blocks run, and the list is
// taken back afterwards; its field tags are filled, the text event adjusting the value.
TEST_F(RunContextTest, PoolResultsAreListedThroughTheServices) {
  Open({"Hello <#Q.NAME>."});
  auto people = People();
  R.Temp_pool = PoolText("<DS:q>select name from people</DS>");
  std::vector<std::string> asked;
  services.onNeedSQL = [&](TObject*, std::string sql, TDataSet*& result) {
    asked.push_back(sql);
    result = people.get();
  };
  services.onGetTXTValue = [](TObject*, TField*, std::string& value) { value += "!"; };
  ProcessPoolQueries(R);
  EXPECT_EQ(asked, std::vector<std::string>{"select name from people"});
  EXPECT_EQ(services.listed, std::vector<std::string>{"Q"});
  EXPECT_TRUE(R.Config.Datasets.empty());
  EXPECT_EQ(Body(), "Hello Ann!.");
}

TEST_F(RunContextTest, AFailingMacroIsReportedThroughTheServices) {
  Open({"text"});
  R.Temp_pool = PoolText("<RUNMACRO:Missing><DS:a>x</DS>");
  R.Config.RunMacro = true;
  PoolText pool = R.Temp_pool;
  std::string name, sql;
  EXPECT_TRUE(ExtractOneDataSet(R, pool, name, sql));
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_NE(services.errors[0].find("(<RUNMACRO:Missing>)"), std::string::npos)
      << services.errors[0];
  EXPECT_EQ(Body(), "text");  // the services write it, not the construct
}

}  // namespace
}  // namespace kestrane
