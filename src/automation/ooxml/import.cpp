// Carrying inserted content's references from one package into another: text taken from another
// document names that document's relationships (pictures, hyperlinks, linked files) by id and its
// lists by number. The importer gives each such reference a meaning in the receiving document:
// relationships are added again (a picture's bytes stored once however often they come, found by
// the receiving document's media index rather than a look at every part), and each list used is
// copied into the receiving numbering part under fresh numbers.
#include <algorithm>
#include <cstring>

#include "automation/ooxml/media_index.h"
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {
namespace {

constexpr const char* kNumberingType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";

std::string Extension(const std::string& name) {
  std::size_t dot = name.rfind('.'), slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "bin";
  return name.substr(dot + 1);
}

long MaxAttribute(pugi::xml_node root, const char* element, const char* attribute) {
  long most = 0;
  for (pugi::xml_node n : root.children(element)) most = std::max<long>(most, n.attribute(attribute).as_int());
  return most;
}

// A section break brought along with no way to carry its headers and footers (parts of the other
// document, see CarryHeadersWith) keeps its page setup only: the section then shows those of the
// section before it.
std::string WithoutHeaderReferences(const std::string& xml) {
  if (xml.find("Reference ") == std::string::npos) return xml;
  std::string out = xml;
  for (const char* tag : {"<w:headerReference ", "<w:footerReference "}) {
    for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at)) {
      std::size_t end = out.find("/>", at);
      if (end == std::string::npos) break;
      out.erase(at, end + 2 - at);
    }
  }
  return out;
}

bool InHeaderReference(const std::string& xml, std::size_t at) {
  const std::size_t lt = xml.rfind('<', at);
  return lt != std::string::npos &&
         (xml.compare(lt, 18, "<w:headerReference") == 0 || xml.compare(lt, 18, "<w:footerReference") == 0);
}

}  // namespace

// The header and footer references that the target can be given, the others left out.
std::string Importer::CarriedHeaderReferences(const std::string& xml) {
  if (xml.find("Reference ") == std::string::npos) return xml;
  std::string out = xml;
  for (const char* tag : {"<w:headerReference ", "<w:footerReference "}) {
    for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
      const std::size_t end = out.find("/>", at);
      if (end == std::string::npos) break;
      const std::size_t v = out.find(" r:id=\"", at);
      if (v != std::string::npos && v < end) {
        const std::size_t from = v + 7;
        if (!headers_(out.substr(from, out.find('"', from) - from)).empty()) continue;
      }
      out.erase(at, end + 2 - at);
      --at;
    }
  }
  return out;
}

struct Importer::Numbering {
  pugi::xml_document source, target;
};

Importer::Importer(OoxmlDocument& target, OoxmlDocument& source)
    : Importer(target, source, target.MainPartName(), source.MainPartName()) {}

Importer::Importer(OoxmlDocument& target, OoxmlDocument& source, std::string targetPart, std::string sourcePart,
                   int depth)
    : target_(target), source_(source), targetPart_(std::move(targetPart)), sourcePart_(std::move(sourcePart)),
      numbering_(std::make_unique<Numbering>()), depth_(depth) {}

Importer::~Importer() = default;

std::string Importer::NumberingPartOf(OoxmlDocument& d, const std::string& part) {
  Package& pkg = d.GetPackage();
  for (const Relationship& r : pkg.Relationships(part))
    if (!r.external && r.type == std::string(kRelBase) + "numbering") {
      std::string name = pkg.ResolveTarget(part, r.target);
      if (pkg.Has(name)) return name;
    }
  return "";
}

std::string Importer::Carry(const std::string& original) {
  if (original.find("r:") == std::string::npos && original.find("w:numId") == std::string::npos) return original;
  const std::string xml = headers_ ? CarriedHeaderReferences(original) : WithoutHeaderReferences(original);
  std::string out;
  out.reserve(xml.size());
  std::size_t at = 0;
  while (at < xml.size()) {
    // An attribute in the relationships namespace: ` r:NAME="VALUE"`.
    std::size_t rel = xml.find(" r:", at);
    std::size_t num = xml.find("<w:numId ", at);
    std::size_t next = std::min(rel, num);
    if (next == std::string::npos) break;
    std::size_t q1 = xml.find('"', next);
    std::size_t eq = xml.find('=', next);
    if (q1 == std::string::npos || eq == std::string::npos || eq > q1) {
      out.append(xml, at, next + 1 - at);
      at = next + 1;
      continue;
    }
    if (next == num) {
      // <w:numId w:val="N"/>: the value is the first attribute's.
      std::size_t q2 = xml.find('"', q1 + 1);
      if (q2 == std::string::npos) break;
      out.append(xml, at, q1 + 1 - at);
      out += ListId(xml.substr(q1 + 1, q2 - q1 - 1));
      at = q2;
      continue;
    }
    if (eq + 1 != q1 || xml.find_first_of(" <>/", next + 1) < eq) {
      out.append(xml, at, next + 1 - at);
      at = next + 1;
      continue;
    }
    std::size_t q2 = xml.find('"', q1 + 1);
    if (q2 == std::string::npos) break;
    out.append(xml, at, q1 + 1 - at);
    const std::string value = xml.substr(q1 + 1, q2 - q1 - 1);
    out += headers_ && InHeaderReference(xml, next) ? headers_(value) : RelationshipId(value);
    at = q2;
  }
  out.append(xml, at, std::string::npos);
  return out;
}

