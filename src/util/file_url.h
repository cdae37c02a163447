// A local path as a file:// URL, every byte outside the unreserved set percent-encoded. Header-only
// so that the resident converter, which links only the framing of its messages, shares it.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace kestrane {

inline std::string FileUrl(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace kestrane
