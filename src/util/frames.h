// Frames: the messages between a program and a resident child of its (util/child_process.h) over
// a stream socket. A frame is a list of named byte strings (names may repeat; order is kept), sent
// as its length and then its fields, each as the lengths and bytes of its name and value. What a
// frame means is its protocol's business: each one reads and writes its requests and answers as
// structs of its own, so that no caller reads a field by name.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

struct Frame {
  std::vector<std::pair<std::string, std::string>> fields;

  void Add(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }
  // The first value of that name, or "".
  const std::string& Get(const std::string& name) const;
};

// Writes the whole frame; false when the peer has gone.
bool WriteFrame(int fd, const Frame& frame);

enum class FrameRead { Ok, Closed, TimedOut };
// Reads one frame, waiting at most until the deadline. A malformed or oversized frame counts as
// the peer gone.
FrameRead ReadFrame(int fd, Frame& frame,
                    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace kestrane
