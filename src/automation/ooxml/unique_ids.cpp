// Fresh ids for copies (see unique_ids.h). The markup is scanned and rewritten as text: the ids
// sit in a handful of attributes, and a copy of ten thousand records must not parse each piece
// of markup it renumbers.
#include "automation/ooxml/unique_ids.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "automation/model/doc_model.h"
#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"
#include "util/ascii.h"

namespace kestrane::word::ooxml {

namespace {

constexpr std::size_t kMaxBookmarkName = 40;
// Word keeps paragraph and anchor ids below this.
constexpr std::uint32_t kParagraphIdLimit = 0x80000000u;
// A VML shape's id in the drawing ("_x0000_s1026"), which Word wants unique across the document.
constexpr std::string_view kSpid = " o:spid=\"";
constexpr std::string_view kSpidPrefix = "_x0000_s";

// The key under which a copy's map holds a bookmark's new name, by its old one in upper case.
constexpr std::string_view kRenamed = "name ";

bool EndsName(char c) { return c == ' ' || c == '/' || c == '>' || c == '\t' || c == '\n' || c == '\r'; }

// The element starting at `at` ("<name ...>"), as [at, end of its start tag).
std::size_t TagEnd(std::string_view xml, std::size_t at) {
  std::size_t end = xml.find('>', at);
  return end == std::string_view::npos ? xml.size() : end;
}

// The value of attribute `attr` (e.g. " w:id=\"") inside [from, to): its start, or npos.
std::size_t ValueAt(std::string_view xml, std::size_t from, std::size_t to, std::string_view attr) {
  std::size_t at = xml.substr(0, to).find(attr, from);
  return at == std::string_view::npos ? at : at + attr.size();
}

std::string_view ValueFrom(std::string_view xml, std::size_t value) {
  std::size_t q = xml.find('"', value);
  return xml.substr(value, (q == std::string_view::npos ? xml.size() : q) - value);
}

// Calls fn(element start, tag end) for each element of that qualified name.
void ForEachElement(std::string_view xml, std::string_view name,
                    const std::function<void(std::size_t, std::size_t)>& fn) {
  const std::string open = "<" + std::string(name);
  for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    if (at + open.size() >= xml.size() || !EndsName(xml[at + open.size()])) continue;
    fn(at, TagEnd(xml, at));
  }
}

long AsLong(std::string_view s) {
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return v;
    if (v > 100000000000L) return v;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The number a VML shape id ends with ("_x0000_s1026": 1026).
long SpidNumber(std::string_view spid) {
  const std::size_t s = spid.rfind('s');
  return s == std::string_view::npos ? 0 : AsLong(spid.substr(s + 1));
}

std::uint32_t AsHex(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s.substr(0, 8)) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}


// xml with the attribute values starting at `values` (in order) replaced by what fresh() makes.
std::string ReplaceValues(std::string_view xml, const std::vector<std::size_t>& values,
                          const std::function<std::string()>& fresh) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t v : values) {
    out.append(xml, from, v - from);
    out += fresh();
    from = v + ValueFrom(xml, v).size();
  }
  out.append(xml, from, std::string_view::npos);
  return out;
}

// Fresh values for attribute `attr` (e.g. " w14:paraId=\"") wherever it stands.
std::string Rewrite(std::string_view xml, std::string_view attr, const std::function<std::string()>& fresh) {
  std::vector<std::size_t> values;
  for (std::size_t at = xml.find(attr); at != std::string_view::npos; at = xml.find(attr, at + 1))
    values.push_back(at + attr.size());
  return ReplaceValues(xml, values, fresh);
}

// Fresh values for attribute `attr` of each `element`.
std::string RewriteIn(std::string_view xml, std::string_view element, std::string_view attr,
                      const std::function<std::string()>& fresh) {
  std::vector<std::size_t> values;
  ForEachElement(xml, element, [&](std::size_t at, std::size_t end) {
    std::size_t v = ValueAt(xml, at, end, attr);
    if (v != std::string_view::npos) values.push_back(v);
  });
  return ReplaceValues(xml, values, fresh);
}

}  // namespace

BookmarkMark BookmarkOf(std::string_view xml) {
  BookmarkMark m;
  constexpr std::string_view start = "<w:bookmarkStart", end = "<w:bookmarkEnd";
  if (xml.substr(0, start.size()) == start) {
    m.start = true;
  } else if (xml.substr(0, end.size()) != end) {
    return m;
  }
  std::size_t v = ValueAt(xml, 0, TagEnd(xml, 0), " w:id=\"");
  if (v != std::string_view::npos) m.id = std::string(ValueFrom(xml, v));
  return m;
}

std::string HexId(std::uint32_t id) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", id);
  return hex;
}

