// The units of the format-free text model. A story is a flat sequence of units, as Word sees it:
// a unit is a paragraph ending in its mark, a cell's last paragraph ends with an end-of-cell mark,
// and each table row ends with a row-end unit that holds nothing but its mark. Each unit knows its
// table depth, so the table tree is derived from the sequence.
//
// What the model does not interpret (run and paragraph properties, bookmarks, fields, drawings,
// content controls) is held as opaque blobs owned by the DocModel; units refer to them by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/model/compact_list.h"

namespace kestrane::word::model {

enum class Mark : std::uint8_t { Paragraph, CellEnd, RowEnd };

// What stands between two characters without taking a position.
enum class AnchorKind : std::uint8_t {
  Opaque,     // kept as it was (bookmark, comment range, proofing mark, rendered break, ...)
  WrapOpen,   // start of an inline container (hyperlink, content control, smart tag, ...)
  WrapClose,  // its end
  FieldBegin, FieldCode, FieldSeparate, FieldEnd,  // a complex field's structure
  Shape,      // a floating drawing or VML shape; may hold text box stories
};

struct Anchor {
  std::uint32_t offset = 0;  // the character it stands before
  AnchorKind kind = AnchorKind::Opaque;
  std::uint32_t blob = 0;    // DocModel blob (for Shape: a DocModel shape id)
};

// A container event between units: content controls and custom XML around blocks, rows or cells,
// and block-level elements the model keeps as they were. `level` counts the table, row and cell
// elements around the event (0 at the story's top).
struct BlockEvent {
  enum Kind : std::uint8_t { Open, Close, Opaque } kind = Opaque;
  std::uint8_t level = 0;
  std::uint32_t blob = 0;
};

// A unit. Most are plain paragraphs with no anchors or events: the lists of those are compact, so
// a long document costs about a hundred bytes per paragraph beside its text.
struct Para {
  std::u16string text;               // without the mark
  std::vector<std::uint32_t> runs;   // run-properties id for each code unit
  CompactList<Anchor> anchors;       // by offset; equal offsets keep document order
  CompactList<BlockEvent> before;    // events just before the unit
  CompactList<BlockEvent> after;     // events just after it
  std::uint32_t props = 0;           // paragraph properties blob (0: none)
  std::uint32_t cellProps = 0;       // CellEnd: the cell's properties; RowEnd: the row's
  std::uint32_t tableProps = 0;      // RowEnd: the table's properties (shared by its rows)
  std::uint32_t typingRun = 0;       // an empty paragraph: the run id text typed into it takes
  Mark mark = Mark::Paragraph;
  std::uint8_t depth = 0;            // tables around this unit
  std::uint8_t tableStarts = 0;      // tables (innermost levels) that begin at this unit

  long Length() const { return static_cast<long>(text.size()) + 1; }
};

}  // namespace kestrane::word::model
