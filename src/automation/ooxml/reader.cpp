// Reading WordprocessingML into the model. Paragraphs become units; runs become characters with an
// interned run shell (the run element with its attributes and properties); tables become cell and
// row marks; everything else stays as it was, as anchors between characters (bookmarks, fields,
// drawings, comments), as inline containers (hyperlinks, content controls, smart tags) or as block
// events (content controls around paragraphs, rows or cells). Text box contents become stories of
// their own; a text box held both as DrawingML and as its VML fallback maps both to one story.
// Each footnote, endnote and comment is a story too, between its element's start and end tags.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "automation/model/utf.h"
#include "automation/ooxml/media_index.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/rich_parts.h"
#include "automation/ooxml/unique_ids.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {

namespace {

// Compares without the prefix, so an element matches whatever prefix the part binds. Lookups such
// as child("w:rPr") do need the usual w prefix.
bool Is(pugi::xml_node n, const char* local) { return std::strcmp(LocalName(n.name()), local) == 0; }

// Looks at every depth below n, but not at n itself, and stops at the first match.
bool HasDescendant(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Is(c, local) || HasDescendant(c, local)) return true;
  }
  return false;
}

// A document for building a shell and printing it at once. Kept from one shell to the next, it
// reuses its memory page: a fresh document per run or paragraph costs a page allocation each.
pugi::xml_document& Scratch() {
  // Each call empties the one document of the thread, so a shell has to be printed before anything
  // else asks for Scratch; nodes from an earlier call are gone by then.
  static thread_local pugi::xml_document scratch;
  scratch.remove_children();
  return scratch;
}

// The element without its content children: what opens a container.
std::string Shell(pugi::xml_node n, bool keepProps) {
  pugi::xml_document& tmp = Scratch();
  pugi::xml_node copy = tmp.append_child(n.name());
  for (pugi::xml_attribute a : n.attributes()) copy.append_attribute(a.name()) = a.value();
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    const char* ln = LocalName(c.name());
    size_t len = std::strlen(ln);
    // Property children are known by their ending: sdtPr, customXmlPr and rPr qualify, while a
    // bare "Pr" does not.
    bool isProps = len > 2 && std::strcmp(ln + len - 2, "Pr") == 0;
    if (keepProps && isProps) copy.append_copy(c);
    // An empty sdtContent keeps the place where the content goes, since the content itself is read
    // into units or characters.
    if (Is(c, "sdtContent")) copy.append_child(c.name());
  }
  return NodeXml(copy);
}

// An element without attributes or properties prints the same every time, and most runs (and
// many paragraphs) are such.
std::string BareShell(pugi::xml_node n) {
  static thread_local std::vector<std::pair<std::string, std::string>> known;  // name, text
  for (const auto& [name, xml] : known)
    if (name == n.name()) return xml;
  // Once eight names are held, a further one is printed anew at each call, with the same result.
  std::string xml = NodeXml(Scratch().append_child(n.name()));
  if (known.size() < 8) known.emplace_back(n.name(), xml);  // a few prefixes at most
  return xml;
}

// Keeps the run's attributes and rPr and nothing of its content, so runs formatted alike print the
// same text and InternRun can give them one entry. A bold run of "abc" and a bold run of "xyz"
// share a shell.
std::string RunShell(pugi::xml_node r) {
  pugi::xml_node pr = r.child("w:rPr");
  if (!pr && !r.first_attribute()) return BareShell(r);
  pugi::xml_document& tmp = Scratch();
  pugi::xml_node copy = tmp.append_child(r.name());
  for (pugi::xml_attribute a : r.attributes()) copy.append_attribute(a.name()) = a.value();
  if (pr) copy.append_copy(pr);
  return NodeXml(copy);
}

// A run holding one child: what a zero-width anchor keeps of a run.
std::string RunWith(const std::string& shell, pugi::xml_node child) {
  pugi::xml_document tmp;
  // By default pugixml drops text nodes made only of whitespace; the extra flag keeps them when
  // the shell is parsed again.
  tmp.load_buffer(shell.data(), shell.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  tmp.first_child().append_copy(child);
  return NodeXml(tmp.first_child());
}

// These elements hold runs, and ReadInline walks into them so that their text belongs to the
// paragraph. Deleted text is no exception, but its runs hold delText, which ReadRun keeps as an
// opaque anchor, so it takes up no character positions.
bool IsInlineWrapper(const char* ln) {
  static const char* kNames[] = {"hyperlink", "sdt",     "smartTag", "customXml", "fldSimple",
                                 "ins",       "del",     "moveFrom", "moveTo",    "dir",
                                 "bdo"};
  for (const char* n : kNames)
    if (std::strcmp(ln, n) == 0) return true;
  return false;
}

// An sdt keeps its runs or blocks one element further down. Without an sdtContent the result is a
// null node, which has no children to walk.
pugi::xml_node ContentOf(pugi::xml_node wrapper) {
  if (Is(wrapper, "sdt")) return wrapper.child("w:sdtContent");
  return wrapper;
}

}  // namespace

// Raw output adds no indentation or line breaks, so whitespace in the text survives, and equal
// elements print equal strings, which interning depends on.
std::string NodeXml(pugi::xml_node node) {
  StringWriter w;
  node.print(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.out);
}

