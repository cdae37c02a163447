// The ids Word wants unique across a document, handed out fresh for copies: drawing ids
// (wp:docPr, across the body, headers, footers and notes), bookmark ids and names, paragraph ids
// (w14:paraId and w14:textId), drawing anchor ids (wp14:anchorId), VML shape ids (o:spid) and
// content control ids (w:sdtPr/w:id); a copied note reference gets a note of its own, and a copied comment range or
// reference a comment of its own. Content copied within a document or brought from another one
// keeps its markup, with these ids rewritten so that nothing is taken twice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrane::word::model {
class DocModel;
struct Para;
}

namespace kestrane::word::ooxml {

class OoxmlDocument;
struct StoryPart;

// A bookmark's start or end as its anchor markup says; `id` is empty for anything else.
struct BookmarkMark {
  bool start = false;
  std::string id;
};
BookmarkMark BookmarkOf(std::string_view anchorXml);
// The key the marks of a bookmark (start and end) or of a comment (range start, range end and
// reference) share, and how many there are ({"", 0} for other markup), for the model: a deletion
// that takes all of them takes the bookmark or the comment.
std::pair<std::string, int> MarkGroup(const std::string& anchorXml);
// An id as Word writes paragraph, text and durable ids: eight upper-case hex digits.
std::string HexId(std::uint32_t id);

class UniqueIds {
 public:
  explicit UniqueIds(OoxmlDocument& doc);
  ~UniqueIds();

  // Whether markup holds an id that a copy must not keep (a quick test that avoids a copy).
  static bool HasIds(std::string_view xml);

  // The markup of one copied element with fresh drawing, paragraph and anchor ids. A footnote or
  // endnote reference names a copy of its note, made in the notes part under a new id; a comment's
  // range start, end and reference name a copy of the comment (one per map, as for bookmarks). A bookmark's
  // start or end takes the id `bookmarks` maps its old id to (a new one the first time), and a
  // start whose name is taken gets a free name: the name with "_2", "_3", ... (Word's own paste
  // renames the same way), within Word's 40 characters. One map per copy keeps each copy's start
  // and end together.
  std::string Fresh(std::string_view xml, std::map<std::string, std::string>& bookmarks);

  long NextDrawingId();

  // A note or comment made for a reference brought from another document (kind "footnotes",
  // "endnotes" or "comments"): the first reference to it that is renumbered (for a comment, the
  // first of its range and reference, and the others with the same map) takes it as it is rather
  // than a copy of it.
  void AwaitReference(const std::string& kind, const std::string& id);


 private:
  std::string CopyNote(bool footnote, const std::string& id);

  // Looks at what the document holds that was added since the last look: the model's blobs and
  // object runs (which also hold every story's anchors and pictures), and once the parts the model
  // does not hold as stories.
  void Catch();
  void Note(std::string_view xml, bool names);
  std::string FreeName(const std::string& name);
  std::uint32_t NextParagraphId();

  OoxmlDocument& doc_;
  bool partsSeen_ = false;
  std::uint32_t blobsSeen_ = 0, runsSeen_ = 0;
  long drawingMax_ = 0;
  long spidMax_ = 1024;  // Word numbers a document's VML shapes from 1025
  long bookmarkMax_ = -1;
  std::unordered_set<std::string> names_;                 // bookmark names, upper case
  std::unordered_map<std::string, unsigned> nameSuffix_;  // next suffix to try, per name
  std::unordered_set<std::uint32_t> paragraphIds_;
  std::unordered_set<std::string> awaited_;  // "footnotes 7": notes and comments no reference names yet
  std::uint32_t nextParagraphId_ = 0x10000000;
};

// A hyperlink's start, a simple field or a field code's run as a copy holds it, pointing to the
// new name of a bookmark the copy renamed (the map Fresh filled for the copy): an internal link's
// w:anchor, and the bookmark a REF, PAGEREF or NOTEREF field takes or HYPERLINK's \l switch names.
std::string FollowRenamedBookmarks(std::string_view xml, const std::map<std::string, std::string>& bookmarks);
// Whether Fresh renamed any bookmark with this map.
bool RenamesBookmarks(const std::map<std::string, std::string>& bookmarks);

// Gives copied units fresh ids (UniqueIds::Fresh), copies their floating shapes (all but those in
// `made`, already copies) with text box stories of their own adopted by part, and leaves out a
// bookmark's start or end whose other end did not come along.
void RenumberUnits(OoxmlDocument& doc, StoryPart* part, std::vector<model::Para>& units,
                   const std::unordered_set<std::uint32_t>& made = {});
// A copy of a shape of doc's model with fresh ids and its own text box stories, adopted by part.
std::uint32_t CopyShape(OoxmlDocument& doc, StoryPart* part, std::uint32_t shape);

}  // namespace kestrane::word::ooxml
