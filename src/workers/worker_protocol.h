// The messages between a program and its resident workers (workers/worker_pool.h), over a stream
// socket: a message is a list of named byte strings (names may repeat; order is kept), sent as its
// length and then its fields, each as the lengths and bytes of its name and value. Parameters,
// records and templates travel as data, never on a command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::workers {

// The field of an answer by which a worker says it ends after that answer (its memory spent, say);
// the pool replaces it before it hands out another request.
inline constexpr const char* kEndsField = "worker.ends";

struct WorkerMessage {
  std::vector<std::pair<std::string, std::string>> fields;

  void Add(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }
  // The first value of that name, or "".
  const std::string& Get(const std::string& name) const;
};

// Writes the whole message; False when the peer has gone.
bool WriteMessage(int fd, const WorkerMessage& message);

enum class ReadResult { Ok, Closed, TimedOut };
// Reads one message, waiting at most until the deadline. A malformed or oversized message counts
// as the peer gone.
ReadResult ReadMessage(int fd, WorkerMessage& message,
                       std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace kestrane::workers
