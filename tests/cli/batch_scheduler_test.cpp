// The shard a scheduler gives a batch task: the variables of Kubernetes, Slurm and AWS Batch, the
// count from the scheduler or --shards and their mismatches, and Slurm tasks run again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "cli/batch_scheduler.h"
#include "support/error_of.h"

namespace kestrane::cli {
namespace {

using testing::ErrorOf;
using testing::kNoError;

class ShardEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char* name : {"JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN"})
      ::unsetenv(name);
  }
};

// A Slurm array's task id is its shard, whatever the array's first id: `sbatch --array=3` of a
// four-task array runs shard 3, with SLURM_ARRAY_TASK_MIN=3.
TEST_F(ShardEnvironment, KubernetesFirstThenSlurmTaskIdItself) {
  auto index = [] {
    const std::optional<SchedulerShard> s = ShardFromScheduler();
    return s ? std::optional<int>(s->index) : std::nullopt;
  };
  EXPECT_FALSE(index().has_value());
  ::setenv("SLURM_ARRAY_TASK_ID", "4", 1);
  EXPECT_EQ(index(), 4);
  ::setenv("SLURM_ARRAY_TASK_MIN", "1", 1);  // --array=1-8
  EXPECT_EQ(index(), 4);
  ::setenv("JOB_COMPLETION_INDEX", "0", 1);
  EXPECT_EQ(index(), 0);
  ::setenv("JOB_COMPLETION_INDEX", "x", 1);
  EXPECT_NE(ErrorOf([&] { index(); }), kNoError);
}

TEST(ChooseShard, FromOptionsAndSchedulers) {
  using Variables = std::map<std::string, std::string>;
  const struct {
    std::string shard;
    std::optional<int> shards;
    Variables environment;
    int index, count;  // -1: an error, whose message has `message`
    std::string message;
  } cases[] = {
      {"", std::nullopt, {}, 0, 1, ""},
      {"2/5", std::nullopt, {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "9"}}, 2, 5, ""},
      // The count from the scheduler where --shards does not give it.
      {"", std::nullopt, {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 2, 4, ""},
      {"", std::nullopt, {{"JOB_COMPLETION_INDEX", "7"}, {"JOB_COMPLETIONS", "8"}}, 7, 8, ""},
      {"", 4, {{"AWS_BATCH_JOB_ARRAY_INDEX", "3"}}, 3, 4, ""},
      // Some tasks of a Slurm array run again: `sbatch --array=3` of the script's --shards 4.
      {"", 4, {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "3"}, {"SLURM_ARRAY_TASK_COUNT", "1"}}, 3, 4, ""},
      {"", 4, {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 1, 4, ""},
      // Mismatches.
      {"", 8, {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "16"}}, -1, -1, "--shards 8 does not match the 16 tasks"},
      {"", 4, {{"JOB_COMPLETION_INDEX", "1"}, {"JOB_COMPLETIONS", "8"}}, -1, -1, "--shards 4 does not match the 8 tasks"},
      {"", 4, {{"JOB_COMPLETION_INDEX", "1"}, {"JOB_COMPLETIONS", "2"}}, -1, -1, "does not match"},
      {"", 4, {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "1"}}, -1, -1, "--shards 4: Slurm task"},
      // No option given: the message names none as the fault.
      {"", std::nullopt, {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "1"}}, -1, -1,
       "Slurm task SLURM_ARRAY_TASK_ID=3 has no shard: SLURM_ARRAY_TASK_COUNT=1"},
      {"", std::nullopt, {{"AWS_BATCH_JOB_ARRAY_INDEX", "0"}}, -1, -1, "AWS Batch does not say how many shards"},
      {"", std::nullopt, {{"JOB_COMPLETION_INDEX", "0"}}, -1, -1, "Kubernetes does not say"},
      {"", std::nullopt, {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "0x"}}, -1, -1, "not a whole number"},
      {"", 2, {}, -1, -1, "neither is set"},
      {"0/2", 2, {}, -1, -1, "not both"},
  };
  for (const auto& c : cases) {
    std::string label = c.shard + " " + (c.shards ? std::to_string(*c.shards) : "-");
    for (const auto& [name, value] : c.environment) label += " " + name + "=" + value;
    SCOPED_TRACE(label);
    const Environment environment = [&c](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    if (c.index < 0) {
      const std::string error = ErrorOf([&] { ChooseShard(c.shard, c.shards, environment); });
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      if (c.shard.empty() && !c.shards) {
        EXPECT_NE(error.rfind("--shard", 0), 0u) << error;
      }
      continue;
    }
    std::string note;
    const BatchShard s = ChooseShard(c.shard, c.shards, environment, &note);
    EXPECT_EQ(s.Index, c.index);
    EXPECT_EQ(s.Count, c.count);
    // Only a Slurm submission of fewer tasks than shards is told that it makes some of them.
    EXPECT_EQ(note.find("runs 1 task of the 4 shards (a rerun)") != std::string::npos,
              c.environment.count("SLURM_ARRAY_TASK_COUNT") && c.environment.at("SLURM_ARRAY_TASK_COUNT") == "1")
        << note;
  }
}

}  // namespace
}  // namespace kestrane::cli
