// A WordprocessingML document held by the engine: its package, its model, and for each part that
// holds stories (the main document, headers, footers, footnotes, endnotes, comments) the part's
// XML as read. Loading turns the body, header and footer contents, each note and comment and every
// text box into model stories; saving writes back only the parts whose stories changed, each
// rebuilt around what the model does not interpret.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/formats/flat.h"
#include "automation/model/doc_model.h"
#include "automation/package/package.h"

namespace kestrane::word::ooxml {

// The model's names that the reading, writing and copying of stories speak in.
using model::Anchor;
using model::AnchorKind;
using model::BlockEvent;
using model::Mark;
using model::Para;
using model::Story;

struct PartXml;  // the part's XML as read (automation/ooxml/xml.h)
class UniqueIds;
class RichParts;
class MediaIndex;

// One child of a footnotes, endnotes or comments part, in part order: a note (or comment), whose
// content is a story printed between its start and end tags, or markup kept as it was (separator
// notes, the whitespace between elements).
struct NotePiece {
  std::string xml;                // kept markup; for a note, its start tag
  std::string close;              // a note's end tag
  model::Story* story = nullptr;  // a note's content
  std::string id;                 // a note's w:id
};

struct StoryPart {
  StoryPart();
  ~StoryPart();
  std::string name;          // part name
  std::string kind;          // "document", "header", "footer", "footnotes", "endnotes", "comments"
  std::unique_ptr<PartXml> xml;  // while loading; let go once the stories are read
  std::string head, foot;        // once loaded: the part's text before and after its stories
  std::string tail;          // the body's final section properties, kept as read
  model::Story* story = nullptr;       // none for a notes part: its notes are its stories
  std::vector<model::Story*> stories;  // the part's story and every text box story inside it
  std::vector<NotePiece> notes;        // a notes part's children (only ever added to)

  // A notes part's note (or comment) of that id, or null; its highest id, its number of notes
  // (those with content: separators are markup).
  // Kept up with the notes as they are added, so that a copy per record costs no walk of them all.
  const NotePiece* Note(const std::string& id) const;
  long MaxNoteId() const;
  std::size_t NoteCount() const;
  model::Story* NoteStoryAt(std::size_t i) const;  // the i-th note (0-based) in part order

 private:
  void IndexNotes() const;
  mutable std::unordered_map<std::string, std::size_t> noteAt_;
  mutable std::vector<std::size_t> storyAt_;  // the notes with content, in part order
  mutable std::size_t notesIndexed_ = 0;
  mutable long maxNoteId_ = 0;
};

// A comment's entries in the parts Word keeps beside the comments part (w15:commentEx,
// w16cid:commentId, w16cex:commentExtensible), as the document it comes from has them: the markup
// of each entry ("" where there is none) and the paragraph id that names the comment there. For a
// document that lacks one of those parts, `parts` tells how to make it.
struct CommentEntries {
  struct SidePart {
    std::string root;          // the root element's start tag, with its declarations ("" when none)
    std::string relationship;  // the main part's relationship type to it
    std::string contentType;
    std::string file;          // its name, without the folder
  };
  static constexpr int kExtended = 0, kIds = 1, kExtensible = 2;
  std::string paragraph;
  std::string entry[3];
  std::shared_ptr<const std::array<SidePart, 3>> parts;
};

// A paragraph's shell (its element with its properties) that ends a section with `sectPr` (its
// markup), or that ends none when sectPr is empty; and the section properties a shell holds ("" when
// it ends no section).
std::string WithSectionBreak(const std::string& shell, const std::string& sectPr);
std::string SectionBreakOf(const std::string& shell);

// Header or footer kinds of a section, as sectPr names them.
struct SectionStories {
  model::Story* header[3] = {nullptr, nullptr, nullptr};  // default, first, even
  model::Story* footer[3] = {nullptr, nullptr, nullptr};
  bool titlePage = false;
  std::size_t lastUnit = 0;  // the main-story unit whose mark ends the section
  // The page's geometry in twips, Word's defaults where the section gives none (A4, an inch of
  // margin at each side).
  long pageWidth = 11906;
  long leftMargin = 1440;
  long rightMargin = 1440;
  long gutter = 0;
  int columns = 1;
  long columnSpace = 720;
};

class OoxmlDocument {
 public:
  // A .docx/.docm/.dotx/.dotm package; throws kestrane::Exception for anything broken.
  static std::unique_ptr<OoxmlDocument> Load(Package package);
  // A blank document: A4, default styles with headings and "Table Grid".
  static std::unique_ptr<OoxmlDocument> Blank();
  // A document made of a flat text (plain text or RTF reader output).
  static std::unique_ptr<OoxmlDocument> FromFlat(const FlatDocument& flat);