std::pair<std::string, int> MarkGroup(const std::string& anchorXml) {
  BookmarkMark mark = BookmarkOf(anchorXml);
  if (!mark.id.empty()) return {"bookmark " + mark.id, 2};
  const std::string comment = CommentIdOf(anchorXml);
  if (comment.empty()) return {};
  return {"comment " + comment, 3};
}

UniqueIds::UniqueIds(OoxmlDocument& doc) : doc_(doc) {}
UniqueIds::~UniqueIds() = default;

std::string UniqueIds::CopyNote(bool footnote, const std::string& id) {
  const std::string copy = doc_.CopyNote(footnote ? "footnotes" : "endnotes", id);
  return copy.empty() ? id : copy;
}

bool UniqueIds::HasIds(std::string_view xml) {
  return xml.find("docPr") != std::string_view::npos || xml.find("noteReference") != std::string_view::npos ||
         (xml.substr(0, 6) == "<w:sdt" && xml.find("<w:id ") != std::string_view::npos) || xml.find("<w:bookmark") != std::string_view::npos ||
         xml.find("14:paraId") != std::string_view::npos || xml.find("14:textId") != std::string_view::npos ||
         xml.find("14:anchorId") != std::string_view::npos || xml.find("<w:comment") != std::string_view::npos ||
         xml.find(kSpid) != std::string_view::npos;
}

void UniqueIds::Note(std::string_view xml, bool names) {
  if (!HasIds(xml)) return;
  ForEachElement(xml, "wp:docPr", [&](std::size_t at, std::size_t end) {
    std::size_t v = ValueAt(xml, at, end, " id=\"");
    if (v != std::string_view::npos) drawingMax_ = std::max(drawingMax_, AsLong(ValueFrom(xml, v)));
  });
  for (std::string_view element : {"w:bookmarkStart", "w:bookmarkEnd"}) {
    ForEachElement(xml, element, [&](std::size_t at, std::size_t end) {
      std::size_t v = ValueAt(xml, at, end, " w:id=\"");
      if (v != std::string_view::npos) bookmarkMax_ = std::max(bookmarkMax_, AsLong(ValueFrom(xml, v)));
      std::size_t n = ValueAt(xml, at, end, " w:name=\"");
      if (names && n != std::string_view::npos) names_.insert(AsciiUpper(ValueFrom(xml, n)));
    });
  }
  if (xml.substr(0, 6) == "<w:sdt")
    ForEachElement(xml, "w:id", [&](std::size_t at, std::size_t end) {
      std::size_t v = ValueAt(xml, at, end, " w:val=\"");
      if (v != std::string_view::npos) paragraphIds_.insert(static_cast<std::uint32_t>(AsLong(ValueFrom(xml, v))));
    });
  for (std::size_t at = xml.find(kSpid); at != std::string_view::npos; at = xml.find(kSpid, at + 1))
    spidMax_ = std::max(spidMax_, SpidNumber(ValueFrom(xml, at + kSpid.size())));
  for (std::string_view attr : {" w14:paraId=\"", " wp14:anchorId=\""})
    for (std::size_t at = xml.find(attr); at != std::string_view::npos; at = xml.find(attr, at + 1))
      paragraphIds_.insert(AsHex(ValueFrom(xml, at + attr.size())));
}

void UniqueIds::Catch() {
  model::DocModel& m = doc_.Model();
  if (!partsSeen_) {
    partsSeen_ = true;
    // The parts whose text is not a story of the model (glossary, settings and the like).
    Package& pkg = doc_.GetPackage();
    for (const std::string& name : pkg.PartNames()) {
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
      bool story = false;
      for (const auto& part : doc_.Parts()) story = story || part->name == name;
      if (story || name.find("word/") != 0) continue;
      Note(pkg.Read(name), true);
    }
    // Bookmark names are taken from what the stories hold now: a name whose bookmark was deleted
    // (a repeated block's, say) is free again for the first copy. Ids are taken from every blob
    // and object ever made, which holds at least all those in use.
    for (const auto& part : doc_.Parts())
      for (const model::Story* s : part->stories)
        for (std::size_t i = 0; i < s->Count(); ++i)
          for (const model::Anchor& a : s->At(i).anchors)
            if (a.kind == model::AnchorKind::Opaque) Note(m.Blob(a.blob), true);
    for (; blobsSeen_ < m.BlobCount(); ++blobsSeen_) Note(m.Blob(blobsSeen_), false);
  }
  for (; blobsSeen_ < m.BlobCount(); ++blobsSeen_) Note(m.Blob(blobsSeen_), true);
  for (; runsSeen_ < m.RunCount(); ++runsSeen_) Note(m.Run(runsSeen_).object, true);
}

void UniqueIds::AwaitReference(const std::string& kind, const std::string& id) {
  awaited_.insert(kind + " " + id);
}

