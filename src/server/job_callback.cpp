// A report job's callback over plain HTTP (see job_callback.h).
#include "server/job_callback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrane::server {
namespace {

using Clock = std::chrono::steady_clock;

// Sends one HTTP POST over a non-blocking socket and reads just enough of the answer to learn its
// status code. CallbackRefusal and PostCallback both put the URL through ParseUrl and
// AllowingPrefix, so they agree on which URLs are refused and in what words. PostCallback then
// resolves the host and, for each address in turn, checks it with Forbidden, connects, sends and
// reads. A failure up to the end of sending moves on to the next address; once the request is
// sent, the outcome is final. The socket waits share one deadline, fixed at the start, so a slow
// address leaves less time for the next.
constexpr const char kScheme[] = "http://";
constexpr std::size_t kSchemeSize = sizeof kScheme - 1;

// The host is bare, without brackets or port, as getaddrinfo and inet_pton take it; the authority
// keeps both for the Host header.
struct Url {
  std::string authority, host, port = "80", target = "/";
};

// Splits an http:// URL; false for anything else, for user information in it and for
// characters that do not belong in a request line.
bool ParseUrl(const std::string& url, Url& parts) {
  if (url.compare(0, kSchemeSize, kScheme) != 0) return false;
  // Refusing CR, LF and spaces keeps the URL from adding lines or words to the request it is
  // pasted into. The casts matter where char is signed: bytes from 0x80 up would compare as
  // negative.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  const std::size_t end = url.find_first_of("/?#", kSchemeSize);
  parts.authority = url.substr(kSchemeSize, end == std::string::npos ? std::string::npos : end - kSchemeSize);
  if (parts.authority.empty() || parts.authority.find('@') != std::string::npos) return false;
  if (end != std::string::npos) {
    parts.target = url.substr(end, url.find('#', end) - end);
    if (parts.target.empty() || parts.target[0] != '/') parts.target = "/" + parts.target;
  }
  std::string hostPort = parts.authority;
  std::size_t portAt = std::string::npos;
  if (hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string::npos) return false;
    // An IPv6 literal has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives host "::1" and port "8080".
    parts.host = hostPort.substr(1, close - 1);
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return false;
      portAt = close + 1;
    }
  } else {
    portAt = hostPort.find(':');
    parts.host = hostPort.substr(0, portAt);
  }
  if (portAt != std::string::npos) {
    parts.port = hostPort.substr(portAt + 1);
    if (parts.port.empty() || parts.port.size() > 5 || parts.port.find_first_not_of("0123456789") != std::string::npos)
      return false;
  }
  return !parts.host.empty();
}

// The allowed prefix the URL is under: it starts the URL and ends at a boundary of it.
const std::string* AllowingPrefix(const std::string& url, const std::vector<std::string>& allowed) {
  for (const std::string& prefix : allowed) {
    if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0) continue;
    if (prefix.back() == '/' || url.size() == prefix.size() || std::strchr("/?#", url[prefix.size()]) != nullptr)
      return &prefix;
  }
  return nullptr;
}

// Tells whether an address needs a prefix that names its host. A family other than IPv4 and IPv6
// counts as forbidden.
bool Forbidden(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const std::uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (a >> 24) == 127 || (a >> 16) == 0xA9FE || (a >> 24) == 0;  // loopback, link-local, "this network"
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, a.s6_addr + 12, 4);
      return Forbidden(reinterpret_cast<const sockaddr*>(&v4));
    }
    return false;
  }
  return true;
}

// The prefix names the host itself (its whole authority), as an address or as localhost: what it
// resolves to is what the operator listed.
bool HostListed(const std::string& prefix, const Url& url) {
  if (prefix.size() < kSchemeSize + url.authority.size()) return false;
  if (url.host == "localhost") return true;
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, url.host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, url.host.c_str(), buffer) == 1;
}