// Returns a pointer into q, valid only as long as q is: "w:tbl" gives "tbl", and a name without a
// prefix comes back whole.
const char* LocalName(const char* q) {
  const char* colon = std::strchr(q, ':');
  return colon ? colon + 1 : q;
}

std::string LocalName(pugi::xml_node node) { return LocalName(node.name()); }

// Searches depth first in document order: a child is tested, then everything below it, then its
// next sibling. n itself is not tested, and a null node means no match.
pugi::xml_node FindLocal(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(LocalName(c.name()), local) == 0) return c;
    if (pugi::xml_node f = FindLocal(c, local)) return f;
  }
  return pugi::xml_node();
}

// Constructor and destructor are defined here because the header only declares PartXml, and a
// unique_ptr needs the complete type to make and delete it.
StoryPart::StoryPart() : xml(std::make_unique<PartXml>()) {}
StoryPart::~StoryPart() = default;

// ---- the reader ----

class Reader {
  // Each table adds three levels, for its rows, its cells and the blocks in a cell, so with 60
  // tables inside one another the deepest level is 180, within the 255 a byte can hold.
  static constexpr int kMaxTableDepth = 60;  // a unit's depth and an event's level fit a byte

 public:
  // A Reader serves one part but may read many stories into it: ReadNotes calls ReadStory once per
  // note, and ReadDrawing calls it for the text boxes it meets.
  Reader(OoxmlDocument& doc, StoryPart& part) : doc_(doc), part_(part), m_(doc.Model()) {}

  // Reads the blocks of a container into a new story.
  Story* ReadStory(pugi::xml_node container, Story::Kind kind) {
    Story* story = m_.NewStory(kind);
    // Listed before its blocks are read, so a story stands ahead of the text boxes inside it; Load
    // numbers the text boxes in this order.
    part_.stories.push_back(story);
    Builder b;
    b.story = story;
    b.spills = container == part_.xml->container;
    // ReadStory runs inside itself when a paragraph holds a text box. The outer story's builder is
    // then half filled, so it is set aside here and put back at the end.
    Builder* saved = cur_;
    cur_ = &b;
    WalkBlocks(container, 0, 0);
    FlushPending();
    // A story that ends in a table has a row end of depth 1 as its last unit, so it gets a
    // paragraph of depth 0 after it. Spill leaves one unit behind, so an empty list really means
    // that nothing was read.
    if (b.units.empty() || b.units.back().depth != 0) {
      // A story ends with a paragraph (Word and LibreOffice add one after a final table).
      Para p;
      // Events are still pending here only when the story had no unit for FlushPending to attach
      // them to, so the added paragraph carries them in front of it.
      p.before = std::move(b.pending);
      b.units.push_back(std::move(p));
    }
    // Inserting at Count appends behind the units that Spill has already moved into the story.
    story->InsertUnits(story->Count(), std::move(b.units));
    cur_ = saved;
    return story;
  }

 private:
  // The state of one story while it is read. Block events wait in pending, and tables just opened
  // are counted in pendingStarts, until the next unit takes both. Unlike the size of units, added
  // does not shrink when Spill empties the list.
  struct Builder {
    Story* story = nullptr;
    std::vector<Para> units;  // read, not yet in the story
    std::vector<BlockEvent> pending;
    int pendingStarts = 0;
    std::size_t added = 0;  // units read so far
    bool spills = false;    // the part's own story: units go into it while it is read
  };

  // Moves the units read into the story, all but the last (events may still attach to it), so a
  // long document is not held twice while it is read. Called where no cell or row is open.
  void Spill() {
    // With 4096 units waiting, 4095 go into the story and one stays. Smaller lists are left alone,
    // so that the story is extended in large steps.
    constexpr std::size_t kBatch = 4096;
    Builder& b = *cur_;
    if (!b.spills || b.units.size() < kBatch) return;
    Para last = std::move(b.units.back());
    b.units.pop_back();
    b.story->InsertUnits(b.story->Count(), std::move(b.units));
    // A vector that was moved from has unspecified contents, so a new one takes its place before
    // the last unit goes back in.
    b.units = std::vector<Para>();
    b.units.push_back(std::move(last));
  }

  // Hands the waiting events to the last unit, behind those it already has, so they keep their
  // order. Before the first unit there is nothing to attach to, and they stay pending until
  // AddUnit puts them in front of it.
  void FlushPending() {
    Builder& b = *cur_;
    if (b.units.empty() || b.pending.empty()) return;
    auto& after = b.units.back().after;
    after.insert(after.end(), b.pending.begin(), b.pending.end());
    b.pending.clear();
  }

  // The unit takes everything that was opened since the one before it. When a table's first cell
  // begins with another table, the first paragraph inside gets a tableStarts of 2. The table depth
  // limit keeps that count within a byte.
  void AddUnit(Para p) {
    Builder& b = *cur_;
    p.before = std::move(b.pending);
    b.pending.clear();
    p.tableStarts = static_cast<std::uint8_t>(b.pendingStarts);
    b.pendingStarts = 0;
    b.units.push_back(std::move(p));
    ++b.added;
  }

