// Framing of the messages to and from resident workers (see worker_protocol.h).
#include "workers/worker_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace kestrane::workers {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any request the report server takes, with room for the report coming back.
constexpr std::uint64_t kMaxMessage = 4ull << 30;

// Appends v as eight bytes, lowest first, whatever the machine's own byte order: 258 goes out as
// 02 01 and six zero bytes.
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Reads what PutU64 wrote and moves `at` past it; with under eight bytes left it returns false and
// moves nothing. `at` must not exceed in.size(), or the unsigned subtraction wraps.
bool GetU64(const std::string& in, std::size_t& at, std::uint64_t& v) {
  if (in.size() - at < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 8;
  return true;
}

// A send may take only part of the data, so it loops until all is gone; size 0 succeeds without a
// send, which lets empty names and values through.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return here; without it SIGPIPE could
    // end the whole process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The deadline is a point in time, so partial reads and interrupted calls don't extend it. End of
// stream before `size` bytes counts as Closed.
ReadResult ReadAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ReadResult::TimedOut;
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return ReadResult::Closed;
      // Back to the top, where the clock decides: a wait cut to INT_MAX milliseconds may end
      // before the deadline.
      if (ready == 0) continue;
    }
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::Closed;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return ReadResult::Ok;
}

}  // namespace

// The first field of that name wins. An absent field and an empty one look alike; kNone is static
// so that the returned reference stays valid.
const std::string& WorkerMessage::Get(const std::string& name) const {
  static const std::string kNone;
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return kNone;
}

bool WriteMessage(int fd, const WorkerMessage& message) {
  std::string head;
  // Counts the bytes after the length itself: a single field "a" = "xyz" gives 8 + 16 + 1 + 3 =
  // 28, so 36 bytes are sent.
  std::uint64_t total = 8;
  for (const auto& [n, v] : message.fields) total += 16 + n.size() + v.size();
  PutU64(head, total);
  PutU64(head, message.fields.size());
  if (!WriteAll(fd, head.data(), head.size())) return false;
  for (const auto& [n, v] : message.fields) {
    std::string lengths;
    PutU64(lengths, n.size());
    PutU64(lengths, v.size());
    if (!WriteAll(fd, lengths.data(), lengths.size()) || !WriteAll(fd, n.data(), n.size()) ||
        !WriteAll(fd, v.data(), v.size()))
      return false;
  }
  return true;
}

ReadResult ReadMessage(int fd, WorkerMessage& message, Clock::time_point deadline) {
  message.fields.clear();
  char sizeBytes[8];
  ReadResult r = ReadAll(fd, sizeBytes, 8, deadline);
  if (r != ReadResult::Ok) return r;
  std::size_t at = 0;
  std::uint64_t total = 0;
  GetU64(std::string(sizeBytes, 8), at, total);
  // Checked before the body is allocated, since the length comes from the other side.
  if (total < 8 || total > kMaxMessage) return ReadResult::Closed;
  std::string body(total, '\0');
  r = ReadAll(fd, body.data(), body.size(), deadline);
  if (r != ReadResult::Ok) return r;
  at = 0;
  std::uint64_t count = 0;
  if (!GetU64(body, at, count)) return ReadResult::Closed;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t n = 0, v = 0;
    // n is checked first, so that the subtraction in v's check cannot wrap.
    if (!GetU64(body, at, n) || !GetU64(body, at, v) || n > body.size() - at || v > body.size() - at - n)
      return ReadResult::Closed;
    message.fields.emplace_back(body.substr(at, n), body.substr(at + n, v));
    at += n + v;
  }
  return ReadResult::Ok;
}

}  // namespace kestrane::workers
