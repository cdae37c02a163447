// How the long-running commands (serve, demo) end cleanly on SIGINT or SIGTERM: the signals are
// blocked in every thread and taken by one thread of their own, which calls the command's stop.
#pragma once

#include <functional>

namespace kestrane::cli {

// Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts afterwards:
// call it before any other thread is started.
void BlockStopSignals();
// Starts a detached thread that waits for SIGINT or SIGTERM and then calls stop.
void StopOnSignal(std::function<void()> stop);

}  // namespace kestrane::cli