  // Open and Opaque events wait for the unit that follows them. A Close belongs behind the last
  // unit of its content, so it goes there at once, after any events still pending, which come
  // before it in the part.
  void Event(BlockEvent::Kind kind, int level, std::string blob) {
    if (kind == BlockEvent::Close) {
      FlushPending();
      cur_->units.back().after.push_back(
          BlockEvent{kind, static_cast<std::uint8_t>(level), m_.AddBlob(std::move(blob))});
      return;
    }
    cur_->pending.push_back(
        BlockEvent{kind, static_cast<std::uint8_t>(level), m_.AddBlob(std::move(blob))});
  }

  // Finds paragraphs at any depth, so a content control around nothing but a table qualifies
  // through the paragraphs in the cells.
  static bool HasBlocks(pugi::xml_node n) { return HasDescendant(n, "p"); }

  // Reads the blocks of a container; `skip` names a child that holds the container's own
  // properties (a cell's tcPr), which is not a block.
  void WalkBlocks(pugi::xml_node container, int level, int depth, const char* skip = nullptr) {
    // The part's own blocks leave the tree once read: the tree gives its memory back as the model
    // takes it, so a long document is never held twice.
    const bool top = container == part_.xml->container;
    for (pugi::xml_node c = container.first_child(), next; c; c = next) {
      // Taken before the block is read, because a removed node no longer leads to its sibling.
      next = c.next_sibling();
      if (c.type() == pugi::node_element) ReadBlock(c, container, level, depth, skip);
      if (!top) continue;
      container.remove_child(c);
      Spill();
    }
  }

  void ReadBlock(pugi::xml_node c, pugi::xml_node container, int level, int depth, const char* skip) {
    const char* ln = LocalName(c.name());
    if (skip && std::strcmp(ln, skip) == 0) return;
    if (std::strcmp(ln, "p") == 0) {
      AddUnit(ReadParagraph(c, depth));
    } else if (std::strcmp(ln, "tbl") == 0 && HasDescendant(c, "tc")) {
      // Text outside tables has depth 0, a cell of an outer table 1, and a cell of a table inside
      // that one 2.
      ReadTable(c, level, depth + 1);
    } else if ((std::strcmp(ln, "sdt") == 0 || std::strcmp(ln, "customXml") == 0) && HasBlocks(c)) {
      Event(BlockEvent::Open, level, Shell(c, true));
      // The contents keep the level and depth of the control itself: a content control is marked
      // by its two events and adds no nesting of its own.
      WalkBlocks(ContentOf(c), level, depth);
      Event(BlockEvent::Close, level, {});
    } else if (std::strcmp(ln, "sectPr") == 0 && container == part_.xml->container && !c.next_sibling("w:p")) {
      // Section properties directly in the part's container, with no paragraph after them, are the
      // final ones and go to tail. Found anywhere else, they stay in place as an opaque event.
      part_.tail = NodeXml(c);
    } else {
      // Whatever the model has no unit for is kept whole at its place between the units.
      Event(BlockEvent::Opaque, level, NodeXml(c));
    }
  }

  // The table gets no unit of its own. Its attributes, tblPr and tblGrid become one blob that each
  // of its row ends refers to, and its beginning is counted on the first unit inside it.
  void ReadTable(pugi::xml_node tbl, int level, int depth) {
    if (depth > kMaxTableDepth)
      throw Exception(doc_.GetPackage().Name() + ": part " + part_.name + " nests tables too deeply");
    pugi::xml_document shellDoc;
    pugi::xml_node shell = shellDoc.append_child(tbl.name());
    for (pugi::xml_attribute a : tbl.attributes()) shell.append_attribute(a.name()) = a.value();
    for (pugi::xml_node c : tbl.children())
      if (Is(c, "tblPr") || Is(c, "tblGrid")) shell.append_copy(c);
    std::uint32_t tableProps = m_.AddBlob(NodeXml(shell));
    // Counted before the rows are read, so that the first unit of the first cell picks it up.
    ++cur_->pendingStarts;
    // The size of units would not do for this comparison, because ReadRow may call Spill and
    // shorten the list.
    std::size_t before = cur_->added;
    WalkRows(tbl, level + 1, depth, tableProps);
    if (cur_->added == before) {
      // A table without rows: keep it as it was.
      --cur_->pendingStarts;
      Event(BlockEvent::Opaque, level, NodeXml(tbl));
    }
    // Markup left after the last row stays with the table's last unit; otherwise it would move in
    // front of the paragraph that follows the table.
    FlushPending();
  }

  // Calls itself for content controls and custom XML around rows, with level and depth unchanged,
  // so a wrapped row reads like its neighbours and only the Open and Close events tell of the
  // wrapper.
  void WalkRows(pugi::xml_node container, int level, int depth, std::uint32_t tableProps) {
    for (pugi::xml_node c : container.children()) {
      if (c.type() != pugi::node_element) continue;
      // Already in the table's shell; as events they would be held twice.
      if (Is(c, "tblPr") || Is(c, "tblGrid")) continue;
      if (Is(c, "tr") && HasDescendant(c, "tc")) {
        ReadRow(c, level, depth, tableProps);
      } else if ((Is(c, "sdt") || Is(c, "customXml")) && HasDescendant(c, "tr")) {
        Event(BlockEvent::Open, level, Shell(c, true));
        WalkRows(ContentOf(c), level, depth, tableProps);
        Event(BlockEvent::Close, level, {});
      } else {
        Event(BlockEvent::Opaque, level, NodeXml(c));
      }
    }
  }

