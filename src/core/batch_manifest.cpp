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
#include "util/json_writer.h"

namespace kestrane {
namespace {

// Names a batch's manifest, recognises report names that have the form of one, and appends a JSON
// line per outcome. ManifestPath and IsManifestName derive the folder from the pattern by the same
// rule, so they must change together. A BatchManifest holds its descriptor from construction to
// destruction; Add formats a line through ManifestLine and writes it there, and Sync calls fsync
// on it.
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
  // Each shard of several gets its own file: shard 1 of 4 under "out/{ID}.pdf" writes
  // "out/batch-manifest-1-of-4.jsonl".
  if (shard.Count > 1) name += "-" + std::to_string(shard.Index) + "-of-" + std::to_string(shard.Count);
  const std::string& folder = pattern.Folder();
  return (folder == "." ? "" : folder == "/" ? "/" : folder + "/") + name + ".jsonl";
}

bool IsManifestName(const std::string& file, const OutputPattern& pattern) {
  const std::string& folder = pattern.Folder();
  const std::string prefix = folder == "." ? "" : folder == "/" ? "/" : folder + "/";
  if (file.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = file.substr(prefix.size());
  if (name.find('/') != std::string::npos) return false;  // in a folder beneath the manifest's
  const std::string head = "batch-manifest", tail = ".jsonl";
  // Any text may stand between head and tail, so a report cannot take another shard's manifest
  // name either, and the answer is the same in every shard.
  return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
         name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ManifestLine(const BatchItem& item, const BatchOutcome& outcome, std::int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line;
  JsonWriter json(line);
  json.BeginObject();
  json.Key("record").Int(item.Record);
  json.Key("key").String(item.Key);
  json.Key("file").String(item.File);
  json.Key("status").String(StatusName(outcome.Status));
  json.Key("time").String(stamp);
  json.Key("seconds").Fixed(outcome.Seconds, 3);
  json.Key("error");
  // The key is written for every status, with null unless the record failed, so all lines have the
  // same keys.
  if (outcome.Status == BatchStatus::Failed) json.String(outcome.Error);
  else json.Null();
  json.EndObject();
  return line;
}

BatchManifest::BatchManifest(const std::string& path) : path_(path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // The error code is not looked at: if the folder could not be made, the open below fails and
  // reports why.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // O_APPEND keeps the lines of earlier runs and puts each write at the file's current end.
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
    // A write may take only part of the line; done marks where the next one resumes, and an
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception("Cannot write the manifest " + path_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

void BatchManifest::Sync() { ::fsync(fd_); }

}  // namespace kestrane
