// Where a story's fields stand: their codes, results and the anchors that open them, as one walk
// over the story reads them (field_items.cpp). Fields.Update computes over these spans; a Field
// handle finds its own again from the position its opening anchor stands at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/model/story.h"

namespace kestrane::word::detail {

struct FieldSpan {
  std::string code;      // the instruction text
  std::string codeText;  // the code as it is evaluated: the instruction and the results of the
                         // fields nested in it, where they stand
  bool nested = false;   // its code holds other fields
  bool simple = false;   // a w:fldSimple
  int codeDepth = 0;     // the fields in whose codes it stands
  std::size_t inside = 0;  // the fields that follow it in order and stand inside it
  long begin = -1;       // where its opening anchor stands
  long end = -1;         // where its closing anchor stands
  long resultStart = -1;  // positions in the story
  long resultEnd = -1;
  std::size_t unit = 0;    // the unit and anchor index of its opening anchor
  std::size_t anchor = 0;
  std::uint32_t codeBlob = 0;  // the first instruction run (0: none), whose formatting the code has
};

// The fields whose result starts in [start, end), in document order (outer fields before the
// fields in their codes). With fromStart the walk begins at the unit holding start instead of
// the story's first one: fields open before that unit are not seen.
std::vector<FieldSpan> CollectFields(const model::Story& s, long start, long end, bool fromStart = false);

}  // namespace kestrane::word::detail
