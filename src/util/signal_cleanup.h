// What the process leaves tidy when SIGINT or SIGTERM stops it: the library's temporary folder and
// every file in it, the half-written temporary files of atomic saves, and the external programs it
// is running (LibreOffice above all, in their own process groups, so a terminal's Ctrl-C does not
// reach them). The handlers are installed only for signals whose action is still the default: an
// application that handles or ignores them itself keeps its own way. After cleaning up, the
// handler lets the signal end the process as it would have.
#pragma once

#include <sys/types.h>

#include <string>

namespace kestrane {

// Installs the handlers (once; later calls do nothing).
void CleanUpOnSignals();

// The folder removed, with everything in it, on a signal. Set once.
void SetSignalCleanupFolder(const std::string& folder);

// A file removed on a signal, until it is forgotten (a fixed number are tracked; more are not).
void RemoveOnSignal(const std::string& path);
void ForgetOnSignal(const std::string& path);

// A process group killed (and its leader reaped) on a signal, until it is forgotten.
void EndOnSignal(pid_t processGroup);
void ForgetProcessGroup(pid_t processGroup);

}  // namespace kestrane
