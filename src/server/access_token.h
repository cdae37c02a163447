// Who may ask the report server: a server that listens beyond the machine's loopback takes requests
// only with `Authorization: Bearer TOKEN`, the token read from a file (a mounted secret) so that it
// never stands on a command line, in the environment or in a log. The comparison takes the same
// time wherever a guess goes wrong.
#pragma once

#include <string>
#include <utility>

namespace kestrane::server {

// Whether a numeric listen address reaches only this machine: 127.0.0.0/8, ::1 and IPv4-mapped
// 127.x.x.x. Anything else (0.0.0.0, ::, a LAN address) is reachable from outside.
bool IsLoopbackAddress(const std::string& host);

// For a service on this machine's loopback that takes requests without a token: why a request is
// not one this machine's own programs and pages sent, or "" when it is. Its Host must name the
// loopback by 127.0.0.1, localhost or [::1] with the service's port (a page of another site that
// reaches 127.0.0.1 under a name of its own, by DNS rebinding, sends that name), and an Origin, when
// given, must be such an address too (a page of another site posts with its own).
std::string ForeignRequest(const std::string& host, const std::string& origin, int port);

// The token in the file: its content without the line break and blanks around it. Raises naming
// the file (never its content) when it cannot be read, is empty, or holds a second line or a
// control character. `readableByOthers` tells whether the file's mode lets any user read it.
std::string ReadTokenFile(const std::string& path, bool& readableByOthers);

class BearerToken {
 public:
  explicit BearerToken(std::string token) : token_(std::move(token)) {}

  // Whether an Authorization header's value is "Bearer " and this token. The time taken depends
  // on the token's length only, not on how much of a guess matches.
  bool Admits(const std::string& authorization) const;

 private:
  std::string token_;
};

}  // namespace kestrane::server
