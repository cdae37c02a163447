// The OPC package over its zip container (zip_archive.h). The archive's bytes stay in memory and are
// read from there; a part is inflated the first time it is read, with its real inflated size checked
// against the limits as it streams (headers are never trusted). Saving builds a new archive: parts
// nobody changed are copied as their stored compressed bytes, changed and new parts are deflated, and
// the result is renamed over the target only once it is complete on disk. [Content_Types].xml and
// the .rels parts are kept parsed (pugixml) once touched, and rewritten only when changed.
#include "automation/package/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>

#include "automation/package/zip_archive.h"
#include "kestrane/host/exception.h"
#include "util/ascii.h"

namespace kestrane::word {

namespace {

constexpr const char* kContentTypesPart = "[Content_Types].xml";
constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelTargetModeExternal = "External";
// Parts we rewrite are deflated at zlib's fastest level. On WordprocessingML parts level 9 took
// about three times as long as level 1, and level 6 up to twice as long, for parts within a few per
// cent of the same size.
constexpr int kDeflateLevel = 1;
// Parts up to this size are inflated before a package is copied, and shared with the copy.
constexpr unsigned long long kShareInflatedBytes = 4ull << 20;

bool EqualsNoCase(const std::string& a, const std::string& b) { return AsciiLower(a) == AsciiLower(b); }

// Pictures deflate to nothing smaller: they are kept as they are, which costs no search for
// matches. (An embedded package is deflated: the engine writes its parts undeflated.)
bool IsCompressedAlready(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = AsciiLower(name.substr(dot + 1));
  for (const char* e : {"png", "jpg", "jpeg", "gif"})
    if (extension == e) return true;
  return false;
}

std::string MiB(unsigned long long bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The element name without its namespace prefix: packages written by other tools may use one.
std::string LocalName(const pugi::xml_node& node) {
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

std::string SerializeXml(const pugi::xml_document& doc) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// Zip entry names come from the archive: refuse the ones that would mean something outside it.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..."
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return name.find('\0') == std::string::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}


}  // namespace

struct PackageEntry {
  std::string name;        // as stored in the archive, or as first written
  bool inArchive = false;  // read from the archive; false for a part added since
  ZipEntry archived;       // where and how the archive holds it, and its declared sizes
  bool directory = false;
  bool removed = false;
  bool changed = false;  // data replaces what the archive holds
  bool loaded = false;   // data holds the inflated part
  bool forgotten = false;  // let go of by its reader, who keeps it in another form
  // Never changed once set (a write sets another): copies of a package share what was inflated.
  std::shared_ptr<const std::string> data;
  // What the last save deflated of data, while data is what it was made from: a part saved
  // again unchanged (a report saved over its block file, then as the report) is copied, not
  // deflated again.
  std::shared_ptr<const DeflatedPart> deflated;
  std::shared_ptr<const std::string> deflatedFrom;
};

struct Package::Impl {
  std::string name;
  // The archive as read, shared with copies: parts are read straight from this buffer.
  std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
  std::unique_ptr<ZipReader> archive;
  bool archiveDue = false;  // a copy opens the same bytes again only when a part must be read
  // Held while the package is copied: a kept template is copied by several threads at once, and
  // a copy inflates the original's parts (see Copy).
  std::mutex copying;
  std::vector<PackageEntry> entries;
  std::unordered_map<std::string, size_t> byName;  // lower-case name -> entry
  unsigned long long inflatedTotal = 0;

  pugi::xml_document contentTypes;
  bool contentTypesLoaded = false;
  bool contentTypesDirty = false;
  // The Override elements by lower-case part name (as PartName writes it): a package that gains
  // a part per record looks each one up in constant time.
  std::unordered_map<std::string, pugi::xml_node> overrides;
  std::map<std::string, std::unique_ptr<pugi::xml_document>> rels;  // lower-case rels part name
  // Relationships parts changed since last written (lower-case name -> name): a report that adds
  // thousands of links writes each part once, when it is read or saved, not once per link. And
  // the next free rId number of each, once known.
  std::map<std::string, std::string> relsDirty;
  std::map<std::string, unsigned long> relsNext;

