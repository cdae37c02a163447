// The format-free text model: a story (the main text, one header or footer, one text box) is a flat
// sequence of units (automation/model/para.h), as Word sees a story, held in chunks
// (automation/model/unit_sequence.h) so that a flat position is found through chunked lengths.
// Story adds what an editor needs on top of the sequence: edits that record their undo and shift
// the live spans (story.cpp), text insertion and deletion under Word's rules (story_text.cpp),
// table navigation (story_tables.cpp) and copies of text and rows (story_copies.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/model/para.h"
#include "automation/model/unit_sequence.h"

namespace kestrane::word::model {

class DocModel;
class Story;

// A span registered with its story: every edit shifts or resizes it.
struct LiveSpan {
  Story* story = nullptr;
  long start = 0;
  long end = 0;
  std::size_t slot = static_cast<std::size_t>(-1);  // index in the story's list
};

// Record of one edit for undo, in one of two forms. Units: the units [first, first + afterCount)
// replaced `before`. Splice (when `splice` is set): the edit stayed inside the characters of unit
// `first`: the characters at `offset` were `text` with the run ids `runs`, `added` characters
// stand there now, and the anchors from index `anchorsFrom` on moved with what follows
// the change (or, when `anchorsSaved`, were `anchors`). A splice keeps what the edit took away, not
// the paragraph it took it from.
struct UnitEdit {
  Story* story = nullptr;
  std::size_t first = 0;
  std::vector<Para> before;
  std::size_t afterCount = 0;
  long pos = 0, removed = 0, inserted = 0;  // positions, for the live spans

  bool splice = false;
  bool anchorsSaved = false;
  long offset = 0;
  long added = 0;
  std::size_t anchorsFrom = 0;
  std::u16string text;
  std::vector<std::uint32_t> runs;
  CompactList<Anchor> anchors;

  // What the record holds, for the undo budget.
  std::size_t Bytes() const;
};

class Story {
 public:
  enum class Kind { Main, Header, Footer, TextBox, Footnote, Endnote, Comment };

  Story(DocModel& doc, Kind kind);
  ~Story();
  Story(const Story&) = delete;
  Story& operator=(const Story&) = delete;

  DocModel& Doc() const { return doc_; }
  Kind GetKind() const { return kind_; }

  std::size_t Count() const { return units_.Count(); }
  const Para& At(std::size_t index) const;
  long Length() const;  // positions, marks included
  long StartOf(std::size_t index) const;
  Location Locate(long pos) const;  // pos clamped to [0, Length() - 1]

  // Text of [start, end): marks read "\r", cell and row marks "\r\a".
  std::u16string Text(long start, long end) const;
  // The character at pos (a mark reads 13).
  char16_t CharAt(long pos) const;

  // ---- edits (all record undo and shift the live spans) ----
  // Inserts text at pos; "\r" makes a paragraph mark (control characters are filtered by the
  // caller). New characters take runId. Returns the position after the inserted text.
  // hint: where among the anchors at pos the text goes (SIZE_MAX: before closing anchors there).
  long InsertText(long pos, std::u16string_view text, std::uint32_t runId,
                  std::size_t hint = static_cast<std::size_t>(-1));
  // Replaces [start, end) (within one cell or the same level) by text; the new text goes where the
  // first deleted character was. Returns the end of the new text.
  long ReplaceText(long start, long end, std::u16string_view text, std::uint32_t runId);
  // Deletes [start, end) under Word's rules: cell and row marks and the story's last mark stay;
  // a span reaching into a table from outside it takes whole rows. Returns the characters removed.
  // hint receives, when given, where new text belongs among the anchors at start afterwards.
  long Delete(long start, long end, std::size_t* hint = nullptr);
  // Gives every character in [start, end) the run id fn(old id).
  void MapRuns(long start, long end, const std::function<std::uint32_t(std::uint32_t)>& fn);

  // Low level: replace units [first, first + count) by newUnits.
  void ReplaceUnits(std::size_t first, std::size_t count, std::vector<Para> newUnits, long pos,
                    long removed, long inserted);
  void InsertUnits(std::size_t at, std::vector<Para> units);  // used while loading: no undo
  void UndoEdit(UnitEdit& edit);
  // Removes whole units (table rows), keeping container events balanced. Returns positions removed.
  long DeleteUnits(std::size_t first, std::size_t count);

  // Bumped by every edit: a search compares it to know nothing changed since its last hit.
  std::uint64_t EditStamp() const { return stamp_; }

  void Register(LiveSpan* span);
  void Unregister(LiveSpan* span);

