// The subcommands that kestrane-server runs for the kestrane command: `serve`, `demo` and the
// server's own `worker`. The command lists the first two in its help and hands all three over.
#pragma once

#include <string_view>

namespace kestrane::cli {

inline constexpr const char* kServeAbout = "serve reports over HTTP (POST /render, GET /templates, GET /health)";
inline constexpr const char* kDemoAbout = "the demo form as a web page on 127.0.0.1";

// Whether a subcommand is one that kestrane-server runs.
inline bool IsServerCommand(const char* name) {
  const std::string_view n = name;
  return n == "serve" || n == "demo" || n == "worker";
}

}  // namespace kestrane::cli
