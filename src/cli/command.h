// Subcommands of the kestrane command register themselves here, one source file each, so that
// adding a command touches no other file.
#pragma once

#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace kestrane::cli {

// Adds a subcommand (with its options and callback) to the application.
using CommandSetup = std::function<void(CLI::App& app)>;

std::vector<CommandSetup>& Commands();

struct CommandRegistration {
  explicit CommandRegistration(CommandSetup setup) { Commands().push_back(std::move(setup)); }
};

// The error type a command throws for bad usage (exit status 2); any other exception is exit 1.
}  // namespace kestrane::cli
