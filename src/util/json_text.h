// JSON strings as JsonWriter (util/json_writer.h) writes them: quoted and escaped so that the
// output stays valid JSON whatever bytes a value holds.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// Appends text as a JSON string; bytes that are not UTF-8 (a value read from a legacy source)
// become U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kestrane
