// The document model's tables (blobs, run properties, shapes, stories) and its undo log. Undo keeps
// the before-images of the units an edit touched, never a copy of the document.
#include "automation/model/doc_model.h"

#include <algorithm>

namespace kestrane::word::model {

DocModel::DocModel() {
  blobs_.emplace_back();
  runs_.emplace_back();
  runIndex_.emplace(std::string(), 0);
}

DocModel::~DocModel() = default;

std::uint32_t DocModel::AddBlob(std::string blob) {
  blobs_.push_back(std::move(blob));
  return static_cast<std::uint32_t>(blobs_.size() - 1);
}

std::uint32_t DocModel::InternRun(const std::string& props) {
  auto it = runIndex_.find(props);
  if (it != runIndex_.end()) return it->second;
  runs_.push_back(RunEntry{props, {}});
  auto id = static_cast<std::uint32_t>(runs_.size() - 1);
  runIndex_.emplace(props, id);
  return id;
}

std::uint32_t DocModel::AddObjectRun(const std::string& props, const std::string& object) {
  runs_.push_back(RunEntry{props, object});
  return static_cast<std::uint32_t>(runs_.size() - 1);
}

std::uint32_t DocModel::WithProps(std::uint32_t id, const std::string& props) {
  if (runs_[id].object.empty()) return InternRun(props);
  return AddObjectRun(props, runs_[id].object);
}

std::uint32_t DocModel::AddShape(ShapeEntry shape) {
  shapes_.push_back(std::move(shape));
  return static_cast<std::uint32_t>(shapes_.size() - 1);
}

Story* DocModel::NewStory(Story::Kind kind) {
  stories_.push_back(std::make_unique<Story>(*this, kind));
  return stories_.back().get();
}

void DocModel::Record(UnitEdit edit) {
  ++edits_;
  if (!recording) return;
  if (stepDepth_ == 0 || !stepOpen_) {
    undo_.emplace_back();
    stepOpen_ = stepDepth_ > 0;
  }
  undo_.back().push_back(std::move(edit));
}

bool DocModel::Undo(long steps) {
  bool any = false;
  for (long i = 0; i < steps && !undo_.empty(); ++i) {
    auto step = std::move(undo_.back());
    undo_.pop_back();
    for (auto it = step.rbegin(); it != step.rend(); ++it) it->story->UndoEdit(*it);
    any = true;
  }
  if (any) ++edits_;
  return any;
}

}  // namespace kestrane::word::model
