// The parts Word keeps beside the comments part, for comments copied with copied content: the
// extended comments (w15:commentEx: done, and the comment a reply answers), the comment ids
// (w16cid: a durable id per comment) and the extensible comments (w16cex: the durable id's date).
// Each names a comment by the w14:paraId of its last paragraph. A copy's entries are those of the
// comment it copies with the copy's paragraph id and a durable id of its own; a reply copied
// together with the comment it answers answers that copy. A comment brought from another document
// takes its entries there along (a part this document lacks is made), and a comment without an
// entry gets a plain one. Copies are noted as they are made and their entries written once, when
// the document is saved: a part rewritten per copy would make a report of many records quadratic.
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
#include "automation/ooxml/unique_ids.h"
#include "automation/ooxml/xml.h"
#include "util/ascii.h"

namespace kestrane::word::ooxml {

namespace {

// Word keeps paragraph and durable ids below this.
constexpr std::uint32_t kIdLimit = 0x80000000u;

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
    return AsciiUpper(xml.substr(from, xml.find('"', from) - from));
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

// The three parts, in CommentEntries' order: the last word of the relationship type that names
// each, and the local name of its entries.
struct SideKind {
  const char* relationship;
  const char* entry;
};
constexpr SideKind kSides[3] = {
    {"commentsExtended", "commentEx"}, {"commentsIds", "commentId"}, {"commentsExtensible", "commentExtensible"}};

// The prefix of a qualified name, with its colon ("w15:"; "" for none).
std::string PrefixOf(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string(name, colon + 1) : std::string();
}

// The prefix of the element a start tag opens ("<w15:commentsEx ...>": "w15:").
std::string TagPrefix(const std::string& tag) {
  const std::size_t colon = tag.find(':'), space = tag.find_first_of(" />");
  return colon != std::string::npos && colon < space ? tag.substr(1, colon) : std::string();
}

// Gives an element and its attributes another prefix where they had `from`.
void Reprefix(pugi::xml_node n, const std::string& from, const std::string& to) {
  if (from == to) return;
  auto swap = [&](const char* name) -> std::string {
    return PrefixOf(name) == from ? to + (name + from.size()) : std::string(name);
  };
  n.set_name(swap(n.name()).c_str());
  for (pugi::xml_attribute a : n.attributes()) a.set_name(swap(a.name()).c_str());
}

}  // namespace

// One side part's entries, indexed by paragraph id (held by CommentSource::Parts).
class PartEntries {
 public:
  PartEntries(Package& pkg, std::string name) : pkg_(pkg), name_(std::move(name)) {
    if (name_.empty()) return;
    const std::string& xml = pkg_.Read(name_);
    loaded_ = static_cast<bool>(dom_.load_buffer(xml.data(), xml.size(), kXmlFlags));
  }
  // A part the document lacked, made like another document's (its root's declarations included)
  // beside the main part.
  void Create(const std::string& mainPart, const CommentEntries::SidePart& like) {
    const std::string dir = mainPart.substr(0, mainPart.rfind('/') + 1);
    std::string name = dir + like.file;
    const std::size_t dot = like.file.rfind('.');
    for (int n = 1; pkg_.Has(name); ++n)
      name = dir + like.file.substr(0, dot) + std::to_string(n) + like.file.substr(dot);
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + like.root;
    pugi::xml_document probe;
    if (!probe.load_string((xml.substr(0, xml.size() - 1) + "/>").c_str(), kXmlFlags)) return;
    dom_.reset(probe);
    name_ = name;
    loaded_ = changed_ = true;
    pkg_.Write(name_, PartText(dom_));
    pkg_.SetContentTypeOverride(name_, like.contentType);
    pkg_.AddRelationship(mainPart, like.relationship, name_.substr(dir.size()));
  }
  bool Loaded() const { return loaded_; }
  pugi::xml_node Root() { return dom_.document_element(); }
  // The prefix the part gives its elements ("w15:").
  std::string Prefix() { return PrefixOf(Root().name()); }
  // The entry whose attribute `key` (local name) is `value`.
  pugi::xml_node Find(const char* key, const std::string& value) {
    if (!indexed_) {
      indexed_ = true;
      for (pugi::xml_node n : Root().children()) {
        pugi::xml_attribute a = Attribute(n, key);
        if (a) index_.emplace(AsciiUpper(a.value()), n);
      }
    }
    auto it = index_.find(AsciiUpper(value));
    return it == index_.end() ? pugi::xml_node() : it->second;
  }
  void Add(pugi::xml_node entry) {
    Root().append_copy(entry);
    changed_ = true;
  }
  void Write() {
    if (changed_) pkg_.Write(name_, PartText(dom_));
  }

