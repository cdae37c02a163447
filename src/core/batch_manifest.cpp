// The batch manifest: JSON lines appended in single writes (see batch_manifest.h).
#include "core/batch_manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "kestrane/host/exception.h"
#include "host/utf8.h"

namespace kestrane {
namespace {

// A JSON string; bytes that are not UTF-8 (a value read from a legacy source) become U+FFFD, so
// the line stays valid JSON.
void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf8(text, i);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
      out += escaped;
    } else {
      AppendUtf8(out, cp);
    }
  }
  out += '"';
}

const char* StatusName(BatchStatus status) {
  switch (status) {
    case BatchStatus::Made: return "made";
    case BatchStatus::Skipped: return "skipped";
    case BatchStatus::Failed: break;
  }
  return "failed";
}

}  // namespace

std::string ManifestPath(const OutputPattern& pattern, BatchShard shard) {
  std::string name = "batch-manifest";
  if (shard.Count > 1) name += "-" + std::to_string(shard.Index) + "-of-" + std::to_string(shard.Count);
  const std::string& folder = pattern.Folder();
  return (folder == "." ? "" : folder == "/" ? "/" : folder + "/") + name + ".jsonl";
}

std::string ManifestLine(const BatchItem& item, const BatchOutcome& outcome, std::int64_t unixTime) {
  std::string line = "{\"record\":" + std::to_string(item.Record) + ",\"key\":";
  AppendJsonString(line, item.Key);
  line += ",\"file\":";
  AppendJsonString(line, item.File);
  line += ",\"status\":\"";
  line += StatusName(outcome.Status);
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", outcome.Seconds);
  line += "\",\"time\":\"" + std::string(stamp) + "\",\"seconds\":" + seconds + ",\"error\":";
  if (outcome.Status == BatchStatus::Failed)
    AppendJsonString(line, outcome.Error);
  else
    line += "null";
  line += '}';
  return line;
}

BatchManifest::BatchManifest(const std::string& path) : path_(path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) throw Exception("Cannot open the manifest " + path + ": " + std::strerror(errno));
}

BatchManifest::~BatchManifest() {
  if (fd_ >= 0) ::close(fd_);
}

void BatchManifest::Add(const BatchItem& item, const BatchOutcome& outcome) {
  const std::string line = ManifestLine(item, outcome, std::time(nullptr)) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception("Cannot write the manifest " + path_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

void BatchManifest::Sync() { ::fsync(fd_); }

}  // namespace kestrane
