// The callback of a report job: its state POSTed as JSON to a URL the client gave, when the job
// ends. A URL is taken only under a prefix the server's operator listed (--callback-allow; none
// by default), and only http:// (no TLS client here). The address connected to is the one
// checked: a name that resolves to a loopback or link-local address is refused, so that a client
// cannot reach the server's own machine through a name it controls; such an address is taken only
// when the listed prefix names it (as 127.0.0.1, [::1], localhost or a link-local literal).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kestrane::server {

// Why the URL cannot be a callback under the allowed prefixes; "" when it can.
std::string CallbackRefusal(const std::string& url, const std::vector<std::string>& allowed);

struct CallbackResult {
  bool sent = false;
  bool permanent = false;  // refused for its address or URL: trying again would not help
  std::string error;       // when not sent
};

// One attempt: resolves the URL's host, checks the address, POSTs body as application/json and
// waits for the status line, all within timeout. Sent means a 2xx answer.
CallbackResult PostCallback(const std::string& url, const std::vector<std::string>& allowed, const std::string& body,
                            std::chrono::milliseconds timeout);

}  // namespace kestrane::server