  // The cells come first, then a unit of its own for the row's end. That unit's cellProps holds
  // the shell of the row (attributes, trPr, tblPrEx), and its tableProps the table's.
  void ReadRow(pugi::xml_node tr, int level, int depth, std::uint32_t tableProps) {
    pugi::xml_document shellDoc;
    pugi::xml_node shell = shellDoc.append_child(tr.name());
    for (pugi::xml_attribute a : tr.attributes()) shell.append_attribute(a.name()) = a.value();
    for (pugi::xml_node c : tr.children())
      if (Is(c, "trPr") || Is(c, "tblPrEx")) shell.append_copy(c);
    WalkCells(tr, level + 1, depth);
    Para rowEnd;
    rowEnd.mark = Mark::RowEnd;
    rowEnd.depth = static_cast<std::uint8_t>(depth);
    rowEnd.cellProps = m_.AddBlob(NodeXml(shell));
    rowEnd.tableProps = tableProps;
    AddUnit(std::move(rowEnd));
    // Only after a row of an outermost table is no cell open. In a nested table, an enclosing
    // ReadCell still holds an index into units, which Spill would make wrong.
    if (depth == 1) Spill();
  }

  void WalkCells(pugi::xml_node container, int level, int depth) {
    for (pugi::xml_node c : container.children()) {
      if (c.type() != pugi::node_element) continue;
      if (Is(c, "trPr") || Is(c, "tblPrEx")) continue;
      if (Is(c, "tc")) {
        ReadCell(c, level, depth);
      } else if ((Is(c, "sdt") || Is(c, "customXml")) && HasDescendant(c, "tc")) {
        Event(BlockEvent::Open, level, Shell(c, true));
        WalkCells(ContentOf(c), level, depth);
        Event(BlockEvent::Close, level, {});
      } else {
        Event(BlockEvent::Opaque, level, NodeXml(c));
      }
    }
  }

  void ReadCell(pugi::xml_node tc, int level, int depth) {
    pugi::xml_document shellDoc;
    pugi::xml_node shell = shellDoc.append_child(tc.name());
    for (pugi::xml_attribute a : tc.attributes()) shell.append_attribute(a.name()) = a.value();
    if (pugi::xml_node pr = tc.child("w:tcPr")) shell.append_copy(pr);
    // Marks where this cell's units begin. It stays valid during the walk, as nothing inside a
    // cell moves units into the story.
    std::size_t first = cur_->units.size();
    // The cell's blocks, without its properties.
    WalkBlocks(tc, level + 1, depth, "tcPr");
    auto& units = cur_->units;
    // A cell of depth 1 that ends in a nested table has that table's row end, of depth 2, as its
    // last unit. It needs a paragraph of its own depth to carry the cell's end.
    if (units.size() == first || units.back().depth != depth ||
        units.back().mark != Mark::Paragraph) {
      // A cell must end with a paragraph; a damaged one gets an empty paragraph.
      Para p;
      p.depth = static_cast<std::uint8_t>(depth);
      AddUnit(std::move(p));
    }
    // Events after the cell's last paragraph are attached now; otherwise the next cell or the row
    // end would take them.
    FlushPending();
    // The last paragraph doubles as the end of the cell, so no unit is added for it: a row of two
    // cells with one paragraph each gives three units, two marked CellEnd and one RowEnd.
    units.back().mark = Mark::CellEnd;
    units.back().cellProps = m_.AddBlob(NodeXml(shell));
  }

  // ---- paragraphs ----

  Para ReadParagraph(pugi::xml_node p, int depth) {
    Para para;
    para.depth = static_cast<std::uint8_t>(depth);
    pugi::xml_node pr = p.child("w:pPr");
    if (!pr && !p.first_attribute()) {
      // Interned, so all paragraphs with this bare shell share one blob.
      para.props = m_.InternBlob(BareShell(p));
    } else {
      pugi::xml_document& shellDoc = Scratch();
      pugi::xml_node shell = shellDoc.append_child(p.name());
      for (pugi::xml_attribute a : p.attributes()) shell.append_attribute(a.name()) = a.value();
      // The pPr is copied whole, so the sectPr of a paragraph that ends a section stays in the
      // shell.
      if (pr) shell.append_copy(pr);
      // Paragraphs with attributes (Word's paragraph ids) are each unlike the others.
      para.props = p.first_attribute() ? m_.AddBlob(NodeXml(shell)) : m_.InternBlob(NodeXml(shell));
    }
    // The content comes after the shell is printed, because the shells of the runs are built in
    // the same Scratch document.
    ReadInline(p, para);
    return para;
  }

  void AddAnchor(Para& para, AnchorKind kind, std::string blob) {
    // An anchor's position is the number of characters read before it, and it takes up none
    // itself: a bookmark after "abc" sits at 3. Anchors at one position keep the order in which
    // they were read.
    para.anchors.push_back(Anchor{static_cast<std::uint32_t>(para.text.size()), kind,
                                  m_.AddBlob(std::move(blob))});
  }

