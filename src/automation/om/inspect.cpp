// The story listing behind `kestrane text` and the fidelity tests.
#include "kestrane/automation/inspect.h"

#include "automation/om/state.h"
#include "automation/om/writers.h"

namespace kestrane::word {

// Lists the plain text of a document's stories in a fixed order: the main text, the other parts'
// own stories, the text boxes, then whatever stories remain. Each group after the first takes its
// own pass over the parts, so text boxes follow all the parts' own stories.
std::vector<StoryText> DocumentStories(const Document& document) {
  if (document.IsDead()) throw Exception("The object is not connected: the document is closed");
  std::vector<StoryText> out;
  ooxml::OoxmlDocument& d = *document.State()->doc;
  out.push_back(StoryText{d.Main()->name, detail::PlainText(*d.Main(), false)});
  for (const auto& part : d.Parts()) {
    // A part can lack a story of its own, and the main one already stands first.
    if (part->story != nullptr && part->story != d.Main())
      out.push_back(StoryText{part->story->name, detail::PlainText(*part->story, false)});
  }
  for (const auto& part : d.Parts())
    for (const model::Story* s : part->stories)
      if (s->GetKind() == model::Story::Kind::TextBox)
        out.push_back(StoryText{s->name, detail::PlainText(*s, false)});
  // Both tests prevent repeats: text boxes came in the pass before, a part's own story earlier
  // still.
  for (const auto& part : d.Parts())
    for (const model::Story* s : part->stories)
      if (s->GetKind() != model::Story::Kind::TextBox && s != part->story)
        out.push_back(StoryText{s->name, detail::PlainText(*s, false)});
  return out;
}

}  // namespace kestrane::word
