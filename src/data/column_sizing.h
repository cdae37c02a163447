// What the readers that type their columns from the rows share: how far they read ahead, when a
// text column is long enough to be a memo, and the widest a column is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrane::column_sizing {

inline constexpr std::int64_t kSampleRows = 1000;  // read ahead at open to type and size columns
inline constexpr std::size_t kMemoThreshold = 255;
inline constexpr int kMaxDisplayWidth = 100;

}  // namespace kestrane::column_sizing

namespace kestrane {

// `name` as an SQL identifier in double quotes, inner quotes doubled.
inline std::string QuoteSqlName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace kestrane
