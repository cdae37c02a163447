// Which shard of a batch this process makes when a scheduler starts it as one task of many: the
// index and the number of shards as Kubernetes (an Indexed Job), Slurm (a job array) and AWS Batch
// (an array job) give them in the environment, checked against --shards when that is given too.
// The library's batch planning takes the plain shard; only the command reads the scheduler.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/batch.h"

namespace kestrane::cli {

// An environment variable's value, nullptr when it is not set.
using Environment = std::function<const char*(const char* name)>;
const char* ProcessEnvironment(const char* name);

struct SchedulerShard {
  std::string scheduler;  // "Kubernetes", "Slurm", "AWS Batch"
  std::string indexName;  // the variable the index came from
  int index = 0;
  // The shards the scheduler knows of, and the variable that says so. For Slurm it is the number
  // of tasks in this submission, which is fewer than the shards when some of them are run again.
  std::optional<int> count;
  std::string countName;
};

// The shard the scheduler gives, from the first set of JOB_COMPLETION_INDEX (with JOB_COMPLETIONS,
// which the Job's spec passes), SLURM_ARRAY_TASK_ID (with SLURM_ARRAY_TASK_COUNT: the task's id
// is its shard, whatever the array's first id) and AWS_BATCH_JOB_ARRAY_INDEX (AWS Batch tells no
// size); nothing when none is set. Raises for a value that is not a whole number.
std::optional<SchedulerShard> ShardFromScheduler(const Environment& environment = ProcessEnvironment);

// The shard this process makes: `shard` (--shard I/N) as given; else the scheduler's index, of
// `shards` (--shards N) or, without it, of the scheduler's count; one shard of all records when
// neither option is given and no scheduler says otherwise. A count the scheduler gives that is not
// `shards` is an error, but for a Slurm submission of fewer tasks than shards (tasks run again).
// Raises an Exception whose message names only options that were given. For a Slurm submission
// of fewer tasks than shards, `note` (when given) says that only the submitted shards are made.
BatchShard ChooseShard(const std::string& shard, std::optional<int> shards,
                       const Environment& environment = ProcessEnvironment, std::string* note = nullptr);

}  // namespace kestrane::cli
