// A worker of `kestrane batch --jobs J`: a process of its own (`kestrane batch-worker`, started by
// the batch with one end of a socket pair as descriptor 3) that sets up its datasets and component
// once, from the batch's arguments in its configuration message, and then makes one report per
// request. Its reports are written under temporary names and handed back, so that the batch
// commits them in groups; a worker that dies or is stopped costs only the record it was making.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/batch_manifest.h"
#include "util/files.h"
#include "workers/worker_protocol.h"

namespace kestrane::cli {

// The configuration: the batch's arguments (see GivenArguments).
workers::WorkerMessage BatchWorkerConfig(const std::vector<std::string>& arguments);
// A request: the record's number and the file it was planned to go to.
workers::WorkerMessage BatchWorkerRequest(std::int64_t record, const std::string& file);
// The outcome an answer tells, and the report's files, written but not yet in place.
BatchOutcome BatchWorkerOutcome(const workers::WorkerMessage& answer, std::vector<HeldFile>& files);

// Serves requests on fd until the batch closes it; returns the process's exit status.
int RunBatchWorker(int fd);

}  // namespace kestrane::cli
