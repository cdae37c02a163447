// The workers of `kestrane batch --jobs J`: J processes, each making its share of the reports
// with a component of its own (the engine and its service instance are per process, and a crash
// on one record costs only the records its worker had left). Each worker tells the parent how
// every record went through a pipe; the parent keeps the manifest and the progress line. When the
// parent is killed its workers are sent SIGTERM, so they clean up their temporary files and end.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/batch_manifest.h"

namespace kestrane::cli {

// Told the outcome of one item (an index into the list being worked on).
using ItemDone = std::function<void(std::size_t item, const BatchOutcome& outcome)>;
// Makes the given items, in order, reporting each through done. Runs in a worker process (or in
// this one for a single job) and may open what it needs there.
using WorkerBody = std::function<void(const std::vector<std::size_t>& items, const ItemDone& done)>;

// Works through items 0..count-1 with `jobs` workers (item i goes to worker i mod jobs) and calls
// done in this process for each. An item whose worker ended before reporting it fails with the
// reason. With one job (or one item) the body runs here.
void RunWorkers(std::size_t count, int jobs, const WorkerBody& body, const ItemDone& done);

}  // namespace kestrane::cli
