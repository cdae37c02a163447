// The kestrane command: renders reports from templates and inspects documents and data sources.
// Each subcommand lives in a source of its own and registers itself (command.h). Errors end the
// command with one line on stderr: status 1 for failures, 2 for usage errors.
// The same source, built with KESTRANE_SERVER_PROGRAM, is kestrane-server: the program that the
// command hands `serve`, `demo` and `worker` to (server_commands.h), with its arguments unchanged.
#include <CLI/CLI.hpp>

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
#include "cli/server_commands.h"
#include "cli/usage_errors.h"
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