long UniqueIds::NextDrawingId() {
  Catch();
  return ++drawingMax_;
}

std::uint32_t UniqueIds::NextParagraphId() {
  while (paragraphIds_.count(nextParagraphId_) != 0 || nextParagraphId_ == 0) {
    if (++nextParagraphId_ >= kParagraphIdLimit) nextParagraphId_ = 1;
  }
  paragraphIds_.insert(nextParagraphId_);
  return nextParagraphId_;
}

std::string UniqueIds::FreeName(const std::string& name) {
  if (names_.insert(AsciiUpper(name)).second) return name;
  unsigned& n = nameSuffix_[AsciiUpper(name)];
  if (n < 2) n = 2;
  for (;; ++n) {
    std::string suffix = "_" + std::to_string(n);
    std::string candidate = name.substr(0, std::min(name.size(), kMaxBookmarkName - suffix.size())) + suffix;
    if (names_.insert(AsciiUpper(candidate)).second) return candidate;
  }
}

std::string UniqueIds::Fresh(std::string_view xml, std::map<std::string, std::string>& bookmarks) {
  if (!HasIds(xml)) return std::string(xml);
  Catch();
  std::string out(xml);
  if (out.find("docPr") != std::string::npos)
    out = RewriteIn(out, "wp:docPr", " id=\"", [&] { return std::to_string(++drawingMax_); });
  for (bool footnote : {true, false}) {
    const std::string_view reference = footnote ? "<w:footnoteReference" : "<w:endnoteReference";
    const std::size_t at = out.find(reference);
    if (at == std::string::npos) continue;
    const std::size_t v = ValueAt(out, at, TagEnd(out, at), " w:id=\"");
    if (v == std::string::npos) continue;
    const std::string old(ValueFrom(out, v));
    if (awaited_.erase((footnote ? "footnotes " : "endnotes ") + old)) continue;
    out.replace(v, old.size(), CopyNote(footnote, old));
  }
  // A comment's range and reference name a copy of the comment, one per copy: the map holds the
  // old id under "comment " so that the copy's start, end and reference name the same copy.
  for (std::string_view element : {"<w:commentRangeStart", "<w:commentRangeEnd", "<w:commentReference"}) {
    const std::size_t at = out.find(element);
    if (at == std::string::npos || !EndsName(out[at + element.size()])) continue;
    const std::size_t v = ValueAt(out, at, TagEnd(out, at), " w:id=\"");
    if (v == std::string::npos) continue;
    const std::string old(ValueFrom(out, v));
    auto it = bookmarks.find("comment " + old);
    if (it == bookmarks.end() && awaited_.erase("comments " + old)) it = bookmarks.emplace("comment " + old, old).first;
    if (it == bookmarks.end()) {
      std::string copy = doc_.CopyNote("comments", old);
      if (!copy.empty()) {
        // The comments of one copy share a group: a reply copied with its comment answers the copy.
        auto group = bookmarks.find("comment group");
        if (group == bookmarks.end())
          group = bookmarks.emplace("comment group", std::to_string(doc_.NewCommentGroup())).first;
        doc_.CommentCopied(old, copy, static_cast<unsigned>(std::stoul(group->second)));
      }
      it = bookmarks.emplace("comment " + old, copy.empty() ? old : copy).first;
    }
    out.replace(v, old.size(), it->second);
  }
  BookmarkMark mark = BookmarkOf(out);
  if (!mark.id.empty()) {
    auto it = bookmarks.find(mark.id);
    if (it == bookmarks.end()) it = bookmarks.emplace(mark.id, std::to_string(++bookmarkMax_)).first;
    const std::string& id = it->second;
    const std::size_t end = TagEnd(out, 0);
    std::size_t n = ValueAt(out, 0, end, " w:name=\"");
    if (n != std::string::npos) {
      const std::string name(ValueFrom(out, n));
      const std::string fresh = FreeName(name);
      // What refers to the bookmark inside this copy follows it (FollowRenamedBookmarks).
      if (fresh != name) bookmarks[std::string(kRenamed) + AsciiUpper(name)] = fresh;
      out.replace(n, name.size(), fresh);
    }
    std::size_t v = ValueAt(out, 0, TagEnd(out, 0), " w:id=\"");
    out.replace(v, ValueFrom(out, v).size(), id);
  }
  // A content control's id (its w:sdtPr/w:id), a decimal number Word wants unique as well.
  if (out.compare(0, 6, "<w:sdt") == 0)
    out = RewriteIn(out, "w:id", " w:val=\"", [&] { return std::to_string(NextParagraphId()); });
  if (out.find(kSpid) != std::string::npos)
    out = Rewrite(out, kSpid, [&] { return std::string(kSpidPrefix) + std::to_string(++spidMax_); });
  for (std::string_view attr : {" w14:paraId=\"", " w14:textId=\"", " wp14:anchorId=\""}) {
    if (out.find(attr) == std::string::npos) continue;
    out = Rewrite(out, attr, [&] { return HexId(NextParagraphId()); });
  }
  return out;
}

}  // namespace kestrane::word::ooxml