  [[noreturn]] void Fail(const std::string& detail) const { throw Exception(name + ": " + detail); }

  PackageEntry* Find(const std::string& part) {
    // "/word/document.xml" is the part name as OPC writes it; the zip entry has no slash.
    auto it = byName.find(AsciiLower(!part.empty() && part[0] == '/' ? part.substr(1) : part));
    return it == byName.end() ? nullptr : &entries[it->second];
  }

  void FlushRels() {
    for (const auto& [key, part] : relsDirty) Store(part, SerializeXml(*rels.at(key)));
    relsDirty.clear();
  }
  void ForgetRels(const std::string& part) {
    rels.erase(AsciiLower(part));
    relsDirty.erase(AsciiLower(part));
    relsNext.erase(AsciiLower(part));
  }

  void OpenArchive();
  ZipReader& Archive() {
    if (archiveDue) {
      archive = std::make_unique<ZipReader>(*bytes, name);
      archiveDue = false;
    }
    return *archive;
  }
  void Inflate(PackageEntry& e);
  const std::string& Read(const std::string& part);
  void Store(const std::string& part, std::string data);
  pugi::xml_document& ContentTypes();
  // Built with the parsed part (which a lookup then only reads), and again when one goes.
  void IndexOverrides();
  pugi::xml_node Override(const std::string& partName);
  void FlushContentTypes();
  pugi::xml_document* Rels(const std::string& relsPart, bool create);
  void ParseXml(pugi::xml_document& doc, const std::string& part);
};

void Package::Impl::OpenArchive() {
  archive = std::make_unique<ZipReader>(*bytes, name);
  const unsigned long long count = archive->Count();
  if (count > kMaxEntries)
    Fail("not a valid document package: more than " + std::to_string(kMaxEntries) + " entries");
  std::vector<ZipEntry> listed = archive->Entries();
  entries.reserve(listed.size());
  unsigned long long declaredTotal = 0;
  for (ZipEntry& z : listed) {
    PackageEntry e;
    e.name = z.name;
    e.inArchive = true;
    if (!IsSafeEntryName(e.name)) Fail("not a valid document package: unsafe entry name '" + e.name + "'");
    e.directory = e.name.back() == '/';
    e.archived = std::move(z);
    if (e.archived.size > kMaxPartBytes)
      Fail("entry '" + e.name + "' expands to more than " + MiB(kMaxPartBytes));
    declaredTotal += e.archived.size;
    if (declaredTotal > kMaxTotalBytes) Fail("the archive expands to more than " + MiB(kMaxTotalBytes));
    if (e.archived.size > kRatioCheckBytes &&
        e.archived.size / std::max<unsigned long long>(e.archived.compressedSize, 1) > kMaxRatio)
      Fail("entry '" + e.name + "' expands suspiciously much (zip bomb)");
    if (!byName.emplace(AsciiLower(e.name), entries.size()).second)
      Fail("not a valid document package: duplicate entry '" + e.name + "'");
    entries.push_back(std::move(e));
  }
  if (!Find(kContentTypesPart)) Fail("not a valid document package: [Content_Types].xml is missing");
  ContentTypes();
}

void Package::Impl::Inflate(PackageEntry& e) {
  std::string out;
  // The declared size and a byte more, which shows a part that inflates past it; a header that
  // declares much more than the part holds costs no more than 16 MiB before it is found out.
  out.reserve(static_cast<size_t>(std::min<unsigned long long>(e.archived.size + 1, 16ull << 20)));
  Archive().Inflate(e.archived, out, [&](std::size_t size) {
    if (size > kMaxPartBytes) Fail("part '" + e.name + "' expands to more than " + MiB(kMaxPartBytes));
    if (inflatedTotal + size > kMaxTotalBytes) Fail("the parts read expand to more than " + MiB(kMaxTotalBytes));
    if (size > kRatioCheckBytes && size / std::max<unsigned long long>(e.archived.compressedSize, 1) > kMaxRatio)
      Fail("part '" + e.name + "' expands suspiciously much (zip bomb)");
  });
  inflatedTotal += out.size();
  e.data = std::make_shared<const std::string>(std::move(out));
  e.loaded = true;
}

const std::string& Package::Impl::Read(const std::string& part) {
  PackageEntry* e = Find(part);
  if (!e || e->directory) Fail("part '" + part + "' is missing");
  if (contentTypesDirty && EqualsNoCase(part, kContentTypesPart)) FlushContentTypes();
  if (relsDirty.count(AsciiLower(part))) FlushRels();
  if (!e->changed && !e->loaded) Inflate(*e);
  static const std::string empty;
  return e->data ? *e->data : empty;
}

void Package::Impl::Store(const std::string& part, std::string data) {
  if (!IsSafeEntryName(part) || part.back() == '/') Fail("invalid part name '" + part + "'");
  PackageEntry* e = Find(part);
  if (!e) {
    PackageEntry added;
    added.name = part;
    byName.emplace(AsciiLower(part), entries.size());
    entries.push_back(std::move(added));
    e = &entries.back();
  }
  e->removed = false;
  e->changed = true;
  e->loaded = true;
  e->forgotten = false;
  e->data = std::make_shared<const std::string>(std::move(data));
}

void Package::Impl::ParseXml(pugi::xml_document& doc, const std::string& part) {
  const std::string& text = Read(part);
  pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) Fail("part '" + part + "' is not well-formed XML (" + result.description() + ")");
}

pugi::xml_document& Package::Impl::ContentTypes() {
  if (contentTypesLoaded) return contentTypes;
  if (Find(kContentTypesPart)) {
    ParseXml(contentTypes, kContentTypesPart);
  } else {
    contentTypes.reset();
    contentTypes.append_child("Types").append_attribute("xmlns") = kContentTypesNs;
    contentTypesDirty = true;
  }
  if (LocalName(contentTypes.document_element()) != "Types")
    Fail("[Content_Types].xml is not a content-types part");
  IndexOverrides();
  contentTypesLoaded = true;
  return contentTypes;
}

void Package::Impl::IndexOverrides() {
  overrides.clear();
  for (pugi::xml_node n : contentTypes.document_element().children())
    if (LocalName(n) == "Override") overrides.emplace(AsciiLower(n.attribute("PartName").value()), n);
}

pugi::xml_node Package::Impl::Override(const std::string& partName) {
  ContentTypes();
  auto it = overrides.find(AsciiLower(partName));
  return it == overrides.end() ? pugi::xml_node() : it->second;
}

void Package::Impl::FlushContentTypes() {
  if (!contentTypesDirty) return;
  contentTypesDirty = false;
  Store(kContentTypesPart, SerializeXml(contentTypes));
}

pugi::xml_document* Package::Impl::Rels(const std::string& relsPart, bool create) {
  std::string key = AsciiLower(relsPart);
  auto it = rels.find(key);
  if (it != rels.end()) return it->second.get();
  auto doc = std::make_unique<pugi::xml_document>();
  if (Find(relsPart)) {
    ParseXml(*doc, relsPart);
    if (LocalName(doc->document_element()) != "Relationships")
      Fail("part '" + relsPart + "' is not a relationships part");
  } else if (create) {
    doc->append_child("Relationships").append_attribute("xmlns") = kRelationshipsNs;
  } else {
    return nullptr;
  }
  return rels.emplace(key, std::move(doc)).first->second.get();
}

Package::Package(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::Open(const std::string& path) {
  return FromBytes(ReadWholeFile(path, kMaxArchiveBytes), path);
}

Package Package::FromBytes(std::string bytes, const std::string& nameForErrors) {
  auto impl = std::make_unique<Impl>();
  impl->name = nameForErrors;
  if (bytes.size() > kMaxArchiveBytes) impl->Fail("the file is larger than " + MiB(kMaxArchiveBytes));
  impl->bytes = std::make_shared<const std::string>(std::move(bytes));
  impl->OpenArchive();
  return Package(std::move(impl));
}

Package Package::Copy() const {
  // The parts still held only compressed are inflated here once, in this package, and shared
  // with the copy (and every later one): a package copied for each record of a report is not
  // inflated again each time. Parts let go of by their reader, and very large ones, are left
  // for a copy to inflate when it reads them.
  Impl& original = *impl_;
  std::lock_guard<std::mutex> hold(original.copying);
  for (PackageEntry& e : original.entries)
    if (!e.removed && !e.directory && !e.loaded && !e.changed && !e.forgotten && e.inArchive &&
        e.archived.size <= kShareInflatedBytes) {
      try {
        original.Inflate(e);
      } catch (const Exception&) {
        // A damaged part is reported to whoever reads it, as it was before the copy.
      }
    }
  const Impl& p = original;
  auto impl = std::make_unique<Impl>();
  impl->name = p.name;
  impl->bytes = p.bytes;
  // The same bytes give the same entries, already checked when the original was opened; they
  // are opened again only when a part the copy has not inflated is read or copied on save.
  impl->archiveDue = p.archive != nullptr || p.archiveDue;
  impl->entries = p.entries;
  impl->byName = p.byName;
  impl->inflatedTotal = p.inflatedTotal;
  if (p.contentTypesLoaded) {
    impl->contentTypes.reset(p.contentTypes);
    impl->IndexOverrides();
  }
  impl->contentTypesLoaded = p.contentTypesLoaded;
  impl->contentTypesDirty = p.contentTypesDirty;
  for (const auto& [part, doc] : p.rels) {
    auto copy = std::make_unique<pugi::xml_document>();
    copy->reset(*doc);
    impl->rels.emplace(part, std::move(copy));
  }
  impl->relsDirty = p.relsDirty;
  impl->relsNext = p.relsNext;
  return Package(std::move(impl));
}

bool Package::LooksLikeZip(const std::string& bytes) { return bytes.compare(0, 4, "PK\x03\x04") == 0; }

Package Package::Create(const std::string& nameForErrors) {
  auto impl = std::make_unique<Impl>();
  impl->name = nameForErrors;
  impl->ContentTypes();
  impl->FlushContentTypes();
  return Package(std::move(impl));
}

const std::string& Package::Name() const { return impl_->name; }

bool Package::Has(const std::string& name) const {
  const PackageEntry* e = impl_->Find(name);
  return e && !e->directory;
}

std::vector<std::string> Package::PartNames() const {
  std::vector<std::string> names;
  for (const PackageEntry& e : impl_->entries) {
    if (!e.removed && !e.directory) names.push_back(e.name);
  }
  return names;
}

const std::string& Package::Read(const std::string& name) { return impl_->Read(name); }

void Package::Write(const std::string& name, std::string bytes) {
  impl_->Store(name, std::move(bytes));
  // Whoever writes a part we keep parsed replaces what we had parsed.
  if (EqualsNoCase(name, kContentTypesPart)) {
    impl_->contentTypesLoaded = false;
    impl_->contentTypesDirty = false;
  }
  impl_->ForgetRels(name);
}

void Package::Forget(const std::string& name) {
  PackageEntry* e = impl_->Find(name);
  if (!e || e->changed || !e->loaded || !e->inArchive) return;
  e->data.reset();
  e->loaded = false;
  e->forgotten = true;
}

void Package::Remove(const std::string& name) {
  PackageEntry* e = impl_->Find(name);
  if (!e) return;
  if (EqualsNoCase(name, kContentTypesPart)) impl_->Fail("[Content_Types].xml cannot be removed");
  e->removed = true;
  e->data.reset();
  impl_->byName.erase(AsciiLower(name));
  impl_->ForgetRels(name);
  pugi::xml_node types = impl_->ContentTypes().document_element();
  for (pugi::xml_node n = types.first_child(); n;) {
    pugi::xml_node next = n.next_sibling();
    if (LocalName(n) == "Override" && EqualsNoCase(n.attribute("PartName").value(), "/" + name)) {
      types.remove_child(n);
      impl_->contentTypesDirty = true;
    }
    n = next;
  }
  impl_->IndexOverrides();
}

std::string Package::SaveToBytes(bool deflate) {
  Impl& p = *impl_;
  p.FlushContentTypes();
  p.FlushRels();
  ZipWriter out(p.name);
  for (PackageEntry& e : p.entries) {
    if (e.removed) continue;
    if (e.directory) {
      out.AddDirectory(e.name);
    } else if (!e.changed && e.inArchive) {
      // Copied as stored, compressed bytes and date as they were.
      out.AddCopy(e.archived, p.Archive().Stored(e.archived));
    } else {
      // A part written anew is dated 1980-01-01 00:00, as Word dates every part: the same document
      // saves to the same bytes whenever it is saved.
      const int level = deflate && !IsCompressedAlready(e.name) ? kDeflateLevel : 0;
      if (!e.deflated || e.deflatedFrom != e.data || e.deflated->level != level) {
        const std::string_view data = e.data ? std::string_view(*e.data) : std::string_view();
        e.deflated = std::make_shared<const DeflatedPart>(
            DeflatePart(data, level, p.name + ": cannot save part '" + e.name + "'"));
        e.deflatedFrom = e.data;
      }
      out.AddDeflatedPart(e.name, *e.deflated, kZipDate1980);
    }
  }
  return out.Finish();
}

void Package::SaveAs(const std::string& path) { WriteFileAtomically(path, SaveToBytes()); }

std::string Package::ContentType(const std::string& name) {
  pugi::xml_node types = impl_->ContentTypes().document_element();
  if (pugi::xml_node n = impl_->Override("/" + name)) return n.attribute("ContentType").value();
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = name.substr(dot + 1);
  for (pugi::xml_node n : types.children()) {
    if (LocalName(n) == "Default" && EqualsNoCase(n.attribute("Extension").value(), extension))
      return n.attribute("ContentType").value();
  }
  return "";
}

void Package::SetContentTypeOverride(const std::string& name, const std::string& type) {
  pugi::xml_node types = impl_->ContentTypes().document_element();
  std::string partName = "/" + name;
  impl_->contentTypesDirty = true;
  if (pugi::xml_node n = impl_->Override(partName)) {
    n.attribute("ContentType").set_value(type.c_str());
    return;
  }
  pugi::xml_node n = types.append_child("Override");
  n.append_attribute("PartName") = partName.c_str();
  n.append_attribute("ContentType") = type.c_str();
  impl_->overrides.emplace(AsciiLower(partName), n);
}

void Package::EnsureDefault(const std::string& extension, const std::string& type) {
  pugi::xml_node types = impl_->ContentTypes().document_element();
  pugi::xml_node lastDefault;
  for (pugi::xml_node n : types.children()) {
    if (LocalName(n) != "Default") continue;
    if (EqualsNoCase(n.attribute("Extension").value(), extension)) return;
    lastDefault = n;
  }
  pugi::xml_node n = lastDefault ? types.insert_child_after("Default", lastDefault) : types.prepend_child("Default");
  n.append_attribute("Extension") = extension.c_str();
  n.append_attribute("ContentType") = type.c_str();
  impl_->contentTypesDirty = true;
}

std::string Package::RelationshipsPartName(const std::string& sourcePart) {
  size_t slash = sourcePart.rfind('/');
  if (slash == std::string::npos) return "_rels/" + sourcePart + ".rels";
  return sourcePart.substr(0, slash + 1) + "_rels/" + sourcePart.substr(slash + 1) + ".rels";
}

std::vector<std::string> Package::RelationshipSources() const {
  std::vector<std::string> sources;
  for (const std::string& part : PartNames()) {
    const std::size_t folder = part.rfind("_rels/");
    if (folder == std::string::npos || part.size() < folder + 11 || part.compare(part.size() - 5, 5, ".rels") != 0)
      continue;
    sources.push_back(part.substr(0, folder) + part.substr(folder + 6, part.size() - folder - 11));
  }
  return sources;
}

std::vector<Relationship> Package::Relationships(const std::string& sourcePart) {
  std::vector<Relationship> result;
  pugi::xml_document* doc = impl_->Rels(RelationshipsPartName(sourcePart), false);
  if (!doc) return result;
  for (pugi::xml_node n : doc->document_element().children()) {
    if (LocalName(n) != "Relationship") continue;
    Relationship r;
    r.id = n.attribute("Id").value();
    r.type = n.attribute("Type").value();
    r.target = n.attribute("Target").value();
    r.external = std::string(n.attribute("TargetMode").value()) == kRelTargetModeExternal;
    result.push_back(std::move(r));
  }
  return result;
}

std::string Package::RelatedPart(const std::string& sourcePart, const std::string& typeSuffix) {
  for (const Relationship& r : Relationships(sourcePart)) {
    if (r.external || r.type.size() < typeSuffix.size() ||
        r.type.compare(r.type.size() - typeSuffix.size(), typeSuffix.size(), typeSuffix) != 0)
      continue;
    const std::string name = ResolveTarget(sourcePart, r.target);
    if (Has(name)) return name;
  }
  return "";
}

std::string Package::ResolveTarget(const std::string& sourcePart, const std::string& target) const {
  std::string decoded = PercentDecode(target);
  std::vector<std::string> segments;
  auto append = [&](const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string segment = path.substr(start, end - start);
      if (segment == "..") {
        if (segments.empty()) impl_->Fail("relationship target '" + target + "' leaves the package");
        segments.pop_back();
      } else if (!segment.empty() && segment != ".") {
        segments.push_back(segment);
      }
      start = end + 1;
    }
  };
  if (decoded.empty() || decoded[0] != '/') {
    size_t slash = sourcePart.rfind('/');
    if (slash != std::string::npos) append(sourcePart.substr(0, slash));
  }
  append(decoded);
  std::string result;
  for (const std::string& s : segments) {
    if (!result.empty()) result += '/';
    result += s;
  }
  return result;
}

std::string Package::AddRelationship(const std::string& sourcePart, const std::string& type,
                                     const std::string& target, bool external) {
  std::string relsPart = RelationshipsPartName(sourcePart);
  if (!Has(relsPart)) EnsureDefault("rels", kContentTypeRelationships);
  pugi::xml_document* doc = impl_->Rels(relsPart, true);
  pugi::xml_node root = doc->document_element();
  // Word numbers its ids rId1, rId2, ...: take the next number after the highest in use.
  const std::string key = AsciiLower(relsPart);
  auto next = impl_->relsNext.find(key);
  if (next == impl_->relsNext.end()) {
    unsigned long highest = 0;
    for (pugi::xml_node n : root.children()) {
      std::string id = n.attribute("Id").value();
      if (id.size() > 3 && id.compare(0, 3, "rId") == 0 &&
          id.find_first_not_of("0123456789", 3) == std::string::npos && id.size() < 12)
        highest = std::max(highest, std::stoul(id.substr(3)));
    }
    next = impl_->relsNext.emplace(key, highest + 1).first;
  }
  std::string id = "rId" + std::to_string(next->second++);
  pugi::xml_node n = root.append_child("Relationship");
  n.append_attribute("Id") = id.c_str();
  n.append_attribute("Type") = type.c_str();
  n.append_attribute("Target") = target.c_str();
  if (external) n.append_attribute("TargetMode") = kRelTargetModeExternal;
  // A new part is written at once, so that it exists; a known one when next read or saved.
  if (impl_->Find(relsPart) == nullptr)
    impl_->Store(relsPart, SerializeXml(*doc));
  else
    impl_->relsDirty.emplace(key, relsPart);
  return id;
}

void Package::RemoveRelationship(const std::string& sourcePart, const std::string& id) {
  std::string relsPart = RelationshipsPartName(sourcePart);
  pugi::xml_document* doc = impl_->Rels(relsPart, false);
  if (!doc) return;
  pugi::xml_node root = doc->document_element();
  for (pugi::xml_node n : root.children()) {
    if (LocalName(n) == "Relationship" && id == n.attribute("Id").value()) {
      root.remove_child(n);
      impl_->Store(relsPart, SerializeXml(*doc));
      return;
    }
  }
}

std::string Package::MainDocumentPart() {
  for (const Relationship& r : Relationships("")) {
    if (r.external || (r.type != kRelOfficeDocument && r.type != kRelOfficeDocumentStrict)) continue;
    std::string part = ResolveTarget("", r.target);
    if (!Has(part)) impl_->Fail("the main document part '" + part + "' is missing");
    return part;
  }
  impl_->Fail("not a Word document: the package has no main document part");
}

}  // namespace kestrane::word