  // Keeps text and runs the same length, with one run number for each UTF-16 unit; whatever adds
  // to one has to add to the other.
  void AddChars(Para& para, std::u16string_view text, std::uint32_t run) {
    para.text.append(text);
    para.runs.insert(para.runs.end(), text.size(), run);
  }

  // Markup that counts as one character: ch goes into the text, and the run entry for that
  // character holds the run's shell together with the element itself.
  void AddObject(Para& para, char16_t ch, const std::string& shell, pugi::xml_node object) {
    std::uint32_t run = m_.AddObjectRun(shell, NodeXml(object));
    para.text += ch;
    para.runs.push_back(run);
  }

  void ReadInline(pugi::xml_node container, Para& para) {
    for (pugi::xml_node c : container.children()) {
      if (c.type() != pugi::node_element) continue;
      const char* ln = LocalName(c.name());
      // Already kept in the paragraph's shell.
      if (std::strcmp(ln, "pPr") == 0) continue;
      if (std::strcmp(ln, "r") == 0) {
        ReadRun(c, para);
      } else if (IsInlineWrapper(ln) && !(std::strcmp(ln, "sdt") == 0 && !c.child("w:sdtContent"))) {
        // Two anchors enclose the text of the wrapper, which itself joins the paragraph. In "see
        // here" with a link on "here", WrapOpen sits at 4 and WrapClose at 8. An sdt without an
        // sdtContent is kept whole as an opaque anchor instead.
        AddAnchor(para, AnchorKind::WrapOpen, Shell(c, true));
        ReadInline(ContentOf(c), para);
        AddAnchor(para, AnchorKind::WrapClose, {});
      } else {
        AddAnchor(para, AnchorKind::Opaque, NodeXml(c));
      }
    }
  }

  // Walks the children in order. Text and simple breaks become characters that share the run's
  // interned shell; elements whose own markup matters become objects or anchors, each with its own
  // copy of the shell.
  void ReadRun(pugi::xml_node r, Para& para) {
    std::string shell = RunShell(r);
    std::uint32_t run = m_.InternRun(shell);
    for (pugi::xml_node c : r.children()) {
      if (c.type() != pugi::node_element) continue;
      const char* ln = LocalName(c.name());
      if (std::strcmp(ln, "rPr") == 0) continue;
      if (std::strcmp(ln, "t") == 0) {
        // Remembers where this text begins, so that the removal below touches only what was just
        // added.
        const std::size_t from = para.text.size();
        AppendUtf8ToUtf16(para.text, c.child_value());
        // Characters that a position cannot hold as text are dropped, as Word does on load.
        para.text.erase(std::remove_if(para.text.begin() + static_cast<std::ptrdiff_t>(from),
                                       para.text.end(),
                                       [](char16_t ch) { return ch < 0x20 && ch != u'\t'; }),
                        para.text.end());
        // Counted after the removal, so text and runs stay equally long. "a", a line feed and "b"
        // leave two characters and add two run numbers; a character outside the basic plane takes
        // two units and adds two.
        para.runs.insert(para.runs.end(), para.text.size() - from, run);
      } else if (std::strcmp(ln, "tab") == 0 && !c.first_attribute()) {
        AddChars(para, u"\t", run);
      } else if (std::strcmp(ln, "br") == 0) {
        std::string type = c.attribute("w:type").value();
        // A single character cannot hold a clear attribute, so a break that has one goes the way
        // of the unknown types below and keeps its markup.
        bool plain = !c.attribute("w:clear");
        if (plain && type == "page") {
          AddChars(para, u"\f", run);
        } else if (plain && type == "column") {
          AddChars(para, u"\x0e", run);
        } else if (plain && (type.empty() || type == "textWrapping")) {
          AddChars(para, u"\v", run);
        } else {
          AddObject(para, u'\v', shell, c);
        }
      } else if (std::strcmp(ln, "cr") == 0) {
        // Reads as a line break like br, but keeps its element, which the character alone would
        // not tell apart from a br.
        AddObject(para, u'\v', shell, c);
      } else if (std::strcmp(ln, "noBreakHyphen") == 0) {
        AddObject(para, u'\x1e', shell, c);
      } else if (std::strcmp(ln, "softHyphen") == 0) {
        AddObject(para, u'\x1f', shell, c);
      } else if (std::strcmp(ln, "tab") == 0 || std::strcmp(ln, "ptab") == 0) {
        // Reached by ptab and by a tab with attributes; the plain tab was taken above as a bare
        // character.
        AddObject(para, u'\t', shell, c);
      } else if (std::strcmp(ln, "sym") == 0) {
        // A symbol counts as one "(" in the text whatever it shows; its font and character code
        // stay in the markup.
        AddObject(para, u'(', shell, c);
      } else if (std::strcmp(ln, "footnoteReference") == 0 ||
                 std::strcmp(ln, "endnoteReference") == 0) {
        // The reference is one character whose markup holds the note's id. The note's text is a
        // story of its own, made by ReadNotes.
        AddObject(para, u'\x02', shell, c);
      } else if (std::strcmp(ln, "fldChar") == 0) {
        // The parts of a field are anchors, and only its result is text. A page number field
        // showing "3" at position 5 has its begin, code and separate anchors all at 5, the
        // character "3" there, and its end anchor at 6.
        std::string type = c.attribute("w:fldCharType").value();
        AnchorKind kind = type == "begin"      ? AnchorKind::FieldBegin
                          : type == "separate" ? AnchorKind::FieldSeparate
                          : type == "end"      ? AnchorKind::FieldEnd
                                               : AnchorKind::Opaque;
        AddAnchor(para, kind, RunWith(shell, c));
      } else if (std::strcmp(ln, "instrText") == 0) {
        AddAnchor(para, AnchorKind::FieldCode, RunWith(shell, c));
      } else if (std::strcmp(ln, "drawing") == 0 || std::strcmp(ln, "pict") == 0 ||
                 std::strcmp(ln, "AlternateContent") == 0 || std::strcmp(ln, "object") == 0) {
        ReadDrawing(c, para, shell);
      } else {
        // Comment references, deleted text and anything else in a run end up here, wrapped in
        // their own copy of the run so that its formatting stays with them.
        AddAnchor(para, AnchorKind::Opaque, RunWith(shell, c));
      }
    }
  }