  ~OoxmlDocument();

  // An independent copy of the document as it stands: package, model and parts (not the undo
  // history). A document made from a template already loaded starts from this.
  std::unique_ptr<OoxmlDocument> Copy() const;

  model::DocModel& Model() { return model_; }
  model::Story* Main() const { return main_; }
  // The main story's part ("word/document.xml"), which holds the document's relationships to its
  // styles, lists, notes and comments.
  const std::string& MainPartName() const { return mainPart_; }
  Package& GetPackage() { return package_; }
  const std::vector<std::unique_ptr<StoryPart>>& Parts() const { return parts_; }
  // The part holding a story (a text box's part is its shape's part).
  StoryPart* PartOf(const model::Story* story) const;
  // A text box story made after loading (a copy of a shape) joins the part its shape is in.
  void AdoptStory(model::Story* story, StoryPart* part);
  // Fresh drawing, bookmark and paragraph ids for copies (automation/ooxml/unique_ids.h).
  UniqueIds& Ids();
  // Lists, styles, links and shells of formatted content (automation/ooxml/rich_parts.h).
  RichParts& Rich();
  // The package's media by content and its parts' relationships by target
  // (automation/ooxml/media_index.h): what stores pictures and names them goes through it.
  MediaIndex& Media();
  // Writes what formatted content added to the numbering part; before anything reads that part.
  void WriteRichParts() const;

  // The sections of the main story in order, with the stories their headers and footers use
  // (inherited from earlier sections where a section names none). The list is the document's own
  // until its next edit: a caller that edits while it walks them takes a copy.
  const std::vector<SectionStories>& Sections();
  bool EvenAndOddHeaders();
  // A new header or footer part (kind "header" or "footer") of the main part, its root that of
  // `like` (a part of this document or another one), holding `story`: what a section break brought
  // from another document names, under the relationship id returned.
  std::string AddHeaderFooterPart(const StoryPart& like, model::Story* story);
  // The body's final section properties ("" when it has none), and new ones for it.
  std::string FinalSection() const;
  void SetFinalSection(const std::string& sectPr);

  // Writes the changed parts into the package and saves it (atomically) or returns its bytes.
  void Save(const std::string& path);
  std::string SaveToBytes();
  // The document as loading what Save writes would give it (a template made a document), read
  // from the package in memory.
  std::unique_ptr<OoxmlDocument> SavedCopy();
  // A template becomes a document: the main part's content type loses "template".
  void MakeDocument();
  // New tables use the "Table Grid" style: adds it to the styles part when it is not there.
  void EnsureTableGridStyle();
  // Styles of another document that this one lacks (by style id) are added to it; a style both
  // have keeps this document's definition. carry, when given, rewrites each added style (the list
  // numbers it names).
  void MergeStylesFrom(OoxmlDocument& other,
                       const std::function<std::string(const std::string&)>& carry = nullptr);

  // The footnotes, endnotes or comments part ("footnotes", "endnotes", "comments"), or null when
  // the document has none. Each note or comment is a story of the part (separator notes are kept
  // as markup).
  StoryPart* NotesPart(const std::string& kind) const;
  // That part, made when the document has none (footnotes and endnotes with Word's separator
  // notes), its root declaring the namespaces of `like` (the part of another document whose notes
  // come in) where there is one.
  StoryPart* EnsureNotesPart(const std::string& kind, const StoryPart* like = nullptr);
  // A copy of note `id` of that part (its content with fresh ids), added to the part under a new
  // id, which is returned; "" when there is no such note.
  std::string CopyNote(const std::string& kind, const std::string& id);
  // Adds a note (or comment) with `story` as its content to that part, its markup that of `like`
  // (a note of this document or another one) under a new id, which is returned; "" when the
  // document has no such part.
  std::string AddNote(const std::string& kind, const NotePiece& like, model::Story* story);

  // A comment copied for copied content (`from` to `to`, by id), with the others of the same copy
  // (`group`, from NewCommentGroup): its entries in the parts beside the comments part are written
  // when the document is saved (automation/ooxml/comment_parts.cpp).
  void CommentCopied(const std::string& from, const std::string& to, unsigned group);
  // A comment brought from another document as comment `to` of this one, with its entries there
  // (CommentSource): its entries here are written when the document is saved, the parts beside
  // the comments part made when this document has none and the other one had them.
  void CommentImported(CommentEntries from, const std::string& to, unsigned group);
  unsigned NewCommentGroup();
  // Writes the entries of comments copied so far into the parts beside the comments part (a save
  // does it too): before another document reads them.
  void WriteCommentParts();

