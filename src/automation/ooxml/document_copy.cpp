// Copying a loaded document whole (see OoxmlDocument::Copy): package, model and the parts that hold
// its stories, with every story pointer turned into the copy's.
#include <unordered_map>

#include "automation/ooxml/media_index.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/rich_parts.h"
#include "automation/ooxml/unique_ids.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {

OoxmlDocument::OoxmlDocument(Package package) : package_(std::move(package)) { model_.pairKey = MarkGroup; }

std::unique_ptr<OoxmlDocument> OoxmlDocument::Copy() const {
  WriteRichParts();
  std::unique_ptr<OoxmlDocument> copy(new OoxmlDocument(package_.Copy()));
  copy->model_.CopyFrom(model_);
  // CopyFrom keeps the order of the stories.
  std::unordered_map<const model::Story*, model::Story*> copyOf;
  const auto& from = model_.Stories();
  const auto& to = copy->model_.Stories();
  for (std::size_t i = 0; i < from.size(); ++i) copyOf.emplace(from[i].get(), to[i].get());
  auto map = [&copyOf](const model::Story* s) { return s == nullptr ? nullptr : copyOf.at(s); };

  copy->main_ = map(main_);
  copy->mainPart_ = mainPart_;
  copy->textBoxes_ = textBoxes_;
  copy->commentCopies_ = commentCopies_;
  copy->commentGroups_ = commentGroups_;
  for (const std::unique_ptr<StoryPart>& part : parts_) {
    // Only a document being loaded has a part's XML still open.
    if (part->xml) throw Exception("A document can only be copied once it is loaded");
    auto p = std::make_unique<StoryPart>();
    p->xml.reset();
    p->name = part->name;
    p->kind = part->kind;
    p->head = part->head;
    p->foot = part->foot;
    p->tail = part->tail;
    p->story = map(part->story);
    p->notes = part->notes;
    for (NotePiece& piece : p->notes) piece.story = map(piece.story);
    for (const model::Story* s : part->stories) p->stories.push_back(map(s));
    for (model::Story* s : p->stories) copy->partOf_[s] = p.get();
    copy->parts_.push_back(std::move(p));
  }
  return copy;
}

}  // namespace kestrane::word::ooxml
