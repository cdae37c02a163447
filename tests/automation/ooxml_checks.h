// The rules across parts that Word enforces when it opens a document, checked over a saved package:
// every relationship id a part names resolves and every internal target exists, every part has a
// content type, drawing ids and paragraph ids are unique across the document, bookmarks come in
// pairs with unique ids and names, comment and note references name comments and notes that
// exist (each note referenced once), list numbers name lists of the numbering part, and every table cell ends with a paragraph.
// Every prefix a part uses is declared (a part that breaks this is not XML with namespaces at all).
// VML shape ids (o:spid) are unique; where the parts beside the comments part are there (extended
// comments, comment ids, extensible comments), each comment has its entries, named by its last
// paragraph's id, with durable ids of their own, and a reply's parent is a comment.
// A problem is one line naming the part and what is wrong; lines are compared between a template
// and its report, so they name kinds and ids, never positions.
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/package/package.h"
#include "schema_checks.h"

namespace kestrane::word::testing {

namespace checks {

inline const char* Local(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Every element under n, in document order, but the fallbacks of alternate content: Word reads
// the choice it understands, and a text box held twice holds its drawings' ids twice.
inline void Walk(pugi::xml_node n, const std::function<void(pugi::xml_node)>& fn) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || std::strcmp(c.name(), "mc:Fallback") == 0) continue;
    fn(c);
    Walk(c, fn);
  }
}

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Whether a cell's content ends with a paragraph (looking into the content controls and custom
// XML that may wrap its last block).
inline bool EndsWithParagraph(pugi::xml_node container) {
  pugi::xml_node last;
  for (pugi::xml_node c = container.last_child(); c; c = c.previous_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string local = Local(c.name());
    if (local == "tcPr" || local == "sdtPr" || local == "sdtEndPr" || local == "customXmlPr") continue;
    last = c;
    break;
  }
  if (!last) return false;
  const std::string local = Local(last.name());
  if (local == "p") return true;
  if (local == "sdt") return EndsWithParagraph(last.child("w:sdtContent"));
  if (local == "customXml") return EndsWithParagraph(last);
  return false;
}

// The attribute of n whose local name is `local`, whatever its prefix.
inline const char* AttributeValue(pugi::xml_node n, const char* local) {
  for (pugi::xml_attribute a : n.attributes())
    if (std::strcmp(Local(a.name()), local) == 0) return a.value();
  return "";
}

// The parts beside the comments part, found by their root elements: each comment with a last
// paragraph id has an entry in each of commentsEx and commentsIds that are there, each entry names
// a comment, a reply's parent is a comment, and durable ids are unique and have their extensible
// entry where that part is there.
inline void CommentSideParts(std::map<std::string, pugi::xml_document>& parts, std::set<std::string>& problems) {
  std::set<std::string> comments;  // the last paragraph id of each comment, upper case
  std::map<std::string, pugi::xml_node> side;  // root local name to root
  for (auto& [name, dom] : parts) {
    const std::string root = Local(dom.document_element().name());
    if (root == "commentsEx" || root == "commentsIds" || root == "commentsExtensible")
      side[root] = dom.document_element();
    if (root != "comments") continue;
    for (pugi::xml_node c : dom.document_element().children()) {
      std::string last;
      for (pugi::xml_node p : c.children())
        if (const char* id = p.attribute("w14:paraId").value(); *id && Local(p.name()) == std::string("p")) last = id;
      if (!last.empty()) comments.insert(Upper(last));
    }
  }
  std::map<std::string, std::set<std::string>> named;  // part to the comments it names
  std::set<std::string> durable, extensible;
  for (auto& [root, node] : side) {
    for (pugi::xml_node e : node.children()) {
      if (e.type() != pugi::node_element) continue;
      const std::string para = Upper(AttributeValue(e, "paraId"));
      const std::string parent = Upper(AttributeValue(e, "paraIdParent"));
      const std::string id = AttributeValue(e, "durableId");
      if (root != "commentsExtensible") {
        if (!comments.count(para)) problems.insert(root + ": an entry for paragraph " + para + " that no comment ends");
        if (!named[root].insert(para).second) problems.insert(root + ": two entries for paragraph " + para);
      }
      if (!parent.empty() && !comments.count(parent))
        problems.insert(root + ": a reply to paragraph " + parent + " that no comment ends");
      if (root == "commentsIds" && !durable.insert(id).second) problems.insert(root + ": durable id " + id + " used twice");
      if (root == "commentsExtensible") extensible.insert(id);
    }
    if (root == "commentsExtensible") continue;
    for (const std::string& c : comments)
      if (!named[root].count(c)) problems.insert(root + ": a comment without its entry");
  }
  if (side.count("commentsExtensible"))
    for (const std::string& id : durable)
      if (!extensible.count(id)) problems.insert("commentsExtensible: a durable id without its entry");
}

