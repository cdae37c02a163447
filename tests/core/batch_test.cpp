// Planning a batch: shards, output names made safe from any record value, clashes between
// records, and the manifest's lines.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/batch.h"
#include "core/batch_manifest.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"
#include "support/error_of.h"

namespace kestrane {
namespace {

using testing::ErrorOf;
using testing::kNoError;

TEST(BatchShard, ParsesIOverNAndRefusesTheRest) {
  // Indexes count from 0 and ownership goes by remainder: shard 2 of 5 takes record 7, since 7 % 5
  // is 2, but not 8, where the remainder is 3.
  const BatchShard s = ParseShard("2/5");
  EXPECT_EQ(s.Index, 2);
  EXPECT_EQ(s.Count, 5);
  EXPECT_TRUE(s.Owns(7));
  EXPECT_FALSE(s.Owns(8));
  // With indexes from 0, 5/5 lies past the last shard. The whole text must match, so a leading
  // space or a trailing letter fails too.
  for (const char* bad : {"5/5", "1/0", "2", "/3", "1/", "-1/3", "1/3x", " 1/3", "a/b", "9999999999/2"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(ErrorOf([&] { ParseShard(bad); }), kNoError);
  }
}

TEST(SafeNameValue, NoValueLeavesItsPlace) {
  // Slashes, backslashes and control bytes each become one underscore. Dots are replaced only when
  // they are the whole value: .hidden stays, and ../../etc/passwd keeps its dots because without
  // slashes it is a single name. An empty value still leaves an underscore in the path.
  const struct {
    std::string value, safe;
  } cases[] = {
      {"ACME", "ACME"},       {"", "_"},           {"a/b", "a_b"},     {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "__"},           {".", "_"},          {"a\\b", "a_b"},    {"tab\there", "tab_here"},
      {"nl\nx\x7f", "nl_x_"}, {"Zoë Müller", "Zoë Müller"}, {".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SafeNameValue(c.value), c.safe);
  }
}

TEST(OutputPattern, FieldsFolderAndExpansion) {
  const OutputPattern p("out/{REGION}/{ID}-{NAME}{{x}}.{ID}.pdf");
  EXPECT_EQ(p.Fields(), (std::vector<std::string>{"REGION", "ID", "NAME"}));
  EXPECT_EQ(p.Folder(), "out");
  auto values = [](const std::string& f) { return f == "ID" ? std::string("7") : f == "NAME" ? "a/b" : ""; };
  EXPECT_EQ(p.Expand(values), "out/_/7-a_b{x}.7.pdf");
  EXPECT_EQ(OutputPattern("{ID}.docx").Folder(), ".");
  EXPECT_EQ(OutputPattern("/{ID}.docx").Folder(), "/");
  // The folder ends at the last slash before the first field. Here b{ID} changes with the record,
  // so only /srv/a is common to the reports.
  EXPECT_EQ(OutputPattern("/srv/a/b{ID}/c.docx").Folder(), "/srv/a");
}

TEST(OutputPattern, RefusesMalformedPatterns) {
  // A pattern without a field would give every record the same file name, so it is refused like
  // the broken braces.
  for (const char* bad : {"out/report.docx", "out/{ID.docx", "out/{}.docx", "out/ID}.docx", "out/{a{b}.docx"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(ErrorOf([&] { OutputPattern{bad}; }), kNoError);
  }
}

TEST(OutputPattern, ValuesSideBySideCannotSpellAParentFolder) {
  auto dots = [](const std::string& f) { return f == "ID" ? std::string("1") : std::string("."); };
  // Each value is made safe by itself before the parts are joined: two single dots become two
  // underscores here, and below the pattern's own dot is followed by an underscore, so neither
  // spells the parent folder.
  EXPECT_EQ(OutputPattern("out/{A}{B}/{ID}.docx").Expand(dots), "out/__/1.docx");
  EXPECT_EQ(OutputPattern("out/.{A}/{ID}.docx").Expand(dots), "out/._/1.docx");
  auto empty = [](const std::string& f) { return f == "ID" ? std::string("1") : std::string(); };
  EXPECT_EQ(OutputPattern("out/{A}/{ID}.docx").Expand(empty), "out/_/1.docx");
}

class Plan : public ::testing::Test {
 protected:
  Plan() {
    records_.AddFieldDef("ID", ftInteger);
    records_.AddFieldDef("NAME", ftString, 40);
    records_.Open();
  }
  void Add(std::int64_t id, const std::string& name) { records_.AppendRecord({id, name}); }
  TMemDataSet records_;
};

TEST_F(Plan, ShardsTogetherCoverEveryRecordOnce) {
  for (int i = 0; i < 11; ++i) Add(100 + i, "n" + std::to_string(i));
  const OutputPattern p("out/{ID}.docx");
  // A multiset keeps repeats, so eleven entries and eleven distinct values below mean that no
  // record was lost or planned twice.
  std::multiset<std::int64_t> seen;
  for (int s = 0; s < 3; ++s) {
    for (const BatchItem& item : PlanBatch(records_, p, "", {s, 3})) {
      EXPECT_EQ(item.Record % 3, s);
      EXPECT_EQ(item.File, "out/" + std::to_string(100 + item.Record) + ".docx");
      // Without a key field, the record's number from 0 is its key.
      EXPECT_EQ(item.Key, std::to_string(item.Record));
      seen.insert(item.Record);
    }
  }
  EXPECT_EQ(seen.size(), 11u);
  EXPECT_EQ(std::set<std::int64_t>(seen.begin(), seen.end()).size(), 11u);
}

TEST_F(Plan, AClashFailsTheLaterRecordInEveryShard) {
  Add(1, "a/b");
  Add(2, "a_b");  // the same name once made safe
  Add(3, "c");
  const OutputPattern p("out/{NAME}.docx");
  const auto all = PlanBatch(records_, p, "ID", {});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Error, "");
  EXPECT_EQ(all[0].Key, "1");
  // The later record stays in the plan with its key and file name, and its error names the record
  // that took the name first.
  EXPECT_NE(all[1].Error.find("record 0"), std::string::npos) << all[1].Error;
  EXPECT_EQ(all[1].File, "out/a_b.docx");
  EXPECT_EQ(all[2].Error, "");
  // The shard that owns record 1 only knows of record 0 through its own plan of all records.
  const auto second = PlanBatch(records_, p, "ID", {1, 2});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].Error, "");
}

// A record named like the batch's manifest fails alone: its report never replaces the manifest.
TEST_F(Plan, ARecordNamedLikeTheManifestFailsAlone) {
  Add(1, "batch-manifest.jsonl");
  // The name of a shard's manifest is refused even in this plan without shards; two lines down, a
  // manifest's name with .docx after it is an ordinary one.
  Add(2, "batch-manifest-1-of-2.jsonl");
  Add(3, "letter.docx");
  Add(4, "batch-manifest.jsonl.docx");
  for (const char* pattern : {"out/{NAME}", "{NAME}"}) {
    SCOPED_TRACE(pattern);
    const auto all = PlanBatch(records_, OutputPattern(pattern), "ID", {});
    ASSERT_EQ(all.size(), 4u);
    EXPECT_NE(all[0].Error.find("manifest"), std::string::npos) << all[0].Error;
    EXPECT_NE(all[1].Error.find("manifest"), std::string::npos) << all[1].Error;
    EXPECT_EQ(all[2].Error, "");
    EXPECT_EQ(all[3].Error, "");
  }
  // In a folder beneath the manifest's, the name is a report's like any other.
  EXPECT_EQ(PlanBatch(records_, OutputPattern("out/{ID}/{NAME}"), "ID", {})[0].Error, "");
}

TEST_F(Plan, UnknownFieldsAreNamed) {
  Add(1, "a");
  EXPECT_NE(ErrorOf([&] { PlanBatch(records_, OutputPattern("{CODE}.docx"), "", {}); }).find("CODE"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { PlanBatch(records_, OutputPattern("{ID}.docx"), "NUMBER", {}); }).find("NUMBER"),
            std::string::npos);
}

TEST(BatchManifest, LinesAreJsonWhateverTheValues) {
  BatchItem item;
  item.Record = 12;
  item.Key = "Zoë \"Q\"\n\xff";
  item.File = "out/12.docx";
  BatchOutcome made;
  made.Seconds = 0.25;
  EXPECT_EQ(ManifestLine(item, made, 0),
            "{\"record\":12,\"key\":\"Zoë \\\"Q\\\"\\u000a\xEF\xBF\xBD\",\"file\":\"out/12.docx\","
            "\"status\":\"made\",\"time\":\"1970-01-01T00:00:00Z\",\"seconds\":0.250,\"error\":null}");
  BatchOutcome failed;
  failed.Status = BatchStatus::Failed;
  failed.Error = "C:\\x";
  EXPECT_NE(ManifestLine(item, failed, 0).find("\"status\":\"failed\""), std::string::npos);
  EXPECT_NE(ManifestLine(item, failed, 0).find("\"error\":\"C:\\\\x\"}"), std::string::npos);
}

TEST(BatchManifest, OneFilePerShardBesideTheReports) {
  const OutputPattern p("out/{ID}.docx");
  EXPECT_EQ(ManifestPath(p, {}), "out/batch-manifest.jsonl");
  // The name carries the index as it stands, from 0, so four shards write to four different files.
  EXPECT_EQ(ManifestPath(p, {2, 4}), "out/batch-manifest-2-of-4.jsonl");
  EXPECT_EQ(ManifestPath(OutputPattern("{ID}.docx"), {}), "batch-manifest.jsonl");
}

}  // namespace
}  // namespace kestrane
