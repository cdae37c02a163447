// Writing and reading frames (see frames.h).
#include "util/frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace kestrane {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any request the report server takes, with room for the report coming back.
constexpr std::uint64_t kMaxMessage = 4ull << 30;

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

bool GetU64(const std::string& in, std::size_t& at, std::uint64_t& v) {
  if (in.size() - at < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 8;
  return true;
}

// Sends the pieces in as few calls as the kernel allows: a message that goes out in pieces wakes
// its reader once per piece, and a round trip per report then costs more than the report.
bool SendAll(int fd, std::vector<iovec>& pieces) {
  std::size_t at = 0;
  while (at < pieces.size()) {
    msghdr m{};
    m.msg_iov = pieces.data() + at;
    m.msg_iovlen = std::min<std::size_t>(pieces.size() - at, IOV_MAX);
    ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past what went out; a piece sent in part keeps its rest.
    for (; at < pieces.size() && n > 0; ++at) {
      const auto sent = std::min<std::size_t>(static_cast<std::size_t>(n), pieces[at].iov_len);
      pieces[at].iov_base = static_cast<char*>(pieces[at].iov_base) + sent;
      pieces[at].iov_len -= sent;
      n -= static_cast<ssize_t>(sent);
      if (pieces[at].iov_len > 0) break;
    }
  }
  return true;
}

FrameRead ReadAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return FrameRead::TimedOut;
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return FrameRead::Closed;
      if (ready == 0) continue;
    }
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FrameRead::Closed;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return FrameRead::Ok;
}

}  // namespace

const std::string& Frame::Get(const std::string& name) const {
  static const std::string kNone;
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return kNone;
}

bool WriteFrame(int fd, const Frame& message) {
  // The lengths first, all in one string (which must not move once pieces point into it).
  std::string lengths;
  lengths.reserve(16 + 16 * message.fields.size());
  std::uint64_t total = 8;
  for (const auto& [n, v] : message.fields) total += 16 + n.size() + v.size();
  PutU64(lengths, total);
  PutU64(lengths, message.fields.size());
  for (const auto& [n, v] : message.fields) {
    PutU64(lengths, n.size());
    PutU64(lengths, v.size());
  }
  std::vector<iovec> pieces;
  pieces.reserve(1 + 3 * message.fields.size());
  auto piece = [&pieces](const char* data, std::size_t size) {
    if (size > 0) pieces.push_back({const_cast<char*>(data), size});
  };
  piece(lengths.data(), 16);
  std::size_t at = 16;
  for (const auto& [n, v] : message.fields) {
    piece(lengths.data() + at, 16);
    at += 16;
    piece(n.data(), n.size());
    piece(v.data(), v.size());
  }
  return SendAll(fd, pieces);
}

FrameRead ReadFrame(int fd, Frame& message, Clock::time_point deadline) {
  message.fields.clear();
  char sizeBytes[8];
  FrameRead r = ReadAll(fd, sizeBytes, 8, deadline);
  if (r != FrameRead::Ok) return r;
  std::size_t at = 0;
  std::uint64_t total = 0;
  GetU64(std::string(sizeBytes, 8), at, total);
  if (total < 8 || total > kMaxMessage) return FrameRead::Closed;
  std::string body(total, '\0');
  r = ReadAll(fd, body.data(), body.size(), deadline);
  if (r != FrameRead::Ok) return r;
  at = 0;
  std::uint64_t count = 0;
  if (!GetU64(body, at, count)) return FrameRead::Closed;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t n = 0, v = 0;
    if (!GetU64(body, at, n) || !GetU64(body, at, v) || n > body.size() - at || v > body.size() - at - n)
      return FrameRead::Closed;
    message.fields.emplace_back(body.substr(at, n), body.substr(at + n, v));
    at += n + v;
  }
  return FrameRead::Ok;
}

}  // namespace kestrane
