// `kestrane demo [--port N] [--dir DIR]`: the demo form as a web page on 127.0.0.1 (port 0 picks a
// free one). The first line of output is the page's address. Without --dir the demo folder is
// the one the command was installed with, or the source tree's for a command of the build tree.
// Ends cleanly on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/command.h"
#include "cli/server_commands.h"
#include "cli/stop_signals.h"
#include "demo/demo_form.h"
#include "demo/demo_site.h"
#include "kestrane/host/exception.h"

namespace kestrane::cli {
namespace {

namespace fs = std::filesystem;

struct DemoArgs {
  int port = 0;
  std::string dir;
};

std::string DemoFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> candidates;
  if (!ec) {
    candidates.push_back(exe.parent_path() / KESTRANE_DEMO_FROM_PROGRAM_DIR);
    const fs::path inside = exe.parent_path().lexically_relative(KESTRANE_DEMO_BUILD_DIR);
    if (!inside.empty() && *inside.begin() != "..") candidates.push_back(KESTRANE_DEMO_SOURCE_DIR);
  }
  candidates.push_back(KESTRANE_DEMO_INSTALLED);
  std::string tried;
  for (const fs::path& c : candidates) {
    if (fs::is_directory(c, ec)) return c.lexically_normal().string();
    tried += (tried.empty() ? "" : ", ") + c.lexically_normal().string();
  }
  throw Exception("No demo folder found (looked in " + tried + "); name one with --dir");
}

bool DesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void Demo(const DemoArgs& args) {
  demo::DemoOptions options;
  options.folder = args.dir.empty() ? DemoFolder() : args.dir;
  options.desktop = DesktopSession();

  // SIGINT and SIGTERM stop the page; every thread (the server's own included) starts with them
  // blocked.
  BlockStopSignals();
  demo::DemoForm form(options);
  demo::DemoSite site(form);
  const int port = site.Bind(args.port);
  StopOnSignal([&site] { site.Stop(); });
  std::cout << "http://127.0.0.1:" << port << "/" << std::endl;
  std::cerr << "kestrane: the demo of " << form.Folder() << " (Ctrl-C ends it)" << std::endl;
  site.Run();
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("demo", kDemoAbout);
  auto args = std::make_shared<DemoArgs>();
  cmd->add_option("--port", args->port, "the port to serve on (default 0: a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--dir", args->dir, "the demo folder (test.docx, test.DBF, web/)");
  cmd->footer("Example: kestrane demo --port 8000");
  cmd->callback([args]() { Demo(*args); });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