  static bool IsFloating(pugi::xml_node n) {
    // The order of these tests matters: alternate content may hold a DrawingML choice beside a VML
    // fallback, and the anchor or inline element of DrawingML decides before the VML styles are
    // looked at.
    if (HasDescendant(n, "anchor")) return true;
    if (HasDescendant(n, "inline")) return false;
    if (HasDescendant(n, "txbxContent")) return true;
    // VML: absolutely positioned shapes float.
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (std::strstr(c.attribute("style").value(), "position:absolute")) return true;
      if (IsFloating(c)) return true;
    }
    return false;
  }

  // Adds the outermost text boxes in document order, an order ReadDrawing depends on when it pairs
  // boxes by index.
  static void CollectTextBoxes(pugi::xml_node n, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (Is(c, "txbxContent")) {
        out.push_back(c);
        continue;  // nested text boxes belong to the inner story
      }
      CollectTextBoxes(c, out);
    }
  }

  void ReadDrawing(pugi::xml_node c, Para& para, const std::string& shell) {
    std::vector<pugi::xml_node> boxes;
    CollectTextBoxes(c, boxes);
    // An inline drawing without a text box is one character. A drawing with a text box becomes a
    // shape even when it is inline, since its stories need a shape entry to belong to.
    if (!IsFloating(c) && boxes.empty()) {
      AddObject(para, u'\x01', shell, c);
      return;
    }
    // In the entry, contents has one item per text box element, in document order, and may name a
    // story twice, while stories names each once. One box in both the choice and the fallback
    // gives two contents and one story.
    model::ShapeEntry entry;
    // A text box held twice (the DrawingML choice and its VML fallback) is one story.
    std::vector<pugi::xml_node> choiceBoxes, fallbackBoxes;
    if (Is(c, "AlternateContent")) {
      for (pugi::xml_node alt : c.children()) {
        // Only the first Choice that has text boxes is paired with the fallback.
        if (Is(alt, "Choice") && choiceBoxes.empty()) CollectTextBoxes(alt, choiceBoxes);
        if (Is(alt, "Fallback")) CollectTextBoxes(alt, fallbackBoxes);
      }
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      Story* story = nullptr;
      auto inFallback = std::find(fallbackBoxes.begin(), fallbackBoxes.end(), boxes[i]);
      if (inFallback != fallbackBoxes.end()) {
        std::size_t k = static_cast<std::size_t>(inFallback - fallbackBoxes.begin());
        // Boxes are paired by index, which means something only when both sides have the same
        // number of them. Otherwise each fallback box is read as a story of its own.
        if (k < choiceBoxes.size() && fallbackBoxes.size() == choiceBoxes.size()) {
          auto pos = std::find(boxes.begin(), boxes.end(), choiceBoxes[k]);
          // The story can be looked up only if the choice's box was handled earlier in this loop,
          // because contents has no item for it before that.
          if (pos != boxes.end() && pos < boxes.begin() + static_cast<long>(i))
            story = entry.contents[static_cast<std::size_t>(pos - boxes.begin())];
        }
      }
      if (!story) {
        // The box is read from the original element, before its copy is emptied below. Drawings
        // inside the box are handled by this nested call and get shape entries of their own.
        story = ReadStory(boxes[i], Story::Kind::TextBox);
        entry.stories.push_back(story);
      }
      entry.contents.push_back(story);
    }
    // The shape's markup keeps empty text box contents; the writer fills them from the stories.
    pugi::xml_document tmp;
    tmp.load_buffer(shell.data(), shell.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    pugi::xml_node copy = tmp.first_child().append_copy(c);
    std::vector<pugi::xml_node> copies;
    // Collected again from the copy, as the nodes in boxes belong to the part's own tree.
    CollectTextBoxes(copy, copies);
    for (pugi::xml_node box : copies)
      while (box.first_child()) box.remove_child(box.first_child());
    entry.blob = m_.AddBlob(NodeXml(tmp.first_child()));
    entry.kind = ShapeKindOf(tmp.first_child());
    std::uint32_t id = m_.AddShape(std::move(entry));
    // The shape's number exists only once AddShape has returned, and entry has been moved from by
    // then, so the stories are reached through the model.
    for (Story* s : m_.Shape(id).stories) s->shapeOwner = id;
    para.anchors.push_back(
        Anchor{static_cast<std::uint32_t>(para.text.size()), AnchorKind::Shape, id});
  }

  OoxmlDocument& doc_;
  StoryPart& part_;
  model::DocModel& m_;
  Builder* cur_ = nullptr;
};

