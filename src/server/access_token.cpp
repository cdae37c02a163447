// The server's access token: reading it from its file, and checking a request's Authorization
// header against it (see access_token.h).
#include "server/access_token.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "kestrane/host/exception.h"
#include "util/files.h"

namespace kestrane::server {

bool IsLoopbackAddress(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string ForeignRequest(const std::string& host, const std::string& origin, int port) {
  const std::string suffix = ":" + std::to_string(port);
  auto local = [&](const std::string& authority) {
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
      if (strcasecmp(authority.c_str(), (name + suffix).c_str()) == 0) return true;
    return false;
  };
  const std::string where = "127.0.0.1" + suffix;
  if (!local(host)) return "this server answers requests addressed to " + where + " only";
  if (!origin.empty() && !(origin.rfind("http://", 0) == 0 && local(origin.substr(7))))
    return "this server takes requests from pages of " + where + " only";
  return "";
}

std::string ReadTokenFile(const std::string& path, bool& readableByOthers) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw Exception("Cannot read the token file " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw Exception("The token file " + path + " is not a file");
  readableByOthers = (st.st_mode & S_IROTH) != 0;
  std::string text;
  try {
    text = ReadWholeFile(path, 64u << 10);
  } catch (const std::exception&) {
    throw Exception("Cannot read the token file " + path);
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  const std::string token = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  if (token.empty()) throw Exception("The token file " + path + " is empty");
  for (unsigned char c : token) {
    // Nothing of the token goes into the message: it may be the token with a stray character.
    if (c < 0x21 || c == 0x7f)
      throw Exception("The token file " + path + " holds more than one token (a blank, a line break or a control character)");
  }
  return token;
}

bool BearerToken::Admits(const std::string& authorization) const {
  static constexpr char kScheme[] = "Bearer ";
  constexpr std::size_t schemeSize = sizeof kScheme - 1;
  if (authorization.size() < schemeSize || strncasecmp(authorization.c_str(), kScheme, schemeSize) != 0)
    return false;
  const char* given = authorization.c_str() + schemeSize;
  const std::size_t givenSize = authorization.size() - schemeSize;
  // Every byte of the token is looked at whatever the guess, and a guess of another length only
  // sets the difference: no early exit tells how far a guess was right.
  unsigned char difference = givenSize == token_.size() ? 0 : 1;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    const unsigned char g = i < givenSize ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(token_[i]));
  }
  return difference == 0;
}

}  // namespace kestrane::server
