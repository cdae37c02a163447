// The jobs of `kestrane batch --jobs J`: J resident batch workers (cli/batch_worker.h) on the
// worker pool, fed one record at a time from a shared queue, so that a slow record holds up one
// worker and not a share of the batch. The reports the workers hand back are committed here in
// groups. A worker that dies costs the record it was making, which fails with the reason; with a
// time limit, a record that takes longer fails and its worker is replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_committer.h"

namespace kestrane::cli {

struct BatchJob {
  std::int64_t record = 0;  // the record's number in the source
  std::string file;         // where its report goes
};

// Makes jobs[0..] on `workers` workers, started with the batch's arguments (see GivenArguments),
// and tells done of each, one call at a time. Raises when the workers cannot set up (the reason a
// single process would have raised).
void MakeOnWorkers(const std::vector<std::string>& arguments, const std::vector<BatchJob>& jobs, int workers,
                   std::optional<double> timeoutSeconds, const ItemDone& done);

}  // namespace kestrane::cli
