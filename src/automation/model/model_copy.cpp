// Copying a whole document model (see DocModel::CopyFrom): a report made from a template already in
// memory starts from a copy of it rather than reading and parsing the file again.
#include <unordered_map>

#include "automation/model/doc_model.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::model {

void DocModel::CopyFrom(const DocModel& source) {
  if (stories_.size() != 0 || blobs_.size() != 1 || runs_.size() != 1 || !shapes_.empty())
    throw Exception("A document model can only be copied into a new one");
  blobs_ = source.blobs_;
  blobIndex_ = source.blobIndex_;
  runs_ = source.runs_;
  runIndex_ = source.runIndex_;
  hasValues_ = source.hasValues_;
  std::unordered_map<const Story*, Story*> copyOf;
  for (const std::unique_ptr<Story>& from : source.stories_) {
    Story* to = NewStory(from->GetKind());
    to->name = from->name;
    to->dirty = from->dirty;
    to->shapeOwner = from->shapeOwner;
    std::vector<Para> units;
    units.reserve(from->Count());
    for (std::size_t i = 0; i < from->Count(); ++i) units.push_back(from->At(i));
    to->InsertUnits(0, std::move(units));
    copyOf.emplace(from.get(), to);
  }
  shapes_ = source.shapes_;
  for (ShapeEntry& shape : shapes_) {
    for (Story*& s : shape.contents) s = copyOf.at(s);
    for (Story*& s : shape.stories) s = copyOf.at(s);
  }
  recording = source.recording;
  // A copy made in the middle of a report (a repeated block's cut, a report made again from
  // itself) goes on as the original did: writing values, and searching its own text only.
  markWrites = source.markWrites;
  searchTemplateOnly = source.searchTemplateOnly;
  edits_ = source.edits_;
}

}  // namespace kestrane::word::model
