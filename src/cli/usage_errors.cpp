// Usage errors of the kestrane programs, told on one line with the nearest option or subcommand
// (see usage_errors.h). CLI11 hands every parse error to the application's failure message.
#include "cli/usage_errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace kestrane::cli {
namespace {

// Edit distance with a swap of two neighbours counting one, as most typing slips do.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The innermost subcommand the command line chose.
const CLI::App* Chosen(const CLI::App* app) {
  for (;;) {
    const std::vector<CLI::App*> subs = app->get_subcommands();
    if (subs.empty()) return app;
    app = subs.front();
  }
}

std::string CommandName(const CLI::App* root, const CLI::App* chosen) {
  std::string name;
  for (const CLI::App* a = chosen; a != nullptr && a != root; a = a->get_parent()) name = " " + a->get_name() + name;
  return "kestrane" + name;
}

std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app->get_options()) {
    for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : option->get_snames()) names.push_back("-" + n);
  }
  return names;
}

std::string OneLineOf(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Message(const CLI::App* root, const CLI::Error& e) {
  const CLI::App* chosen = Chosen(root);
  const std::string who = CommandName(root, chosen);
  // An option the command does not know is the fault to tell, even when CLI11 found another one
  // first (a required option "missing" because its name was mistyped).
  const std::vector<std::string> extras = chosen->remaining();
  for (const std::string& arg : extras) {
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string option = arg.substr(0, arg.find('='));
    const std::string near = NearestWord(option, OptionNames(chosen));
    return who + ": unknown option " + option + (near.empty() ? "" : " (did you mean " + near + "?)");
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && chosen == root && !extras.empty()) {
    std::vector<std::string> commands;
    for (const CLI::App* sub :
         const_cast<CLI::App*>(root)->get_subcommands([](CLI::App* s) { return !s->get_group().empty(); }))
      commands.push_back(sub->get_name());
    const std::string near = NearestWord(extras.front(), commands);
    return who + ": unknown command " + extras.front() + (near.empty() ? "" : " (did you mean " + near + "?)");
  }
  return who + ": " + OneLineOf(e.what());
}

}  // namespace

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  auto bare = [](const std::string& s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
  const std::string w = bare(word);
  if (w.empty()) return "";
  std::string best, prefixed;
  std::size_t bestDistance = std::string::npos;
  int prefixes = 0;
  for (const std::string& c : candidates) {
    const std::string b = bare(c);
    if (b.size() > w.size() && b.compare(0, w.size(), w) == 0 && (c[0] == '-') == (word[0] == '-')) {
      ++prefixes;
      prefixed = c;
    }
    const std::size_t d = Distance(w, b);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // The start of exactly one name, else a slip of a letter or two (more in a long name).
  if (prefixes == 1) return prefixed;
  if (bestDistance <= std::max<std::size_t>(2, w.size() / 3) && bestDistance < w.size()) return best;
  return "";
}

void TellUsageErrors(CLI::App& app) {
  app.failure_message([](const CLI::App* root, const CLI::Error& e) { return Message(root, e) + "\n"; });
}

}  // namespace kestrane::cli
