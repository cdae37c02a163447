// The media and relationship index of a document's package (see media_index.h). Content is found
// by its size, then by a hash among the media of that size, and a hit is confirmed by comparing
// the bytes, so equal hashes of different pictures cost one comparison and never a wrong answer.
#include "automation/ooxml/media_index.h"

#include <exception>
#include <functional>
#include <string_view>

#include "automation/ooxml/ooxml_document.h"
#include "util/ascii.h"

namespace kestrane::word::ooxml {

namespace {


}  // namespace

std::uint64_t MediaIndex::Hash(const std::string& bytes) { return std::hash<std::string_view>{}(bytes); }

bool MediaIndex::IsMedia(const std::string& name) {
  return name.find("/media/") != std::string::npos || name.compare(0, 6, "media/") == 0;
}

void MediaIndex::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (const std::string& name : pkg_.PartNames()) {
    if (!IsMedia(name)) continue;
    media_[pkg_.Read(name).size()].unhashed.push_back(name);
    // Read for its size only: a part nobody changed need not stay inflated.
    pkg_.Forget(name);
  }
}

std::string MediaIndex::Find(const std::string& dir, const std::string& bytes) {
  Load();
  auto bucket = media_.find(bytes.size());
  if (bucket == media_.end()) return "";
  SameSize& same = bucket->second;
  for (const std::string& name : same.unhashed)
    if (pkg_.Has(name)) same.byHash.emplace(Hash(pkg_.Read(name)), name);
  same.unhashed.clear();
  const std::string prefix = AsciiLower(dir + "media/");
  auto [from, to] = same.byHash.equal_range(Hash(bytes));
  for (auto it = from; it != to; ++it) {
    const std::string& name = it->second;
    if (AsciiLower(name.substr(0, prefix.size())) != prefix || !pkg_.Has(name)) continue;
    if (pkg_.Read(name) == bytes) return name;
  }
  return "";
}

std::string MediaIndex::FreeName(const std::string& stem, const std::string& extension) {
  unsigned& n = next_[AsciiLower(stem + "." + extension)];
  if (n == 0) n = 1;
  for (;; ++n) {
    std::string name = stem + std::to_string(n) + "." + extension;
    if (!pkg_.Has(name)) return name;
  }
}

void MediaIndex::Write(const std::string& name, std::string bytes, const std::string& type) {
  if (IsMedia(name)) {
    Load();
    media_[bytes.size()].unhashed.push_back(name);
  }
  pkg_.Write(name, std::move(bytes));
  if (!type.empty()) SetType(name, type);
}

void MediaIndex::SetType(const std::string& name, const std::string& type) {
  const std::size_t dot = name.rfind('.'), slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    pkg_.SetContentTypeOverride(name, type);
    return;
  }
  const std::string extension = AsciiLower(name.substr(dot + 1));
  auto it = defaults_.find(extension);
  if (it == defaults_.end()) {
    // The extension's default, asked once: the name is no part's, so no override answers.
    it = defaults_.emplace(extension, pkg_.ContentType("kestrane-no-part." + extension)).first;
    if (it->second.empty()) {
      pkg_.EnsureDefault(extension, type);
      it->second = type;
    }
  }
  if (it->second != type) pkg_.SetContentTypeOverride(name, type);
}

std::string MediaIndex::Relationship(const std::string& part, const std::string& type, const std::string& target) {
  auto [known, fresh] = rels_.try_emplace(AsciiLower(part));
  std::unordered_map<std::string, std::string>& ids = known->second;
  if (fresh)
    for (const word::Relationship& r : pkg_.Relationships(part)) {
      if (r.external) continue;
      try {
        // The first of several to the same target answers, as a walk over them would.
        ids.emplace(r.type + " " + AsciiLower(pkg_.ResolveTarget(part, r.target)), r.id);
      } catch (const std::exception&) {
        // A target above the package's root names no part: nothing to share.
      }
    }
  const std::string key = type + " " + AsciiLower(target);
  auto it = ids.find(key);
  if (it != ids.end()) return it->second;
  const std::string dir = part.substr(0, part.rfind('/') + 1);
  const std::string relative = target.compare(0, dir.size(), dir) == 0 ? target.substr(dir.size()) : "/" + target;
  return ids[key] = pkg_.AddRelationship(part, type, relative);
}

MediaIndex& OoxmlDocument::Media() {
  if (!media_) media_ = std::make_unique<MediaIndex>(package_);
  return *media_;
}

}  // namespace kestrane::word::ooxml
