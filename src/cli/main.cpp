// The kestrane command: renders reports from templates and inspects documents and data sources.
// Each subcommand lives in a source of its own and registers itself (command.h). Errors end the
// command with one line on stderr: status 1 for failures, 2 for usage errors.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <unistd.h>

#include "cli/command.h"
#include "kestrane/build_version.h"
#include "kestrane/core/kestrane.h"
#include "util/signal_cleanup.h"

namespace kestrane::cli {
std::vector<CommandSetup>& Commands() {
  static std::vector<CommandSetup> commands;
  return commands;
}
}  // namespace kestrane::cli

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kTunablesSet = "KESTRANE_TUNABLES_SET";

// A large report is hundreds of megabytes of small allocations: on transparent huge pages its
// page faults and TLB misses cost a fraction of what they do on 4 KiB pages (half the run of a
// 100,000-row table). glibc's allocator asks for them only when its tunables say so at start-up,
// so the command starts itself once more with the tunable set, unless the user has set tunables
// of their own. The variables are taken away again, so that programs the command starts
// (LibreOffice, viewers) run as the user set them up.
void StartOnHugePages(char** argv) {
  if (std::getenv(kTunablesSet) != nullptr) {
    ::unsetenv(kTunables);
    ::unsetenv(kTunablesSet);
    return;
  }
  if (std::getenv(kTunables) != nullptr) return;
  ::setenv(kTunables, "glibc.malloc.hugetlb=1", 1);
  ::setenv(kTunablesSet, "1", 1);
  ::execv("/proc/self/exe", argv);
  // Not started again (no /proc): go on as we are.
  ::unsetenv(kTunables);
  ::unsetenv(kTunablesSet);
}

}  // namespace

int main(int argc, char** argv) {
  StartOnHugePages(argv);
  // Ctrl-C or a kill mid-way leaves no temporary files, half-written outputs or LibreOffice behind.
  kestrane::CleanUpOnSignals();
  CLI::App app{"kestrane: fills Word templates with parameters and data"};
  app.require_subcommand(0, 1);
  // The component's own label first, then the version of the library it comes from.
  app.set_version_flag("--version", [] {
    kestrane::TKestrane component;
    return component.Version() + "\nkestrane library " + KESTRANE_LIBRARY_VERSION;
  });
  for (auto& setup : kestrane::cli::Commands()) setup(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    std::cerr << "kestrane: " << e.what() << "\n";
    return 1;
  }
  if (argc == 1) std::cout << app.help();
  return 0;
}
