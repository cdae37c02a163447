// The parts Word keeps beside the comments part, for comments copied with copied content: the
// extended comments (w15:commentEx: done, and the comment a reply answers), the comment ids
// (w16cid: a durable id per comment) and the extensible comments (w16cex: the durable id's date).
// Each names a comment by the w14:paraId of its last paragraph. A copy's entries are those of the
// comment it copies with the copy's paragraph id and a durable id of its own; a reply copied
// together with the comment it answers answers that copy. Copies are noted as they are made and
// their entries written once, when the document is saved: a part rewritten per copy would make
// a report of many records quadratic.
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word::ooxml {

namespace {

// Word keeps paragraph and durable ids below this.
constexpr std::uint32_t kIdLimit = 0x80000000u;

std::string Hex(std::uint32_t v) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", v);
  return hex;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The w14:paraId of a comment's last paragraph that has one ("" when none has).
std::string LastParagraphId(const model::DocModel& m, const model::Story& story) {
  constexpr std::string_view attr = " w14:paraId=\"";
  for (std::size_t i = story.Count(); i-- > 0;) {
    const std::uint32_t props = story.At(i).props;
    if (props == 0) continue;
    const std::string& xml = m.Blob(props);
    const std::size_t at = xml.find(attr);
    if (at == std::string::npos || at > xml.find('>')) continue;
    const std::size_t from = at + attr.size();
    return Upper(xml.substr(from, xml.find('"', from) - from));
  }
  return "";
}

// A part named by a relationship of `from` whose type ends with `type`, loaded; "" when none.
std::string RelatedPart(Package& pkg, const std::string& from, const std::string& type) {
  for (const Relationship& r : pkg.Relationships(from)) {
    if (r.external || r.type.size() < type.size() ||
        r.type.compare(r.type.size() - type.size(), type.size(), type) != 0)
      continue;
    const std::string name = pkg.ResolveTarget(from, r.target);
    if (pkg.Has(name)) return name;
  }
  return "";
}

// The attribute of `node` whose local name is `local` (its prefix is the part's own).
pugi::xml_attribute Attribute(pugi::xml_node node, const char* local) {
  for (pugi::xml_attribute a : node.attributes()) {
    const char* name = a.name();
    const char* colon = std::strchr(name, ':');
    if (std::strcmp(colon ? colon + 1 : name, local) == 0) return a;
  }
  return {};
}

class PartEntries {
 public:
  PartEntries(Package& pkg, std::string name) : pkg_(pkg), name_(std::move(name)) {
    if (name_.empty()) return;
    const std::string& xml = pkg_.Read(name_);
    loaded_ = static_cast<bool>(dom_.load_buffer(xml.data(), xml.size(), kXmlFlags));
  }
  bool Loaded() const { return loaded_; }
  pugi::xml_node Root() { return dom_.document_element(); }
  // The entry whose attribute `key` (local name) is `value`.
  pugi::xml_node Find(const char* key, const std::string& value) {
    if (index_.empty())
      for (pugi::xml_node n : Root().children()) {
        pugi::xml_attribute a = Attribute(n, key);
        if (a) index_.emplace(Upper(a.value()), n);
      }
    auto it = index_.find(Upper(value));
    return it == index_.end() ? pugi::xml_node() : it->second;
  }
  void Add(pugi::xml_node entry) {
    Root().append_copy(entry);
    changed_ = true;
  }
  void Write() {
    if (!changed_) return;
    struct Out : pugi::xml_writer {
      std::string text;
      void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    } out;
    dom_.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    pkg_.Write(name_, std::move(out.text));
  }

 private:
  Package& pkg_;
  std::string name_;
  pugi::xml_document dom_;
  bool loaded_ = false, changed_ = false;
  std::map<std::string, pugi::xml_node> index_;
};

}  // namespace

void OoxmlDocument::CommentCopied(const std::string& from, const std::string& to, unsigned group) {
  commentCopies_.push_back({from, to, group});
}

unsigned OoxmlDocument::NewCommentGroup() { return ++commentGroups_; }

void OoxmlDocument::WriteCommentParts() {
  if (commentCopies_.empty()) return;
  const StoryPart* comments = NotesPart("comments");
  std::vector<CommentCopy> copies;
  copies.swap(commentCopies_);
  if (comments == nullptr) return;
  Package& pkg = package_;
  PartEntries extended(pkg, RelatedPart(pkg, mainPart_, "/commentsExtended"));
  PartEntries ids(pkg, RelatedPart(pkg, mainPart_, "/commentsIds"));
  PartEntries extensible(pkg, RelatedPart(pkg, mainPart_, "/commentsExtensible"));
  if (!extended.Loaded() && !ids.Loaded()) return;

  std::map<std::string, std::string> paragraphOf;  // comment id to its last paragraph's id
  for (const NotePiece& piece : comments->notes)
    if (piece.story != nullptr) paragraphOf[piece.id] = LastParagraphId(model_, *piece.story);
  // Per copy, the paragraph ids of the comments copied with it: a reply answers its copied parent.
  std::map<unsigned, std::map<std::string, std::string>> copiedParagraph;
  for (const CommentCopy& c : copies) {
    const std::string& from = paragraphOf[c.from];
    const std::string& to = paragraphOf[c.to];
    if (!from.empty() && !to.empty()) copiedParagraph[c.group][from] = to;
  }
  // Durable ids taken, and a fresh one above them.
  std::set<std::uint32_t> durable;
  if (ids.Loaded())
    for (pugi::xml_node n : ids.Root().children())
      if (pugi::xml_attribute a = Attribute(n, "durableId")) durable.insert(std::strtoul(a.value(), nullptr, 16));
  std::uint32_t nextDurable = durable.empty() ? 0x10000000u : *durable.rbegin();
  auto freshDurable = [&] {
    do {
      if (++nextDurable >= kIdLimit) nextDurable = 1;
    } while (durable.count(nextDurable) != 0);
    durable.insert(nextDurable);
    return Hex(nextDurable);
  };

  for (const CommentCopy& c : copies) {
    const std::string& from = paragraphOf[c.from];
    const std::string& to = paragraphOf[c.to];
    if (from.empty() || to.empty()) continue;
    if (extended.Loaded())
      if (pugi::xml_node entry = extended.Find("paraId", from)) {
        pugi::xml_document tmp;
        pugi::xml_node copy = tmp.append_copy(entry);
        Attribute(copy, "paraId").set_value(to.c_str());
        if (pugi::xml_attribute parent = Attribute(copy, "paraIdParent")) {
          const auto& group = copiedParagraph[c.group];
          auto it = group.find(Upper(parent.value()));
          if (it != group.end()) parent.set_value(it->second.c_str());
        }
        extended.Add(copy);
      }
    if (!ids.Loaded()) continue;
    pugi::xml_node entry = ids.Find("paraId", from);
    if (!entry) continue;
    const std::string oldDurable = Attribute(entry, "durableId").value();
    const std::string newDurable = freshDurable();
    pugi::xml_document tmp;
    pugi::xml_node copy = tmp.append_copy(entry);
    Attribute(copy, "paraId").set_value(to.c_str());
    Attribute(copy, "durableId").set_value(newDurable.c_str());
    ids.Add(copy);
    if (!extensible.Loaded()) continue;
    if (pugi::xml_node ext = extensible.Find("durableId", oldDurable)) {
      pugi::xml_document tmp2;
      pugi::xml_node copy2 = tmp2.append_copy(ext);
      Attribute(copy2, "durableId").set_value(newDurable.c_str());
      extensible.Add(copy2);
    }
  }
  extended.Write();
  ids.Write();
  extensible.Write();
}

}  // namespace kestrane::word::ooxml