// ---- loading ----

namespace {

// Without parse_ws_pcdata a text element that holds a single space would be read as empty, and
// words in neighbouring runs would join. The other flags keep the declaration, comments and
// processing instructions in the tree.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;

// Real documents nest a few dozen elements deep; the reader and writer recurse over the nesting,
// so a hostile part nested deeper is refused before they see it.
constexpr int kMaxNesting = 400;

// Returning false ends the traversal, so it stops at the first node that is too deep.
struct DepthCheck : pugi::xml_tree_walker {
  bool tooDeep = false;
  bool for_each(pugi::xml_node&) override {
    if (depth() > kMaxNesting) tooDeep = true;
    return !tooDeep;
  }
};

// Throws on XML that is not well formed or is nested too deeply. The bytes are parsed before
// Forget and must not be used after it.
void ParsePart(Package& pkg, const std::string& name, pugi::xml_document& dom) {
  const std::string& bytes = pkg.Read(name);
  pugi::xml_parse_result r = dom.load_buffer(bytes.data(), bytes.size(), kParseFlags);
  pkg.Forget(name);  // the tree has its own copy
  if (!r)
    throw Exception(pkg.Name() + ": part " + name + " is not well-formed XML (" +
                    r.description() + " at offset " + std::to_string(r.offset) + ")");
  DepthCheck check;
  dom.traverse(check);
  if (check.tooDeep)
    throw Exception(pkg.Name() + ": part " + name + " nests its elements too deeply");
}

}  // namespace

// Load replaces the package created here with the one it is given.
OoxmlDocument::OoxmlDocument() : package_(Package::Create("document")) { model_.pairKey = MarkGroup; }
// Defined here, where the types held through unique_ptr members are complete.
OoxmlDocument::~OoxmlDocument() = default;

// The main part is read first, so it is the first of Parts(), then the headers and footers its
// relationships name, then the notes parts. Broken input throws, and the half-built document is
// freed with its unique_ptr.
std::unique_ptr<OoxmlDocument> OoxmlDocument::Load(Package package) {
  std::unique_ptr<OoxmlDocument> doc(new OoxmlDocument());
  doc->package_ = std::move(package);
  Package& pkg = doc->package_;
  doc->mainPart_ = pkg.MainDocumentPart();

  auto readPart = [&](const std::string& name, const std::string& kind,
                      const char* root) -> StoryPart* {
    auto part = std::make_unique<StoryPart>();
    part->name = name;
    part->kind = kind;
    ParsePart(pkg, name, part->xml->dom);
    pugi::xml_node r = part->xml->dom.document_element();
    if (std::strcmp(LocalName(r.name()), root) != 0)
      throw Exception(pkg.Name() + ": part " + name + " is not a " + root + " part");
    // In a header or footer the root element holds the blocks; in the main document its body child
    // does.
    pugi::xml_node container = r;
    if (kind == "document") {
      container = pugi::xml_node();
      for (pugi::xml_node c : r.children())
        if (Is(c, "body")) container = c;
      if (!container) throw Exception(pkg.Name() + ": the main document has no body");
    }
    // Has to be set before reading: Reader compares containers with it to decide which story may
    // spill and which blocks leave the tree.
    part->xml->container = container;
    Reader reader(*doc, *part);
    Story::Kind sk = kind == "document" ? Story::Kind::Main
                     : kind == "header" ? Story::Kind::Header
                                        : Story::Kind::Footer;
    part->story = reader.ReadStory(container, sk);
    part->story->name = kind == "document" ? "Main text"
                        : (kind == "header" ? "Header " : "Footer ") + name;
    CutAroundContainer(*part);
    // The part lives on the heap, so this pointer stays valid after the move below and while
    // parts_ grows; partOf_ relies on that.
    StoryPart* raw = part.get();
    doc->parts_.push_back(std::move(part));
    for (Story* s : raw->stories) doc->partOf_[s] = raw;
    return raw;
  };

  StoryPart* main = readPart(doc->mainPart_, "document", "document");
  doc->main_ = main->story;
  std::size_t boxNo = 0;
  for (const Relationship& rel : pkg.Relationships(doc->mainPart_)) {
    if (rel.external) continue;
    const char* t = LocalName(rel.type.c_str());
    // Only the last word of the type counts, so the transitional and strict forms of the
    // relationship types both match.
    std::string type = rel.type.substr(rel.type.rfind('/') + 1);
    (void)t;
    if (type != "header" && type != "footer") continue;
    std::string target = pkg.ResolveTarget(doc->mainPart_, rel.target);
    if (!pkg.Has(target))
      throw Exception(pkg.Name() + ": relationship " + rel.id + " points to a missing part " +
                      target);
    // Several relationships may name one part. Reading it again would give two stories for the
    // same content.
    bool seen = false;
    for (auto& p : doc->parts_) seen = seen || p->name == target;
    if (seen) continue;
    readPart(target, type, type == "header" ? "hdr" : "ftr");
  }
  // Comes before the numbering below, so that text boxes inside notes and comments get a number
  // too.
  doc->ReadNotes();
  for (auto& part : doc->parts_)
    for (Story* s : part->stories)
      if (s->GetKind() == Story::Kind::TextBox) s->name = "Text box " + std::to_string(++boxNo);
  // AdoptStory counts on from here: after three text boxes were loaded, the next one is "Text box
  // 4".
  doc->textBoxes_ = boxNo;
  return doc;
}

