// The batch progress line (see batch_progress.h).
#include "cli/batch_progress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kestrane::cli {
namespace {

// Rounds to the nearest second before choosing the form, so 59.6 gives "1m00s" and not "60s". From
// an hour up the seconds are dropped: 3725 gives "1h02m".
std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
  else if (s >= 60)
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lds", s);
  return text;
}

}  // namespace

BatchProgress::BatchProgress(std::int64_t total)
    : terminal_(::isatty(STDERR_FILENO) != 0), total_(total), start_(Clock::now()), lastDraw_(start_) {}

void BatchProgress::Step() {
  ++done_;
  if (!terminal_) return;
  const Clock::time_point now = Clock::now();
  // The first draw and the last record skip the 200 ms wait, so the line appears at once and the
  // final count is shown.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(200) && done_ < total_) return;
  lastDraw_ = now;
  Draw();
}

void BatchProgress::Message(const std::string& text) {
  Clear();
  std::cerr << text << "\n";
  // Clear leaves drawn_ set, which is how the erased line comes back below the message.
  if (drawn_) Draw();
}

void BatchProgress::Finish() {
  if (!terminal_ || !drawn_) return;
  Draw();
  std::cerr << "\n";
  drawn_ = false;
}

void BatchProgress::Draw() {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  char line[160];
  std::snprintf(line, sizeof line, "\r%lld/%lld reports, %.1f/s", static_cast<long long>(done_),
                static_cast<long long>(total_), rate);
  std::string text = line;
  // With 20 of 100 done in 10 s the rate is 2/s, so 80 / 2 gives "40s left"; once all are done the
  // elapsed time stands there instead.
  if (rate > 0 && done_ < total_) text += ", " + Duration(static_cast<double>(total_ - done_) / rate) + " left";
  else if (done_ >= total_) text += ", " + Duration(elapsed);
  std::cerr << text << "\x1b[K" << std::flush;
  drawn_ = true;
}

void BatchProgress::Clear() {
  if (terminal_ && drawn_) std::cerr << "\r\x1b[K";
}

}  // namespace kestrane::cli
