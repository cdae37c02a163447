// Where a document's pictures are, by content, and what its parts' relationships point to, by
// target: storing a picture (one from data, or one carried in from another document) and naming
// it from a part then costs the same however many pictures the document already holds, and the
// same picture is still stored once. The index belongs to the document that owns the package
// (OoxmlDocument::Media); it is read from the package once, when first asked, and kept up as
// parts and relationships are added through it. Everything that stores media or adds picture
// relationships goes through it; a part some other writer adds later is unknown to it, which at
// worst stores a picture twice.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/package/package.h"

namespace kestrane::word::ooxml {

class MediaIndex {
 public:
  explicit MediaIndex(Package& pkg) : pkg_(pkg) {}

  // A media part (under dir + "media/") whose content is these bytes, or "".
  std::string Find(const std::string& dir, const std::string& bytes);
  // A name for a new part: stem + N + "." + extension with the first N from 1 that no part has
  // (stem is a whole path, "word/media/kimage"). Not taken until written.
  std::string FreeName(const std::string& stem, const std::string& extension);
  // Writes a new part, noting it as media when it is under a media folder, and gives it `type`
  // as its content type (the extension's default where there is none, else an override).
  void Write(const std::string& name, std::string bytes, const std::string& type);
  // The id of a relationship of `part` of that type to the part `target` (a part name), added
  // when there is none.
  std::string Relationship(const std::string& part, const std::string& type, const std::string& target);

 private:
  // The media of one size: hashed only once a picture of that size is looked for, so that a
  // document whose pictures all differ in size never hashes one, and each is hashed at most once.
  struct SameSize {
    std::vector<std::string> unhashed;
    std::unordered_multimap<std::uint64_t, std::string> byHash;
  };
  static std::uint64_t Hash(const std::string& bytes);
  static bool IsMedia(const std::string& name);
  void Load();
  void SetType(const std::string& name, const std::string& type);

  Package& pkg_;
  bool loaded_ = false;
  std::unordered_map<std::size_t, SameSize> media_;  // by size
  std::unordered_map<std::string, unsigned> next_;             // stem and extension to the next N
  std::unordered_map<std::string, std::string> defaults_;      // extension to its default type
  // Per source part, "type target" to relationship id.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> rels_;
};

}  // namespace kestrane::word::ooxml