std::string Importer::RelationshipId(const std::string& id) {
  auto it = rels_.find(id);
  if (it != rels_.end()) return it->second;
  Package& from = source_.GetPackage();
  Package& to = target_.GetPackage();
  if (!sourceRelsRead_) {
    sourceRelsRead_ = true;
    for (Relationship& r : from.Relationships(sourcePart_)) sourceRels_.emplace(r.id, std::move(r));
  }
  auto rel = sourceRels_.find(id);
  if (rel == sourceRels_.end()) return rels_[id] = id;  // dangling in the source already: left as it was
  const Relationship& found = rel->second;
  if (found.external) return rels_[id] = to.AddRelationship(targetPart_, found.type, found.target, true);
  std::string part = from.ResolveTarget(sourcePart_, found.target);
  if (!from.Has(part)) return rels_[id] = id;
  const std::string bytes = from.Read(part);  // a copy: reading other parts below may move the cache
  std::string dir = targetPart_.substr(0, targetPart_.rfind('/') + 1);
  MediaIndex& index = target_.Media();
  // Identical content is stored once: a picture already there with the same bytes is shared.
  const bool media = part.find("/media/") != std::string::npos || part.compare(0, 6, "media/") == 0;
  std::string stored = media ? index.Find(dir, bytes) : std::string();
  if (stored.empty()) {
    stored = index.FreeName(dir + (media ? "media/kimport" : "kimport"), Extension(part));
    // A part with references of its own (a chart's data, say) takes them along, a few levels deep.
    std::string copy = bytes;
    if (!from.Relationships(part).empty()) {
      if (depth_ >= 4) return rels_[id] = id;
      to.Write(stored, "");  // holds the name while the part's own references are copied
      Importer inner(target_, source_, stored, part, depth_ + 1);
      copy = inner.Carry(bytes);
    }
    index.Write(stored, std::move(copy), from.ContentType(part));
  }
  return rels_[id] = index.Relationship(targetPart_, found.type, stored);
}

bool Importer::LoadNumbering() {
  if (numberingLoaded_) return numberingOk_;
  numberingLoaded_ = true;
  // Lists are the main part's, whichever part the text comes from or goes to.
  std::string theirs = NumberingPartOf(source_, source_.MainPartName());
  if (theirs.empty()) return false;
  const std::string& theirBytes = source_.GetPackage().Read(theirs);
  if (!numbering_->source.load_buffer(theirBytes.data(), theirBytes.size(), kXmlFlags)) return false;
  target_.WriteRichParts();
  const std::string& main = target_.MainPartName();
  targetNumberingPart_ = NumberingPartOf(target_, main);
  if (targetNumberingPart_.empty()) {
    Package& to = target_.GetPackage();
    std::string dir = main.substr(0, main.rfind('/') + 1);
    targetNumberingPart_ = dir + "numbering.xml";
    for (int n = 1; to.Has(targetNumberingPart_); ++n)
      targetNumberingPart_ = dir + "numbering" + std::to_string(n) + ".xml";
    numbering_->target.load_string(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>",
        kXmlFlags);
    newNumberingPart_ = true;
  } else {
    const std::string& ours = target_.GetPackage().Read(targetNumberingPart_);
    if (!numbering_->target.load_buffer(ours.data(), ours.size(), kXmlFlags)) return false;
  }
  pugi::xml_node root = numbering_->target.document_element();
  nextAbstract_ = MaxAttribute(root, "w:abstractNum", "w:abstractNumId") + 1;
  nextNum_ = MaxAttribute(root, "w:num", "w:numId") + 1;
  numberingOk_ = true;
  return true;
}

std::string Importer::ListId(const std::string& id) {
  if (id == "0") return id;  // "no list"
  auto it = lists_.find(id);
  if (it != lists_.end()) return it->second;
  if (!LoadNumbering()) return lists_[id] = id;
  pugi::xml_node theirs = numbering_->source.document_element();
  pugi::xml_node num = theirs.find_child_by_attribute("w:num", "w:numId", id.c_str());
  if (!num) return lists_[id] = id;
  std::string abstractId = num.child("w:abstractNumId").attribute("w:val").value();
  pugi::xml_node root = numbering_->target.document_element();
  std::string newAbstract;
  auto a = abstracts_.find(abstractId);
  if (a != abstracts_.end()) {
    newAbstract = a->second;
  } else {
    pugi::xml_node def = theirs.find_child_by_attribute("w:abstractNum", "w:abstractNumId", abstractId.c_str());
    if (!def) return lists_[id] = id;
    // Every abstract definition comes before the first list instance.
    pugi::xml_node firstNum = root.child("w:num");
    pugi::xml_node copy = firstNum ? root.insert_copy_before(def, firstNum) : root.append_copy(def);
    newAbstract = abstracts_[abstractId] = std::to_string(nextAbstract_++);
    copy.attribute("w:abstractNumId") = newAbstract.c_str();
  }
  pugi::xml_node cleanup = root.child("w:numIdMacAtCleanup");
  pugi::xml_node copy = cleanup ? root.insert_copy_before(num, cleanup) : root.append_copy(num);
  std::string newId = std::to_string(nextNum_++);
  copy.attribute("w:numId") = newId.c_str();
  copy.child("w:abstractNumId").attribute("w:val") = newAbstract.c_str();
  numberingChanged_ = true;
  return lists_[id] = newId;
}

void Importer::Finish() {
  if (!numberingChanged_) return;
  Package& to = target_.GetPackage();
  to.Write(targetNumberingPart_, PartText(numbering_->target));
  if (newNumberingPart_) {
    to.SetContentTypeOverride(targetNumberingPart_, kNumberingType);
    const std::string& main = target_.MainPartName();
    std::string dir = main.substr(0, main.rfind('/') + 1);
    to.AddRelationship(main, std::string(kRelBase) + "numbering", targetNumberingPart_.substr(dir.size()));
  }
}

}  // namespace kestrane::word::ooxml
