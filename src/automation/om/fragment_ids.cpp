// Copies that Word accepts: a fragment about to be put into a document gets fresh ids (see
// automation/ooxml/unique_ids.h). Every copy the engine makes (rows, formatted text, inserted
// files) passes through here.
#include "automation/om/formatted_text.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/unique_ids.h"

namespace kestrane::word::detail {

std::uint32_t CopyShape(ooxml::OoxmlDocument& doc, ooxml::StoryPart* part, std::uint32_t shape) {
  return ooxml::CopyShape(doc, part, shape);
}

void Renumber(Fragment& f, ooxml::OoxmlDocument& doc, ooxml::StoryPart* part,
              const std::unordered_set<std::uint32_t>& made) {
  if (f.model != &doc.Model()) throw Exception("A fragment is renumbered in the model it belongs to");
  ooxml::RenumberUnits(doc, part, f.units, made);
}

}  // namespace kestrane::word::detail