namespace kestrane::word::ooxml {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A field instruction (" REF top \h ", " PAGEREF top ", " HYPERLINK \l "top" "): the bookmark
// it names, as [start, end) of `text`, or start == npos. The names a field takes a bookmark by
// are the first argument of REF, PAGEREF and NOTEREF and the argument of HYPERLINK's \l switch.
std::pair<std::size_t, std::size_t> FieldBookmark(std::string_view text) {
  constexpr std::pair<std::size_t, std::size_t> none{std::string_view::npos, 0};
  auto word = [&](std::size_t from, std::size_t& end) {
    while (from < text.size() && IsSpace(text[from])) ++from;
    end = from;
    if (from < text.size() && text[from] == '"') {
      end = text.find('"', from + 1);
      if (end == std::string_view::npos) return std::string_view::npos;
      ++from;
      return from;
    }
    while (end < text.size() && !IsSpace(text[end])) ++end;
    return from;
  };
  std::size_t end = 0;
  std::size_t at = word(0, end);
  if (at == std::string_view::npos || at >= text.size()) return none;
  const std::string name = AsciiUpper(text.substr(at, end - at));
  if (name == "REF" || name == "PAGEREF" || name == "NOTEREF") {
    at = word(end, end);
    if (at == std::string_view::npos || at >= end || text[at] == '\\') return none;
    return {at, end};
  }
  if (name != "HYPERLINK") return none;
  while (at < text.size()) {
    at = word(end, end);
    if (at == std::string_view::npos || at >= text.size()) return none;
    if (AsciiUpper(text.substr(at, end - at)) == "\\L") {
      at = word(end, end);
      if (at == std::string_view::npos || at >= end) return none;
      return {at, end};
    }
    if (end < text.size() && text[end] == '"') ++end;
  }
  return none;
}

}  // namespace

std::string FollowRenamedBookmarks(std::string_view xml, const std::map<std::string, std::string>& bookmarks) {
  auto renamed = [&](std::string_view name) -> const std::string* {
    auto it = bookmarks.find(std::string(kRenamed) + AsciiUpper(name));
    return it == bookmarks.end() ? nullptr : &it->second;
  };
  std::string out(xml);
  // An internal hyperlink names its target in w:anchor.
  if (out.compare(0, 12, "<w:hyperlink") == 0) {
    const std::size_t v = ValueAt(out, 0, TagEnd(out, 0), " w:anchor=\"");
    if (v != std::string::npos)
      if (const std::string* to = renamed(ValueFrom(out, v))) out.replace(v, ValueFrom(out, v).size(), *to);
    return out;
  }
  // A simple field's instruction is an attribute, a complex field's the text of its instrText.
  std::size_t from = std::string::npos, to = 0;
  if (out.compare(0, 12, "<w:fldSimple") == 0) {
    from = ValueAt(out, 0, TagEnd(out, 0), " w:instr=\"");
    if (from != std::string::npos) to = from + ValueFrom(out, from).size();
  } else if (const std::size_t at = out.find("<w:instrText"); at != std::string::npos) {
    from = TagEnd(out, at) + 1;
    to = out.find("</w:instrText>", from);
    if (out[from - 2] == '/' || to == std::string::npos) from = std::string::npos;
  }
  if (from == std::string::npos) return out;
  // Read with its quotes as quotes (an attribute writes them as &quot;), written back as it was.
  std::string instr = out.substr(from, to - from);
  const bool quoted = instr.find("&quot;") != std::string::npos;
  for (std::size_t q = instr.find("&quot;"); q != std::string::npos; q = instr.find("&quot;", q + 1))
    instr.replace(q, 6, "\"");
  const auto [at, end] = FieldBookmark(instr);
  if (at == std::string_view::npos) return out;
  const std::string* name = renamed(std::string_view(instr).substr(at, end - at));
  if (name == nullptr) return out;
  instr.replace(at, end - at, *name);
  if (quoted)
    for (std::size_t q = instr.find('"'); q != std::string::npos; q = instr.find('"', q + 6)) instr.replace(q, 1, "&quot;");
  out.replace(from, to - from, instr);
  return out;
}

bool RenamesBookmarks(const std::map<std::string, std::string>& bookmarks) {
  auto it = bookmarks.lower_bound(std::string(kRenamed));
  return it != bookmarks.end() && it->first.compare(0, kRenamed.size(), kRenamed) == 0;
}

}  // namespace kestrane::word::ooxml