  // Table helpers: the cell that holds pos at the given depth, as [first, last] unit indexes.
  bool CellBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const;
  bool RowBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const;
  bool TableBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const;
  // The first unit of the table at `depth` holding unit (a walk back to the table's start only).
  std::size_t TableFirst(std::size_t unit, int depth) const;
  // The 1-based row number of unit's row at that depth.
  long RowNumber(std::size_t unit, int depth) const;
  // Row `row` (1-based) of the table at `depth` holding unit tableFirst, as [first, last] units.
  // Rows of top-level tables are found through per-chunk counts, without walking the table.
  bool RowByNumber(std::size_t tableFirst, int depth, long row, std::size_t& first,
                   std::size_t& last) const;
  long RowCount(std::size_t tableFirst, int depth) const;
  // Top-level tables, counted per chunk: their number and the first unit of the n-th (1-based).
  std::size_t TopTableCount() const;
  std::size_t TopTableStart(std::size_t n) const;
  // Inserts before unit `at` an empty copy of the row [rowFirst, rowLast]: row, cell and paragraph
  // properties kept, one empty paragraph per cell. Returns the new row's first unit.
  std::size_t InsertEmptyRow(std::size_t rowFirst, std::size_t rowLast, std::size_t at);
  // The units such an empty copy is made of, for callers that fill many copies at once and
  // insert them with InsertUnitCopies.
  std::vector<Para> EmptyRowCopy(std::size_t rowFirst, std::size_t rowLast) const;

  // Copies for FormattedText: characters with their formatting and the paragraph properties of
  // every mark inside [start, end), or whole units (rows). Anchors and block events are not
  // copied (a copied bookmark or comment would exist twice).
  std::vector<Para> CopyText(long start, long end) const;  // last unit has no mark
  std::vector<Para> CopyUnits(std::size_t first, std::size_t last) const;
  // Inserts a CopyText result at pos; returns the end of the inserted text.
  long InsertCopy(long pos, const std::vector<Para>& copy);
  // Inserts copied units before unit `at` (rows before a row, taking over a table start there).
  void InsertUnitCopies(std::size_t at, std::vector<Para> copy);
  // The same for units built one by one on the heap (many rows at once: no second copy of them).
  void InsertUnitCopies(std::size_t at, std::vector<std::unique_ptr<Para>> copy);

  bool dirty = false;          // changed since load or save
  std::string name;            // for listings: "Main text", "Header (word/header1.xml)", ...
  std::uint32_t shapeOwner = 0;  // TextBox: the shape holding it

 private:
  template <typename EndsBlock>
  bool BlockBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last,
                   EndsBlock endsBlock) const;
  bool ProtectedMark(std::size_t index) const;
  long DeleteText(long start, long end, std::size_t* hintOut);
  long DeleteFlat(long start, long end, std::size_t* hintOut);
  long DeleteFlatDeep(long start, long end, std::size_t* hintOut);
  void ShiftSpans(long pos, long removed, long inserted);
  // Where text inserted at offset goes among the anchors: after those that open something there,
  // before those that close something.
  static std::size_t InsertionHint(const CompactList<Anchor>& anchors, long offset);
  // Splits a unit at offset: the head keeps its characters before offset, the anchors before
  // anchorsFrom, its properties and what opens it; the tail the rest of the characters and
  // anchors, its mark and what follows it.
  static void SplitUnit(Para&& unit, long offset, std::size_t anchorsFrom, Para& head, Para& tail);
  // Changes the characters of one unit in place and records the change as a splice: count
  // characters at offset become text (in runId); anchors from anchorsFrom on move with what follows,
  // and those inside the removed stretch collapse to offset.
  void SpliceUnit(std::size_t index, long offset, long count, std::u16string_view text,
                  std::uint32_t runId, std::size_t anchorsFrom, long pos);
  void UndoSplice(UnitEdit& edit);
  // Turns a one-unit record holding the unit's before-image into a splice where it can be one.
  static void AsSplice(UnitEdit& edit, const Para& now);
  // Units that lose their place: moved into `out` (for undo) when given, else freed.
  void EraseUnits(std::size_t first, std::size_t count, std::vector<Para>* out = nullptr);
  void PutUnits(std::size_t at, std::vector<Para>&& units);
  void PutUnits(std::size_t at, std::vector<std::unique_ptr<Para>>&& units);

  DocModel& doc_;
  Kind kind_;
  UnitSequence units_;
  // The unit Locate found last, while no edit came between: one edit locates the same paragraph
  // several times (its start, its end, the run to type with), and each would walk a chunk.
  struct LastUnit {
    std::uint64_t stamp = ~std::uint64_t{0};  // stamp_ when found; all ones: none
    std::size_t index = 0;
    long start = 0, length = 0;
  };
  mutable LastUnit last_;
  std::vector<LiveSpan*> spans_;
  std::uint64_t stamp_ = 0;
};

}  // namespace kestrane::word::model
