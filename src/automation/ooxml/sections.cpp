// The section view of the main story: where each section ends (a paragraph whose properties hold
// section properties, and the body's final ones) and the header and footer stories it uses, those
// it names itself or those it inherits from the section before, and the page geometry that gives
// the width of its text columns.
#include <algorithm>
#include <map>

#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

// The list is kept until the model's edit count moves on or a method here resets sectionsAt_. A
// rebuild replaces the vector's contents, so references to its elements must not be held across
// edits.
const std::vector<SectionStories>& OoxmlDocument::Sections() {
  if (sectionsAt_ == model_.EditCount()) return sections_;
  std::map<std::string, model::Story*> byPart;
  for (auto& p : parts_) byPart[p->name] = p->story;
  std::map<std::string, std::string> relTarget;
  // A header reference gives a relationship id. This map leads from the id to a part name, and
  // byPart from there to the story.
  for (const Relationship& rel : package_.Relationships(mainPart_))
    if (!rel.external) relTarget[rel.id] = package_.ResolveTarget(mainPart_, rel.target);

  std::vector<SectionStories> out;
  SectionStories inherited;
  auto readSect = [&](pugi::xml_node sect, std::size_t lastUnit) {
    // Starts from the previous section's stories, then puts the page values back to their defaults
    // so that a missing attribute does not pick up the previous section's page.
    SectionStories s = inherited;
    // Headers are inherited; a section's page is its own.
    const SectionStories defaults;
    s.pageWidth = defaults.pageWidth;
    s.leftMargin = defaults.leftMargin;
    s.rightMargin = defaults.rightMargin;
    s.gutter = defaults.gutter;
    s.columns = defaults.columns;
    s.columnSpace = defaults.columnSpace;
    s.titlePage = false;
    s.lastUnit = lastUnit;
    for (pugi::xml_node c : sect.children()) {
      std::string ln = LocalName(c);
      if (ln == "pgSz" && c.attribute("w:w")) s.pageWidth = c.attribute("w:w").as_int();
      if (ln == "pgMar") {
        if (c.attribute("w:left")) s.leftMargin = c.attribute("w:left").as_int();
        if (c.attribute("w:right")) s.rightMargin = c.attribute("w:right").as_int();
        if (c.attribute("w:gutter")) s.gutter = c.attribute("w:gutter").as_int();
      }
      if (ln == "cols") {
        // At least one column, even for w:num="0" or a missing w:num.
        s.columns = std::max(1, c.attribute("w:num").as_int(1));
        if (c.attribute("w:space")) s.columnSpace = c.attribute("w:space").as_int();
      }
      if (ln == "titlePg") {
        std::string v = c.attribute("w:val").value();
        s.titlePage = v.empty() || v == "1" || v == "true" || v == "on";
      }
      if (ln != "headerReference" && ln != "footerReference") continue;
      std::string type = c.attribute("w:type").value();
      // Slot 0 is the default story, 1 the first page's, 2 that of even pages. A missing or
      // unknown type counts as default.
      int k = type == "first" ? 1 : type == "even" ? 2 : 0;
      auto t = relTarget.find(c.attribute("r:id").value());
      // A reference that leads to no loaded story leaves the inherited one in its slot.
      if (t == relTarget.end()) continue;
      auto st = byPart.find(t->second);
      if (st == byPart.end()) continue;
      (ln == "headerReference" ? s.header : s.footer)[k] = st->second;
    }
    // Taken after the references are read, so stories pass down slot by slot: if section 1 names a
    // default header and section 2 just a first-page one, section 2 has both.
    inherited = s;
    out.push_back(s);
  };
  for (std::size_t i = 0; i < main_->Count(); ++i) {
    const model::Para& p = main_->At(i);
    if (!p.props) continue;
    const std::string& shell = model_.Blob(p.props);
    // Avoids parsing the many paragraphs that end no section.
    if (shell.find("sectPr") == std::string::npos) continue;
    pugi::xml_document d;
    d.load_buffer(shell.data(), shell.size());
    pugi::xml_node sect = d.first_child().child("w:pPr").child("w:sectPr");
    if (sect) readSect(sect, i);
  }
  StoryPart* mainPart = PartOf(main_);
  pugi::xml_document tail;
  if (mainPart && !mainPart->tail.empty()) {
    tail.load_buffer(mainPart->tail.data(), mainPart->tail.size());
    readSect(tail.first_child(), main_->Count() - 1);
  } else {
    // Without final properties there is still a last section, with default page values and the
    // inherited stories. The null node simply has no children to read.
    readSect(pugi::xml_node(), main_->Count() - 1);
  }
  sections_ = std::move(out);
  sectionsAt_ = model_.EditCount();
  return sections_;
}