// Prefixes used in n and below (element and attribute names, fallbacks included) that no
// declaration on the node or an ancestor binds.
inline void UnboundPrefixes(pugi::xml_node n, std::set<std::string>& unbound) {
  auto bound = [&](const std::string& prefix) {
    if (prefix == "xml" || prefix == "xmlns") return true;
    const std::string decl = "xmlns:" + prefix;
    for (pugi::xml_node up = n; up; up = up.parent())
      if (up.attribute(decl.c_str())) return true;
    return false;
  };
  auto check = [&](const std::string& qualified) {
    const std::size_t colon = qualified.find(':');
    if (colon != std::string::npos && !bound(qualified.substr(0, colon))) unbound.insert(qualified.substr(0, colon));
  };
  check(n.name());
  for (pugi::xml_attribute a : n.attributes()) check(a.name());
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) UnboundPrefixes(c, unbound);
}

}  // namespace checks

inline std::vector<std::string> CrossPartProblems(Package& pkg) {
  using checks::Local;
  std::set<std::string> problems;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::map<std::string, pugi::xml_document> parts;
  for (const std::string& name : pkg.PartNames()) {
    if (name == "[Content_Types].xml") continue;
    if (pkg.ContentType(name).empty()) problems.insert(name + ": no content type");
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext != "xml" && ext != "rels") continue;
    const std::string& bytes = pkg.Read(name);
    if (!parts[name].load_buffer(bytes.data(), bytes.size())) {
      problems.insert(name + ": not well-formed");
      continue;
    }
    std::set<std::string> unbound;
    checks::UnboundPrefixes(parts[name].document_element(), unbound);
    for (const std::string& prefix : unbound) problems.insert(name + ": prefix " + prefix + " is not declared");
  }
  for (const std::string& name : pkg.PartNames()) {
    if (name.find("_rels/") != std::string::npos || !parts.count(name)) continue;
    std::set<std::string> ids;
    for (const Relationship& r : pkg.Relationships(name)) {
      ids.insert(r.id);
      if (!r.external && !pkg.Has(pkg.ResolveTarget(name, r.target)))
        problems.insert(name + ": relationship " + r.id + " to a missing part");
    }
    checks::Walk(parts[name], [&](pugi::xml_node n) {
      for (pugi::xml_attribute a : n.attributes()) {
        const std::string qualified = a.name();
        const std::size_t colon = qualified.find(':');
        if (colon == std::string::npos) continue;
        // The prefix's namespace, looked up on the element and its ancestors.
        const std::string decl = "xmlns:" + qualified.substr(0, colon);
        std::string uri;
        for (pugi::xml_node up = n; up && uri.empty(); up = up.parent()) uri = up.attribute(decl.c_str()).value();
        if (uri == rel && *a.value() && !ids.count(a.value()))
          problems.insert(name + ": " + Local(n.name()) + " names relationship " + a.value() + " that is not there");
      }
    });
  }

  // What the document's parts define, then what they use.
  std::set<std::string> comments, footnotes, endnotes, lists;
  for (auto& [name, dom] : parts) {
    const std::string root = Local(dom.document_element().name());
    checks::Walk(dom, [&](pugi::xml_node n) {
      const std::string local = Local(n.name());
      const std::string id = n.attribute("w:id").value();
      if (root == "comments" && local == "comment") comments.insert(id);
      if (root == "footnotes" && local == "footnote") footnotes.insert(id);
      if (root == "endnotes" && local == "endnote") endnotes.insert(id);
      if (root == "numbering" && local == "num") lists.insert(n.attribute("w:numId").value());
    });
  }
  std::map<std::string, int> drawings, paragraphIds, noteReferences, vmlShapes;
  std::map<std::string, std::string> bookmarkNames;  // upper-case name to the part that has it
  std::set<std::string> bookmarkIds;
  for (auto& [name, dom] : parts) {
    const std::string root = Local(dom.document_element().name());
    if (root != "document" && root != "hdr" && root != "ftr" && root != "footnotes" && root != "endnotes" &&
        root != "comments")
      continue;
    std::map<std::string, int> open;  // bookmark ids started and not yet ended
    checks::Walk(dom, [&](pugi::xml_node n) {
      const std::string local = Local(n.name());
      const std::string id = n.attribute("w:id").value();
      if (local == "docPr") ++drawings[n.attribute("id").value()];
      if (const char* spid = n.attribute("o:spid").value(); *spid) ++vmlShapes[spid];
      if (const char* p = n.attribute("w14:paraId").value(); *p) ++paragraphIds[p];
      if (local == "bookmarkStart") {
        if (!bookmarkIds.insert(id).second) problems.insert(name + ": bookmark id " + id + " used twice");
        const std::string bookmark = checks::Upper(n.attribute("w:name").value());
        if (bookmarkNames.count(bookmark))
          problems.insert(name + ": bookmark name " + n.attribute("w:name").value() + " used twice");
        bookmarkNames[bookmark] = name;
        ++open[id];
      }
      if (local == "bookmarkEnd") {
        if (open[id] == 0) problems.insert(name + ": bookmark end " + id + " without its start");
        else --open[id];
      }
      if (local == "commentReference" || local == "commentRangeStart" || local == "commentRangeEnd")
        if (!comments.count(id)) problems.insert(name + ": " + local + " to comment " + id + " that is not there");
      if (local == "footnoteReference" || local == "endnoteReference") ++noteReferences[local + " " + id];
      if (local == "footnoteReference" && !footnotes.count(id))
        problems.insert(name + ": footnote " + id + " is not there");
      if (local == "endnoteReference" && !endnotes.count(id))
        problems.insert(name + ": endnote " + id + " is not there");
      if (local == "numId" && Local(n.parent().name()) == std::string("numPr")) {
        const std::string list = n.attribute("w:val").value();
        if (list != "0" && !lists.count(list)) problems.insert(name + ": list " + list + " is not there");
      }
      if (local == "tc" && !checks::EndsWithParagraph(n)) problems.insert(name + ": a cell does not end with a paragraph");
    });
    for (const auto& [id, count] : open)
      if (count > 0) problems.insert(name + ": bookmark start " + id + " without its end");
  }
  for (const auto& [id, count] : drawings)
    if (count > 1) problems.insert("drawing id " + id + " used " + std::to_string(count) + " times");
  for (const auto& [reference, count] : noteReferences)
    if (count > 1) problems.insert(reference + " made " + std::to_string(count) + " times");
  for (const auto& [id, count] : paragraphIds)
    if (count > 1) problems.insert("paragraph id " + id + " used " + std::to_string(count) + " times");
  for (const auto& [id, count] : vmlShapes)
    if (count > 1) problems.insert("VML shape id " + id + " used " + std::to_string(count) + " times");
  checks::CommentSideParts(parts, problems);
  return {problems.begin(), problems.end()};
}

// The cross-part problems and the schema problems (where libxml2 is there) of a package.
inline std::vector<std::string> DocumentProblems(Package& pkg) {
  std::vector<std::string> all = CrossPartProblems(pkg);
  for (std::string& p : SchemaProblems(pkg)) all.push_back("schema: " + p);
  return all;
}

// The problems of the report that its template did not have.
inline std::vector<std::string> NewProblems(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after) {
  std::vector<std::string> out;
  for (const std::string& p : after)
    if (std::find(before.begin(), before.end(), p) == before.end()) out.push_back(p);
  return out;
}

inline std::string Lines(const std::vector<std::string>& lines);

// The problems the document saved as `after` has and none of the documents it was made from
// (`before`: the document, and the files inserted into it) had, one a line.
inline std::string ProblemsAdded(const std::vector<std::string>& before, const std::string& after) {
  std::vector<std::string> had;
  for (const std::string& file : before) {
    Package a = Package::Open(file);
    for (std::string& p : DocumentProblems(a)) had.push_back(std::move(p));
  }
  Package b = Package::Open(after);
  return Lines(NewProblems(had, DocumentProblems(b)));
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace kestrane::word::testing
