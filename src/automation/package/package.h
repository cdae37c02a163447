// The OPC package beneath every .docx: a zip archive of named parts, their content types
// ([Content_Types].xml) and the relationships between them (_rels/*.rels). Parts are read on demand
// (inflated once, cached) and written back on save; parts nobody changed are copied as their stored
// compressed bytes, so they come back byte for byte. The archive is untrusted input: every limit
// (entry count, inflated sizes, names) is checked, and every failure is a kestrane::Exception
// naming the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/files.h"  // WriteFileAtomically, for callers that save packages

namespace kestrane::word {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // as written in the .rels part (relative URI, or an absolute URL if external)
  bool external = false;
};

// Relationship types the engine looks for.
inline constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kRelOfficeDocumentStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
inline constexpr const char* kContentTypeRelationships =
    "application/vnd.openxmlformats-package.relationships+xml";

class Package {
 public:
  // Limits that keep a hostile archive from taking unbounded memory or time.
  static constexpr size_t kMaxEntries = 20000;
  static constexpr unsigned long long kMaxArchiveBytes = 512ull << 20;
  static constexpr unsigned long long kMaxPartBytes = 256ull << 20;
  static constexpr unsigned long long kMaxTotalBytes = 512ull << 20;
  // A part bigger than kRatioCheckBytes must not expand more than kMaxRatio times.
  static constexpr unsigned long long kRatioCheckBytes = 32ull << 20;
  static constexpr unsigned kMaxRatio = 250;

  static Package Open(const std::string& path);
  static Package FromBytes(std::string bytes, const std::string& nameForErrors);
  // Whether bytes start like a zip archive (a package is recognised by content, not by extension).
  static bool LooksLikeZip(const std::string& bytes);
  // An empty package (only [Content_Types].xml), for documents made from nothing.
  static Package Create(const std::string& nameForErrors);

  // An independent copy of the package as it stands: parts read, written or removed since it was
  // opened are so in the copy too. Quicker than opening its bytes again, which were checked then.
  Package Copy() const;

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // The file name used in error messages.
  const std::string& Name() const;

  // Part names have no leading slash ("word/document.xml") and compare without regard to ASCII case.
  bool Has(const std::string& name) const;
  std::vector<std::string> PartNames() const;  // archive order, then parts added since
  const std::string& Read(const std::string& name);  // throws when the part is missing or broken
  void Write(const std::string& name, std::string bytes);
  // Lets go of the inflated copy of a part nobody changed; reading it again inflates it again.
  void Forget(const std::string& name);
  void Remove(const std::string& name);  // also drops the part's content-type override

  void SaveAs(const std::string& path);  // atomic: temporary file beside the target, then rename
  // Parts written anew are deflated unless `deflate` is false, when they are kept as they are (a
  // package embedded in another, which deflates it as a whole).
  std::string SaveToBytes(bool deflate = true);

  // Content types: the part's override, else the default for its extension, else "".
  std::string ContentType(const std::string& name);
  void SetContentTypeOverride(const std::string& name, const std::string& type);
  void EnsureDefault(const std::string& extension, const std::string& type);

  // Relationships of a part ("" for the package's own, _rels/.rels).
  std::vector<Relationship> Relationships(const std::string& sourcePart);
  // The part name a relative target points to from sourcePart ("../", "./" and a leading "/" handled,
  // %XX decoded). Throws when it climbs above the package root.
  std::string ResolveTarget(const std::string& sourcePart, const std::string& target) const;
  // The part that the first internal relationship of sourcePart whose type ends with typeSuffix
  // points to, when the package has it; "" when none does.
  std::string RelatedPart(const std::string& sourcePart, const std::string& typeSuffix);
  std::string AddRelationship(const std::string& sourcePart, const std::string& type,
                              const std::string& target, bool external = false);
  void RemoveRelationship(const std::string& sourcePart, const std::string& id);
  // The main document part named by the package's officeDocument relationship (transitional or
  // strict); throws when there is none or it points to a missing part.
  std::string MainDocumentPart();

  // "word/document.xml" -> "word/_rels/document.xml.rels"; "" -> "_rels/.rels".
  static std::string RelationshipsPartName(const std::string& sourcePart);
  // The parts that have a relationships part ("" for the package itself).
  std::vector<std::string> RelationshipSources() const;

 private:
  struct Impl;
  explicit Package(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::word
