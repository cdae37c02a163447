// The message of the error an action ends in, for tests that compare messages.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kestrane::testing {

inline constexpr const char* kNoError = "(no error)";

// What the exception the action throws says; kNoError when it throws none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return kNoError;
}

}  // namespace kestrane::testing