// Clamped at 0 because poll takes a negative timeout as no limit; a part of a millisecond is
// dropped.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// True means poll reported something, which may be an error or a hang-up; the caller's next socket
// call tells which. After a signal the time left is worked out anew, so interruptions do not
// stretch the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Closes the socket on every way out of a loop pass, including each continue.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string CallbackRefusal(const std::string& url, const std::vector<std::string>& allowed) {
  Url parts;
  if (!ParseUrl(url, parts)) return "callback: not an http:// URL the server can call: " + url.substr(0, 200);
  if (AllowingPrefix(url, allowed) == nullptr)
    return allowed.empty() ? "callback: this server calls no callbacks (it has no --callback-allow)"
                           : "callback: " + url.substr(0, 200) + " is under no prefix the server allows";
  return "";
}

CallbackResult PostCallback(const std::string& url, const std::vector<std::string>& allowed, const std::string& body,
                            std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  CallbackResult result;
  // Stays true when the URL is refused or no address passes the check; one address that passes
  // clears it for the whole attempt.
  result.permanent = true;
  Url parts;
  const std::string* prefix = AllowingPrefix(url, allowed);
  if (!ParseUrl(url, parts) || prefix == nullptr) {
    result.error = CallbackRefusal(url, allowed);
    return result;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = ::getaddrinfo(parts.host.c_str(), parts.port.c_str(), &hints, &found); e != 0) {
    result.permanent = false;
    result.error = "cannot resolve " + parts.host + ": " + ::gai_strerror(e);
    return result;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  const bool listed = HostListed(*prefix, parts);
  result.error = parts.host + " has no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (!listed && Forbidden(a->ai_addr)) {
      result.error = parts.host + " resolves to a loopback or link-local address, which only a --callback-allow "
                                  "prefix naming that address admits";
      continue;
    }
    result.permanent = false;
    Fd s;
    s.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s.fd < 0) continue;
    if (::connect(s.fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      result.error = std::string("cannot connect: ") + std::strerror(errno);
      continue;
    }
    int fault = 0;
    socklen_t size = sizeof fault;
    // A non-blocking connect reports its outcome late: the socket turns writable on success and on
    // failure alike, and SO_ERROR tells them apart.
    if (!WaitFor(s.fd, POLLOUT, deadline) || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &fault, &size) != 0 ||
        fault != 0) {
      result.error = fault != 0 ? std::string("cannot connect: ") + std::strerror(fault) : "no connection in time";
      continue;
    }
    const std::string request = "POST " + parts.target + " HTTP/1.1\r\nHost: " + parts.authority +
                                "\r\nUser-Agent: kestrane\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::size_t at = 0;
    while (at < request.size()) {
      // MSG_NOSIGNAL turns a connection closed by the peer into an error here instead of a
      // SIGPIPE, which would by default end the process. A send may take only part of the request,
      // so the loop goes on from `at`.
      const ssize_t n = ::send(s.fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!WaitFor(s.fd, POLLOUT, deadline)) break;
      } else {
        break;
      }
    }
    if (at < request.size()) {
      result.error = "the request could not be sent in time";
      continue;
    }
    std::string answer;
    // Only the first line matters. The size limit stops a host that sends no line end: at 4095
    // bytes one more read is made, so at most 5119 are held.
    while (answer.find("\r\n") == std::string::npos && answer.size() < 4096) {
      if (!WaitFor(s.fd, POLLIN, deadline)) break;
      char buffer[1024];
      const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      }
    }
    // "HTTP/1.1 204 No Content"
    const std::size_t space = answer.find(' ');
    // In the line above, the space is at index 8 and atoi reads "204" from index 9, stopping at
    // the next space. Anything that does not start with "HTTP/" gives 0.
    const int status = answer.rfind("HTTP/", 0) == 0 && space != std::string::npos
                           ? std::atoi(answer.c_str() + space + 1) : 0;
    if (status >= 200 && status < 300) return {true, false, ""};
    result.error = status == 0 ? "no answer in time" : "answered " + std::to_string(status);
    return result;  // an answer from the host: another address of it would not answer otherwise
  }
  // No address took the request; the error is the last one recorded.
  return result;
}

}  // namespace kestrane::server
