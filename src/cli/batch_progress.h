// The progress line of `kestrane batch`: reports done of total, the rate and the time left, kept
// on one line of the terminal and redrawn at most a few times a second. When standard error is
// not a terminal there is no line at all; messages then simply go out one per line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrane::cli {

class BatchProgress {
 public:
  explicit BatchProgress(std::int64_t total);
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // One more record done; redraws the line when it is due.
  void Step();
  // A line of its own on stderr, above the progress line.
  void Message(const std::string& text);
  // The last state of the line, then a line end (nothing off a terminal).
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  bool terminal_;
  std::int64_t total_, done_ = 0;
  Clock::time_point start_, lastDraw_;
  bool drawn_ = false;

  void Draw();
  void Clear();
};

}  // namespace kestrane::cli