// Creates a part with the head and foot of an existing one and ties it to the story. No section
// uses it yet: the caller has to put the returned relationship id into a header or footer
// reference.
std::string OoxmlDocument::AddHeaderFooterPart(const StoryPart& like, model::Story* story) {
  const std::string dir = mainPart_.substr(0, mainPart_.rfind('/') + 1);
  std::string name;
  // The empty name forces the first pass. With header1.xml and header2.xml taken, the loop stops
  // at header3.xml.
  for (int n = 1; name.empty() || package_.Has(name); ++n) name = dir + like.kind + std::to_string(n) + ".xml";
  auto part = std::make_unique<StoryPart>();
  part->name = name;
  part->kind = like.kind;
  part->xml.reset();
  part->head = like.head;
  part->foot = like.foot;
  part->story = story;
  part->stories.push_back(story);
  story->name = (like.kind == "header" ? "Header " : "Footer ") + name;
  story->dirty = true;
  // Written at once, so that the relationship never names a missing part.
  package_.Write(name, like.head + like.foot);
  package_.SetContentTypeOverride(name, std::string(kCtBase) + like.kind + "+xml");
  // The target is relative to the main part's folder, so the folder is cut off the name.
  const std::string id = package_.AddRelationship(mainPart_, std::string(kRelBase) + like.kind, name.substr(dir.size()));
  // The raw pointer must be taken before the move below. It stays valid afterwards, as the part
  // itself does not move when parts_ grows.
  partOf_[story] = part.get();
  parts_.push_back(std::move(part));
  // A count the model will not reach, so the next Sections() call rebuilds the list.
  sectionsAt_ = ~std::uint64_t{0};
  return id;
}

// Replaces the paragraph's section properties, or removes them when sectPr is empty. If either
// text does not parse, the shell comes back unchanged.
std::string WithSectionBreak(const std::string& shell, const std::string& sectPr) {
  pugi::xml_document d;
  if (!d.load_buffer(shell.data(), shell.size(), kXmlFlags) || !d.first_child()) return shell;
  pugi::xml_node p = d.first_child();
  pugi::xml_node pr = p.child("w:pPr");
  // The old properties go first, so that a replacement never leaves two sets.
  if (pr) pr.remove_child("w:sectPr");
  if (!sectPr.empty()) {
    pugi::xml_document s;
    if (!s.load_buffer(sectPr.data(), sectPr.size(), kXmlFlags) || !s.first_child()) return shell;
    if (!pr) pr = p.prepend_child("w:pPr");
    // The section properties come last but for a tracked change of the paragraph's properties.
    pugi::xml_node change = pr.child("w:pPrChange");
    if (change) pr.insert_copy_before(s.first_child(), change);
    else pr.append_copy(s.first_child());
  } else if (pr && !pr.first_child() && !pr.first_attribute()) {
    p.remove_child(pr);
  }
  return NodeXml(p);
}

// Gives the section properties in the form WithSectionBreak takes, so a break can be moved from
// one paragraph to another. The result is "" when the paragraph ends no section.
std::string SectionBreakOf(const std::string& shell) {
  if (shell.find("sectPr") == std::string::npos) return "";
  pugi::xml_document d;
  if (!d.load_buffer(shell.data(), shell.size(), kXmlFlags)) return "";
  pugi::xml_node sect = d.first_child().child("w:pPr").child("w:sectPr");
  return sect ? NodeXml(sect) : "";
}

std::string OoxmlDocument::FinalSection() const {
  const StoryPart* part = PartOf(main_);
  return part != nullptr ? part->tail : "";
}

// The final section lies in the main part's tail, not in a paragraph, so the story is marked dirty
// and the section list invalidated by hand. Does nothing when the main story has no part.
void OoxmlDocument::SetFinalSection(const std::string& sectPr) {
  StoryPart* part = PartOf(main_);
  if (part == nullptr) return;
  part->tail = sectPr;
  main_->dirty = true;
  sectionsAt_ = ~std::uint64_t{0};
}

bool OoxmlDocument::EvenAndOddHeaders() {
  for (const Relationship& rel : package_.Relationships(mainPart_)) {
    // Compares just the last eight characters of the type, so the namespace before them does not
    // matter. The case does: a type ending in "webSettings" is passed over.
    if (rel.external || rel.type.size() < 8 || rel.type.substr(rel.type.size() - 8) != "settings")
      continue;
    std::string name = package_.ResolveTarget(mainPart_, rel.target);
    if (!package_.Has(name)) return false;
    const std::string& bytes = package_.Read(name);
    return bytes.find("evenAndOddHeaders") != std::string::npos;
  }
  return false;
}

}  // namespace kestrane::word::ooxml
