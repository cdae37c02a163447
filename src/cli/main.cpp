// The kestrane command: renders reports from templates and inspects documents and data sources.
// Each subcommand lives in a source of its own and registers itself (command.h). Errors end the
// command with one line on stderr: status 1 for failures, 2 for usage errors.
// The same source, built with KESTRANE_SERVER_PROGRAM, is kestrane-server: the program that the
// command hands `serve`, `demo` and `worker` to (server_commands.h), with its arguments unchanged.
#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/huge_pages.h"
#include "cli/server_commands.h"
#include "cli/usage_errors.h"
#include "kestrane/build_version.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/data/datasource.h"
#include "util/signal_cleanup.h"

namespace kestrane::cli {
std::vector<CommandSetup>& Commands() {
  static std::vector<CommandSetup> commands;
  return commands;
}
}  // namespace kestrane::cli

namespace {

using kestrane::cli::kHugePagesTunable;
using kestrane::cli::kTunables;
using kestrane::cli::kTunablesSet;

// Inputs from this size on (all files the command line names, together) make a report large
// enough for huge pages to pay for a second start.
constexpr std::uint64_t kHugePagesFrom = std::uint64_t{4} << 20;

// Whether the run is likely to be large: a batch (many reports in one process), or files named on
// the command line (a template, a parameters file, the file of a NAME=KIND:FILE source) of
// kHugePagesFrom bytes or more. A stat per argument: nothing is opened or read.
bool RunIsLarge(int argc, char** argv) {
  std::uint64_t bytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "batch") return true;
    std::string file = arg;
    if (const std::size_t eq = file.find('='); eq != std::string::npos) file.erase(0, eq + 1);
    if (const std::string located = kestrane::DataSourceFile(file); !located.empty()) file = located;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return bytes >= kHugePagesFrom;
}

// A large report is hundreds of megabytes of small allocations: on transparent huge pages its
// page faults and TLB misses cost a fraction of what they do on 4 KiB pages (half the run of a
// 100,000-row table). glibc's allocator asks for them only when its tunables say so at start-up,
// so the command starts itself once more with the tunable set, unless the user has set tunables
// of their own. That second start costs more than a short command takes (--version, a one-page
// report), so only a run that looks large makes it. The variables are taken away again, so that
// programs the command starts (LibreOffice, viewers) run as the user set them up.
void StartOnHugePages(int argc, char** argv) {
  if (std::getenv(kTunablesSet) != nullptr) {
    ::unsetenv(kTunables);
    ::unsetenv(kTunablesSet);
    return;
  }
  if (std::getenv(kTunables) != nullptr || !RunIsLarge(argc, argv)) return;
  ::setenv(kTunables, kHugePagesTunable, 1);
  ::setenv(kTunablesSet, "1", 1);
  ::execv("/proc/self/exe", argv);
  // Not started again (no /proc): go on as we are.
  ::unsetenv(kTunables);
  ::unsetenv(kTunablesSet);
}

#ifndef KESTRANE_SERVER_PROGRAM
// Runs kestrane-server with the command's arguments: from beside the command (a build tree, or an
// installation that keeps its programs together), from the installation's libexec folder next to
// the command's bin, else where the install put it. Returns only if none of them starts.
int RunServerProgram(char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> places;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(self.parent_path() / "kestrane-server");
    places.push_back(self.parent_path().parent_path() / "libexec" / "kestrane" / "kestrane-server");
  }
  places.push_back(KESTRANE_SERVER_INSTALLED);
  std::string tried;
  for (const fs::path& place : places) {
    ::execv(place.c_str(), argv);
    if (errno != ENOENT) {
      std::cerr << "kestrane: cannot start " << place.string() << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    tried += (tried.empty() ? "" : ", ") + place.lexically_normal().string();
  }
  std::cerr << "kestrane: " << argv[1] << " needs the kestrane-server program, which is not installed (looked for "
            << tried << "); `bash scripts/run-example.sh` in the source tree builds it, as "
            << "`cmake --build build --target kestrane_server_cli` does in a build folder\n";
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef KESTRANE_SERVER_PROGRAM
  if (argc > 1 && kestrane::cli::IsServerCommand(argv[1])) return RunServerProgram(argv);
#endif
  StartOnHugePages(argc, argv);
  // Ctrl-C or a kill mid-way leaves no temporary files, half-written outputs or LibreOffice behind.
  kestrane::CleanUpOnSignals();
  CLI::App app{"kestrane: fills Word templates with parameters and data"};
  app.require_subcommand(0, 1);
  kestrane::cli::TellUsageErrors(app);
  // The component's own label first, then the version of the library it comes from.
  app.set_version_flag("--version", [] {
    kestrane::TKestrane component;
    return component.Version() + "\nkestrane library " + KESTRANE_LIBRARY_VERSION;
  });
  for (auto& setup : kestrane::cli::Commands()) setup(app);
#ifndef KESTRANE_SERVER_PROGRAM
  // Listed in the help; they never get here (see above).
  app.add_subcommand("serve", kestrane::cli::kServeAbout);
  app.add_subcommand("demo", kestrane::cli::kDemoAbout);
#endif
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
