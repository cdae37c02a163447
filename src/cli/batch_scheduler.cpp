// The shard a scheduler gives a batch task (see batch_scheduler.h).
#include "cli/batch_scheduler.h"

#include <cstdlib>

#include "kestrane/host/exception.h"

namespace kestrane::cli {
namespace {

// An unset variable gives no value, but one that is set and not a number raises, so a bad index is
// not mistaken for running without a scheduler.
std::optional<int> Number(const Environment& environment, const char* name) {
  const char* value = environment(name);
  if (value == nullptr) return std::nullopt;
  const std::optional<int> n = ShardNumber(value);
  if (!n) throw Exception(std::string(name) + " is not a whole number: " + value);
  return n;
}

std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

// The first scheduler in table order whose index variable is set decides, and only its count is
// read. If both the Kubernetes and the Slurm index are set, the Kubernetes one is used.
std::optional<SchedulerShard> ShardFromScheduler(const Environment& environment) {
  static const struct {
    const char *scheduler, *index, *count;
  } kSchedulers[] = {
      {"Kubernetes", "JOB_COMPLETION_INDEX", "JOB_COMPLETIONS"},
      {"Slurm", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT"},
      {"AWS Batch", "AWS_BATCH_JOB_ARRAY_INDEX", nullptr},
  };
  for (const auto& s : kSchedulers) {
    const std::optional<int> index = Number(environment, s.index);
    if (!index) continue;
    SchedulerShard shard{s.scheduler, s.index, *index, std::nullopt, ""};
    // AWS Batch has no count variable in the table, so its count stays empty and ChooseShard then
    // requires --shards. countName is filled in only together with a count.
    if (s.count != nullptr) {
      shard.count = Number(environment, s.count);
      if (shard.count) shard.countName = s.count;
    }
    return shard;
  }
  return std::nullopt;
}

// An explicit --shard decides alone, without looking at the environment. Otherwise the index comes
// from the scheduler, and the count from --shards or, failing that, from the scheduler. The note
// is written only for a Slurm rerun, and may be null.
BatchShard ChooseShard(const std::string& shard, std::optional<int> shards, const Environment& environment,
                       std::string* note) {
  if (!shard.empty() && shards) throw Exception("--shards: give --shard I/N or --shards N, not both");
  if (!shard.empty()) {
    try {
      return ParseShard(shard);
    } catch (const Exception& e) {
      throw Exception("--shard: " + e.Message());
    }
  }
  // Checked before the environment is read, so --shards 0 gives the same error with or without a
  // scheduler.
  if (shards && *shards < 1) throw Exception("--shards needs a count of 1 or more");
  const std::optional<SchedulerShard> given = ShardFromScheduler(environment);
  if (!given) {
    // With neither an option nor a scheduler, the default BatchShard is returned. --shards alone
    // is an error, because nothing says which of the N shards this process is.
    if (!shards) return {};
    throw Exception(
        "--shards N takes the shard's index from the scheduler, JOB_COMPLETION_INDEX, SLURM_ARRAY_TASK_ID or "
        "AWS_BATCH_JOB_ARRAY_INDEX, and neither is set");
  }
  const std::string task = given->scheduler + " task " + given->indexName + "=" + std::to_string(given->index);
  if (!shards && !given->count)
    throw Exception(given->scheduler + " does not say how many shards there are: give --shards N");
  // A scheduler's count below 1 is refused even when --shards is given, before it is compared or
  // used as the divisor in k mod N.
  if (given->count && *given->count < 1)
    throw Exception(given->countName + "=" + std::to_string(*given->count) + " is no count of shards");
  if (!shards) {
    // The count is the scheduler's: a whole array with ids from 0.
    const int count = *given->count;
    // Shards count from 0, so a count of 4 allows indexes 0 to 3, and task 4 is refused.
    if (given->index >= count) {
      std::string message = task + " has no shard: " + given->countName + "=" + std::to_string(count) +
                            " makes shards 0 to " + std::to_string(count - 1) + ", the task ids of the array";
      if (given->scheduler == "Slurm")
        message += " (to run some tasks of a larger array again, give --shards N with N the whole array's tasks)";
      throw Exception(message);
    }
    return {given->index, count};
  }
  const int count = *shards;
  const std::string option = "--shards " + std::to_string(count);
  // The counts must agree, except that Slurm may run fewer tasks than shards. With --shards 10 and
  // an array of tasks 3 and 7, Slurm's count is 2, and the tasks make shards 3/10 and 7/10. Twelve
  // tasks for 10 shards are refused, as is any mismatch on Kubernetes.
  if (given->count && *given->count != count) {
    // A Slurm submission of some tasks of the array again has fewer tasks than shards.
    const bool rerun = given->scheduler == "Slurm" && *given->count < count;
    if (!rerun)
      throw Exception(option + " does not match the " + Count(*given->count, "task", "tasks") + " of the " +
                      given->scheduler + " array (" + given->countName + "): every shard needs one task");
    if (note != nullptr)
      *note = "this Slurm submission runs " + Count(*given->count, "task", "tasks") + " of the " +
              std::to_string(count) + " shards (a rerun): only the shards of its task ids are made";
  }
  // This applies to a rerun too: a smaller array may still hold an id outside the range, such as
  // 10 with --shards 10.
  if (given->index >= count)
    throw Exception(option + ": " + task + " has no shard, as the shards are 0 to " + std::to_string(count - 1) +
                    " (shard " + std::to_string(given->index) + "/" + std::to_string(count) + " does not exist)");
  return {given->index, count};
}

}  // namespace kestrane::cli