  // The main-story shapes (top level, in order) and the story a text box holds.
  // Kept until the main story next changes: the steps of a report ask for them again and again.
  const std::vector<std::uint32_t>& MainShapes() const;

 private:
  OoxmlDocument();
  explicit OoxmlDocument(Package package);  // for Copy
  void Flush();
  void ReadNotes();  // the footnotes, endnotes and comments parts, while loading

  struct CommentCopy {
    std::string from, to;
    unsigned group = 0;
    std::shared_ptr<const CommentEntries> imported;  // a comment of another document, else null
  };

  Package package_;
  model::DocModel model_;
  model::Story* main_ = nullptr;
  mutable std::vector<std::uint32_t> mainShapes_;
  mutable std::uint64_t mainShapesStamp_ = ~std::uint64_t{0};
  mutable std::size_t mainShapesUnits_ = 0;
  // The sections as last read, and the model's edit count then: a document of many sections is
  // asked for them once per section by whoever walks its headers.
  std::vector<SectionStories> sections_;
  std::uint64_t sectionsAt_ = ~std::uint64_t{0};
  std::string mainPart_;
  std::vector<std::unique_ptr<StoryPart>> parts_;
  std::map<const model::Story*, StoryPart*> partOf_;
  std::unique_ptr<UniqueIds> ids_;
  std::unique_ptr<RichParts> rich_;
  std::unique_ptr<MediaIndex> media_;  // made when first asked, from the package as it is then
  std::size_t textBoxes_ = 0;  // named "Text box N" in listings
  std::vector<CommentCopy> commentCopies_;  // not yet in the parts beside the comments part
  unsigned commentGroups_ = 0;
  // The styles part last merged from another document and this one's after it: merging the same
  // styles again into styles unchanged since adds nothing (a repeated block merges per record).
  std::string stylesMergedFrom_, stylesMergedInto_;
  friend class Reader;
};

// The entries of a document's comments in the parts beside its comments part, for comments carried
// into another document; the parts are read once, when the first comment asks.
class CommentSource {
 public:
  explicit CommentSource(OoxmlDocument& doc);
  ~CommentSource();
  CommentSource(const CommentSource&) = delete;
  CommentSource& operator=(const CommentSource&) = delete;
  CommentEntries Entries(const std::string& commentId);

 private:
  struct Parts;
  OoxmlDocument& doc_;
  std::unique_ptr<Parts> parts_;
};

// Gives content taken from another document's main story a meaning in this one: Carry rewrites a
// blob of that content (run or paragraph properties, a picture, a hyperlink's start) so that its
// relationship ids and list numbers name what was copied into the target for it. Finish writes the
// target's numbering part once everything is carried.
class Importer {
 public:
  Importer(OoxmlDocument& target, OoxmlDocument& source);
  // For content of another part than the main story's (a note's, a header's, or a part copied
  // along: a chart, an embedded object): its references are sourcePart's, carried into targetPart.
  // Its lists are the main parts' in either document.
  Importer(OoxmlDocument& target, OoxmlDocument& source, std::string targetPart, std::string sourcePart,
           int depth = 0);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  std::string Carry(const std::string& xml);
  void Finish();
  // How a section break's header and footer references are carried: `fn` gives the target's
  // relationship id for the source's ("" to leave that reference out). Without it they are left
  // out, and the section shows the headers of the section before it.
  void CarryHeadersWith(std::function<std::string(const std::string&)> fn) { headers_ = std::move(fn); }

 private:
  static std::string NumberingPartOf(OoxmlDocument& d, const std::string& part);
  std::string RelationshipId(const std::string& id);
  std::string CarriedHeaderReferences(const std::string& xml);
  std::string ListId(const std::string& id);
  bool LoadNumbering();

  OoxmlDocument& target_;
  OoxmlDocument& source_;
  std::string targetPart_, sourcePart_;
  std::unordered_map<std::string, Relationship> sourceRels_;  // by id, read when first needed
  bool sourceRelsRead_ = false;
  std::map<std::string, std::string> rels_, lists_, abstracts_;
  struct Numbering;  // the numbering parts of both documents, parsed once needed
  std::unique_ptr<Numbering> numbering_;
  std::string targetNumberingPart_;
  bool numberingLoaded_ = false, numberingOk_ = false, numberingChanged_ = false, newNumberingPart_ = false;
  long nextAbstract_ = 1, nextNum_ = 1;
  int depth_ = 0;
  std::function<std::string(const std::string&)> headers_;
};

}  // namespace kestrane::word::ooxml
