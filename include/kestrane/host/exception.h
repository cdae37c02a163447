// The general exception class of the host layer: every error the library raises carries its
// message text in one of these (or a subclass), so callers catch kestrane::Exception.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrane {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

}  // namespace kestrane
