// The messages between a program and its resident workers (workers/worker_pool.h): frames
// (util/frames.h) on the worker's socket. Parameters, records and templates travel as data, never
// on a command line.
#pragma once

#include <chrono>

#include "util/frames.h"

namespace kestrane::workers {

// The field of an answer by which a worker says it ends after that answer (its memory spent, say);
// the pool replaces it before it hands out another request.
inline constexpr const char* kEndsField = "worker.ends";

using WorkerMessage = Frame;
using ReadResult = FrameRead;

inline bool WriteMessage(int fd, const WorkerMessage& message) { return WriteFrame(fd, message); }
inline ReadResult ReadMessage(int fd, WorkerMessage& message,
                              std::chrono::steady_clock::time_point deadline =
                                  std::chrono::steady_clock::time_point::max()) {
  return ReadFrame(fd, message, deadline);
}

}  // namespace kestrane::workers
