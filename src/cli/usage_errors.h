// How the kestrane programs tell a usage error: one line on stderr, "kestrane SUBCOMMAND: what is
// wrong", and for an option the command does not have, the nearest one it has ("did you mean
// --params?"). Help and --version are printed as CLI11 prints them.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kestrane::cli {

// Installs the message on the application (its subcommands take it over).
void TellUsageErrors(CLI::App& app);

// The candidate nearest to word by edit distance, or "" when none is near enough to be meant.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace kestrane::cli
