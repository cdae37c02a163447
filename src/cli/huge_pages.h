// Starting on transparent huge pages: glibc's allocator asks for them only when its tunables say so
// at start-up, so a run that wants them starts itself once more with the tunable set and a mark
// that it did, which the second start takes away again (see main.cpp). A program the command
// starts for its own work, such as a batch worker, can be given both at once and start only once.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrane::cli {

inline constexpr const char* kTunables = "GLIBC_TUNABLES";
inline constexpr const char* kHugePagesTunable = "glibc.malloc.hugetlb=1";
inline constexpr const char* kTunablesSet = "KESTRANE_TUNABLES_SET";

// The environment entries that start a kestrane program on huge pages without a second start;
// none when the user has set tunables of their own, which the program then inherits.
inline std::vector<std::string> HugePagesEnvironment() {
  if (std::getenv(kTunables) != nullptr) return {};
  return {std::string(kTunables) + "=" + kHugePagesTunable, std::string(kTunablesSet) + "=1"};
}

}  // namespace kestrane::cli
