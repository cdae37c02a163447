// SIGINT and SIGTERM blocked everywhere and taken by one waiting thread, which stops a serving
// command.
#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace kestrane::cli {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void StopOnSignal(std::function<void()> stop) {
  std::thread([stop = std::move(stop)] {
    const sigset_t signals = StopSignals();
    int signal = 0;
    sigwait(&signals, &signal);
    stop();
  }).detach();
}

}  // namespace kestrane::cli
