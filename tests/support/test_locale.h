// A locale for tests that need one besides C: compiled with localedef from the system's locale
// sources into a folder of the test's own, which a program finds through LOCPATH. Nothing of the
// machine's locales is changed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrane::testing {

// Compiles locale `name` ("de_DE.UTF-8": source de_DE, charmap UTF-8) into folder; false when the
// system has no locale sources or localedef (the `locales` package).
inline bool CompileLocale(const std::filesystem::path& folder, const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string source = name.substr(0, dot);
  const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
  if (!std::filesystem::exists("/usr/share/i18n/locales/" + source)) return false;
  std::filesystem::create_directories(folder);
  const std::string command = "localedef -i '" + source + "' -f '" + charmap + "' '" + (folder / name).string() +
                              "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace kestrane::testing