 private:
  Package& pkg_;
  std::string name_;
  pugi::xml_document dom_;
  bool loaded_ = false, changed_ = false, indexed_ = false;
  std::map<std::string, pugi::xml_node> index_;
};

namespace {

// The copy of an entry to be written: `markup` parsed (an entry of another document, under that
// part's prefix), else `here` copied, else a new entry of that local name with no attributes.
pugi::xml_node EntryCopy(pugi::xml_document& tmp, PartEntries& part, const std::string& markup,
                         const std::string& markupPrefix, pugi::xml_node here, const char* local) {
  pugi::xml_node copy;
  if (!markup.empty() && tmp.load_buffer(markup.data(), markup.size(), kXmlFlags)) {
    copy = tmp.document_element();
    Reprefix(copy, markupPrefix, part.Prefix());
  } else if (here) {
    copy = tmp.append_copy(here);
  } else {
    copy = tmp.append_child((part.Prefix() + local).c_str());
  }
  return copy;
}

// Sets the attribute of that local name, adding it under the entry's prefix when it is missing.
void SetEntryAttribute(pugi::xml_node entry, const char* local, const std::string& value) {
  pugi::xml_attribute a = Attribute(entry, local);
  if (!a) a = entry.append_attribute((PrefixOf(entry.name()) + local).c_str());
  a.set_value(value.c_str());
}

}  // namespace

struct CommentSource::Parts {
  explicit Parts(Package& pkg, const std::string& mainPart) {
    auto info = std::make_shared<std::array<CommentEntries::SidePart, 3>>();
    for (const Relationship& r : pkg.Relationships(mainPart)) {
      if (r.external) continue;
      const std::string word = r.type.substr(r.type.rfind('/') + 1);
      for (int k = 0; k < 3; ++k) {
        if (word != kSides[k].relationship || entries[k]) continue;
        const std::string name = pkg.ResolveTarget(mainPart, r.target);
        if (!pkg.Has(name)) continue;
        auto part = std::make_unique<PartEntries>(pkg, name);
        if (!part->Loaded()) continue;
        CommentEntries::SidePart& side = (*info)[k];
        side.root = TagsAround(part->Root()).first;
        side.relationship = r.type;
        side.contentType = pkg.ContentType(name);
        side.file = name.substr(name.rfind('/') + 1);
        entries[k] = std::move(part);
      }
    }
    sides = std::move(info);
  }
  std::unique_ptr<PartEntries> entries[3];
  std::shared_ptr<const std::array<CommentEntries::SidePart, 3>> sides;
};

CommentSource::CommentSource(OoxmlDocument& doc) : doc_(doc) {}
CommentSource::~CommentSource() = default;

CommentEntries CommentSource::Entries(const std::string& commentId) {
  if (!parts_) parts_ = std::make_unique<Parts>(doc_.GetPackage(), doc_.MainPartName());
  CommentEntries out;
  out.parts = parts_->sides;
  const StoryPart* comments = doc_.NotesPart("comments");
  const NotePiece* piece = comments != nullptr ? comments->Note(commentId) : nullptr;
  if (piece == nullptr) return out;
  out.paragraph = LastParagraphId(doc_.Model(), *piece->story);
  if (out.paragraph.empty()) return out;
  std::string durable;
  for (int k = 0; k < 3; ++k) {
    PartEntries* part = parts_->entries[k].get();
    if (part == nullptr || !part->Loaded()) continue;
    // The extensible entry is named by the durable id of the comment's entry in commentsIds.
    pugi::xml_node entry;
    if (k != CommentEntries::kExtensible) entry = part->Find("paraId", out.paragraph);
    else if (!durable.empty()) entry = part->Find("durableId", durable);
    if (!entry) continue;
    out.entry[k] = NodeXml(entry);
    if (k == CommentEntries::kIds) durable = Attribute(entry, "durableId").value();
  }
  return out;
}

void OoxmlDocument::CommentCopied(const std::string& from, const std::string& to, unsigned group) {
  commentCopies_.push_back({from, to, group, nullptr});
}

void OoxmlDocument::CommentImported(CommentEntries from, const std::string& to, unsigned group) {
  commentCopies_.push_back({"", to, group, std::make_shared<const CommentEntries>(std::move(from))});
}

unsigned OoxmlDocument::NewCommentGroup() { return ++commentGroups_; }

void OoxmlDocument::WriteCommentParts() {
  if (commentCopies_.empty()) return;
  const StoryPart* comments = NotesPart("comments");
  std::vector<CommentCopy> copies;
  copies.swap(commentCopies_);
  if (comments == nullptr) return;
  Package& pkg = package_;
  PartEntries extended(pkg, pkg.RelatedPart(mainPart_, "/commentsExtended"));
  PartEntries ids(pkg, pkg.RelatedPart(mainPart_, "/commentsIds"));
  PartEntries extensible(pkg, pkg.RelatedPart(mainPart_, "/commentsExtensible"));
  PartEntries* side[3] = {&extended, &ids, &extensible};
  // A part this document lacks is made when a comment brought from another document had an entry
  // in it, like that document's.
  for (const CommentCopy& c : copies) {
    if (!c.imported || !c.imported->parts) continue;
    for (int k = 0; k < 3; ++k)
      if (!side[k]->Loaded() && !c.imported->entry[k].empty() && !(*c.imported->parts)[k].root.empty())
        side[k]->Create(mainPart_, (*c.imported->parts)[k]);
  }
  if (!extended.Loaded() && !ids.Loaded()) return;

  std::map<std::string, std::string> paragraphOf;  // comment id to its last paragraph's id
  for (const NotePiece& piece : comments->notes)
    if (piece.story != nullptr) paragraphOf[piece.id] = LastParagraphId(model_, *piece.story);
  auto fromParagraph = [&](const CommentCopy& c) -> const std::string& {
    return c.imported ? c.imported->paragraph : paragraphOf[c.from];
  };
  // Per copy, the paragraph ids of the comments copied with it: a reply answers its copied parent.
  std::map<unsigned, std::map<std::string, std::string>> copiedParagraph;
  for (const CommentCopy& c : copies) {
    const std::string& from = fromParagraph(c);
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
    return HexId(nextDurable);
  };

  for (const CommentCopy& c : copies) {
    const std::string& from = fromParagraph(c);
    const std::string& to = paragraphOf[c.to];
    if (from.empty() || to.empty()) continue;
    // The entry of the comment copied: the other document's markup, or this one's entry.
    auto markup = [&](int k) { return c.imported ? c.imported->entry[k] : std::string(); };
    auto prefix = [&](int k) {
      return c.imported && c.imported->parts ? TagPrefix((*c.imported->parts)[k].root) : std::string();
    };
    if (extended.Loaded()) {
      pugi::xml_document tmp;
      pugi::xml_node here = c.imported ? pugi::xml_node() : extended.Find("paraId", from);
      pugi::xml_node copy = EntryCopy(tmp, extended, markup(0), prefix(0), here, kSides[0].entry);
      SetEntryAttribute(copy, "paraId", to);
      if (pugi::xml_attribute parent = Attribute(copy, "paraIdParent")) {
        const auto& group = copiedParagraph[c.group];
        auto it = group.find(AsciiUpper(parent.value()));
        if (it != group.end()) {
          parent.set_value(it->second.c_str());
        } else if (c.imported) {
          copy.remove_attribute(parent);  // it answered a comment that did not come along
        }
      }
      extended.Add(copy);
    }
    if (!ids.Loaded()) continue;
    pugi::xml_document tmp;
    pugi::xml_node here = c.imported ? pugi::xml_node() : ids.Find("paraId", from);
    pugi::xml_node copy = EntryCopy(tmp, ids, markup(1), prefix(1), here, kSides[1].entry);
    const std::string oldDurable = Attribute(copy, "durableId").value();
    const std::string newDurable = freshDurable();
    SetEntryAttribute(copy, "paraId", to);
    SetEntryAttribute(copy, "durableId", newDurable);
    ids.Add(copy);
    if (!extensible.Loaded()) continue;
    pugi::xml_document tmp2;
    pugi::xml_node here2;
    if (!c.imported && !oldDurable.empty()) here2 = extensible.Find("durableId", oldDurable);
    pugi::xml_node copy2 = EntryCopy(tmp2, extensible, markup(2), prefix(2), here2, kSides[2].entry);
    SetEntryAttribute(copy2, "durableId", newDurable);
    extensible.Add(copy2);
  }
  extended.Write();
  ids.Write();
  extensible.Write();
}

}  // namespace kestrane::word::ooxml