// Reads up to one part of each kind, from the first internal relationship of that type; a document
// without such a part simply has none. A missing target or a wrong root element throws, as in
// Load.
void OoxmlDocument::ReadNotes() {
  struct Kind {
    const char* part;     // the relationship type's last word and the part's kind
    const char* root;
    const char* element;
    Story::Kind story;
    const char* name;
  };
  static const Kind kKinds[] = {{"footnotes", "footnotes", "footnote", Story::Kind::Footnote, "Footnote "},
                                {"endnotes", "endnotes", "endnote", Story::Kind::Endnote, "Endnote "},
                                {"comments", "comments", "comment", Story::Kind::Comment, "Comment "}};
  Package& pkg = package_;
  for (const Kind& kind : kKinds) {
    for (const Relationship& rel : pkg.Relationships(mainPart_)) {
      if (rel.external || rel.type.substr(rel.type.rfind('/') + 1) != kind.part) continue;
      const std::string target = pkg.ResolveTarget(mainPart_, rel.target);
      if (!pkg.Has(target))
        throw Exception(pkg.Name() + ": relationship " + rel.id + " points to a missing part " + target);
      auto part = std::make_unique<StoryPart>();
      part->name = target;
      part->kind = kind.part;
      ParsePart(pkg, target, part->xml->dom);
      pugi::xml_node root = part->xml->dom.document_element();
      if (std::strcmp(LocalName(root.name()), kind.root) != 0)
        throw Exception(pkg.Name() + ": part " + target + " is not a " + kind.root + " part");
      // The container is the root, while ReadStory is given single notes. So the notes do not
      // spill or leave the tree, and the loop below can go on through the root's children.
      part->xml->container = root;
      Reader reader(*this, *part);
      // Counts only notes with content, so the separators ahead of them do not shift the names:
      // the first real footnote is "Footnote 1".
      long number = 0;
      for (pugi::xml_node n : root.children()) {
        NotePiece piece;
        const bool element = n.type() == pugi::node_element && Is(n, kind.element);
        if (element) piece.id = n.attribute("w:id").value();
        const std::string type = element ? n.attribute("w:type").value() : "";
        // A note without a type is an ordinary one, and so is each comment, which has no type
        // attribute. A piece kept as markup has a null story, which tells it apart from a note.
        if (!element || !(type.empty() || type == "normal")) {
          // Separator notes and whatever else the part holds are kept as they are.
          piece.xml = NodeXml(n);
          part->notes.push_back(std::move(piece));
          continue;
        }
        std::tie(piece.xml, piece.close) = TagsAround(n);
        piece.story = reader.ReadStory(n, kind.story);
        piece.story->name = kind.name + std::to_string(++number);
        part->notes.push_back(std::move(piece));
      }
      CutAroundContainer(*part);
      // Covers the text boxes inside the notes as well as the notes themselves, and runs before
      // part is moved away.
      for (Story* s : part->stories) partOf_[s] = part.get();
      parts_.push_back(std::move(part));
      break;
    }
  }
}

// Null for a story that was neither read while loading nor adopted since.
StoryPart* OoxmlDocument::PartOf(const model::Story* story) const {
  auto it = partOf_.find(story);
  return it == partOf_.end() ? nullptr : it->second;
}

// Both the part's list and partOf_ must know the story, since PartOf answers from the map alone.
void OoxmlDocument::AdoptStory(model::Story* story, StoryPart* part) {
  part->stories.push_back(story);
  partOf_[story] = part;
  story->name = "Text box " + std::to_string(++textBoxes_);
}

// Made at the first call, so a document that never needs fresh ids does not pay for it.
UniqueIds& OoxmlDocument::Ids() {
  if (!ids_) ids_ = std::make_unique<UniqueIds>(*this);
  return *ids_;
}

// The list is rebuilt when the main story's edit stamp or unit count differs from the last time.
// The reference is to the cached list, which a later call may refill, so a caller that edits the
// story while walking it needs a copy.
const std::vector<std::uint32_t>& OoxmlDocument::MainShapes() const {
  if (mainShapesStamp_ == main_->EditStamp() && mainShapesUnits_ == main_->Count()) return mainShapes_;
  mainShapes_.clear();
  // For a Shape anchor, blob is the number AddShape gave and not a blob index. Table cells are
  // units of the main story, so their shapes are included; shapes inside text boxes belong to
  // other stories and are not.
  for (std::size_t i = 0; i < main_->Count(); ++i)
    for (const Anchor& a : main_->At(i).anchors)
      if (a.kind == AnchorKind::Shape) mainShapes_.push_back(a.blob);
  mainShapesStamp_ = main_->EditStamp();
  mainShapesUnits_ = main_->Count();
  return mainShapes_;
}

}  // namespace kestrane::word::ooxml
