// The document model's tables (blobs, run properties, shapes, stories) and its undo log. Undo keeps
// what an edit took away (the stretch of characters, or the units it replaced), never a copy of the
// document, and the log as a whole stays within a byte budget.
#include "automation/model/doc_model.h"

#include <algorithm>

namespace kestrane::word::model {

// Seeds entry 0 of the blob and run tables with empty values. Because "" is also indexed as run 0,
// InternRun("") returns 0, and since no value twin can ever get id 0, a twin of 0 can mean "none
// yet".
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

std::uint32_t DocModel::InternBlob(std::string blob) {
  auto it = blobIndex_.find(blob);
  if (it != blobIndex_.end()) return it->second;
  // Only blobs added here enter the index; one stored through AddBlob directly is not found by a
  // later lookup.
  const std::uint32_t id = AddBlob(blob);
  blobIndex_.emplace(std::move(blob), id);
  return id;
}

std::uint32_t DocModel::InternRun(const std::string& props) {
  auto it = runIndex_.find(props);
  if (it != runIndex_.end()) return it->second;
  auto id = static_cast<std::uint32_t>(runs_.size());
  runs_.push_back(RunEntry{props, {}, id});
  runIndex_.emplace(props, id);
  return id;
}

std::uint32_t DocModel::AddObjectRun(const std::string& props, const std::string& object) {
  auto id = static_cast<std::uint32_t>(runs_.size());
  // Object runs stay out of runIndex_, so each call makes a new entry, even for equal props and
  // object.
  runs_.push_back(RunEntry{props, object, id});
  return id;
}

std::uint32_t DocModel::WithProps(std::uint32_t id, const std::string& props) {
  if (!runs_[id].object.empty()) return AddObjectRun(props, runs_[id].object);
  const std::uint32_t plain = InternRun(props);
  return runs_[id].value ? ValueRun(plain) : plain;
}

// Ids that are out of range, already values or objects come back unchanged. If plain run 1 gets
// twin 2, entry 2 has base 1, and a second call returns 2 again. The twin is not indexed, so
// InternRun keeps returning the document's own entry.
std::uint32_t DocModel::ValueRun(std::uint32_t id) {
  if (id >= runs_.size() || runs_[id].value || !runs_[id].object.empty()) return id;
  if (runs_[id].twin != 0) return runs_[id].twin;
  const auto twin = static_cast<std::uint32_t>(runs_.size());
  RunEntry entry{runs_[id].props, {}, id};
  entry.value = true;
  runs_.push_back(std::move(entry));
  // Indexed afresh, since push_back may have moved the entries.
  runs_[id].twin = twin;
  hasValues_ = true;
  return twin;
}

std::uint32_t DocModel::AddShape(ShapeEntry shape) {
  shapes_.push_back(std::move(shape));
  return static_cast<std::uint32_t>(shapes_.size() - 1);
}

Story* DocModel::NewStory(Story::Kind kind) {
  stories_.push_back(std::make_unique<Story>(*this, kind));
  return stories_.back().get();
}

// Counts capacity rather than size, as that is the memory the record holds.
std::size_t UnitEdit::Bytes() const {
  std::size_t n = sizeof(UnitEdit) + text.capacity() * sizeof(char16_t) +
                  runs.capacity() * sizeof(std::uint32_t) + anchors.capacity() * sizeof(Anchor);
  for (const Para& p : before)
    n += sizeof(Para) + p.text.capacity() * sizeof(char16_t) + p.runs.capacity() * sizeof(std::uint32_t) +
         p.anchors.capacity() * sizeof(Anchor) +
         (p.before.capacity() + p.after.capacity()) * sizeof(BlockEvent);
  return n;
}

void DocModel::Record(UnitEdit edit) {
  ++edits_;
  if (!recording) return;
  // Outside a step each edit becomes its own step. Inside one, the first edit opens it and later
  // ones join, so a call that edits nothing leaves no empty step.
  if (stepDepth_ == 0 || !stepOpen_) {
    undo_.emplace_back();
    stepOpen_ = stepDepth_ > 0;
  }
  // Measured before the move empties the edit.
  const std::size_t bytes = edit.Bytes();
  undo_.back().edits.push_back(std::move(edit));
  undo_.back().bytes += bytes;
  undoBytes_ += bytes;
  if (undoBytes_ > kUndoBudget) TrimUndo();
}

void DocModel::TrimUndo() {
  // With an 8 MB budget, steps of 5, 2 and 3 MB lose the oldest and keep 5 MB, while two steps of
  // 6 MB both stay.
  while (undoBytes_ > kUndoBudget && undo_.size() > kUndoKept) {
    undoBytes_ -= undo_.front().bytes;
    undo_.pop_front();
  }
}

void DocModel::UndoClear() {
  undo_.clear();
  undoBytes_ = 0;
}

bool DocModel::Undo(long steps) {
  bool any = false;
  for (long i = 0; i < steps && !undo_.empty(); ++i) {
    Step step = std::move(undo_.back());
    undo_.pop_back();
    undoBytes_ -= step.bytes;
    // Newest edit first, because each was made on the state the earlier ones left.
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) it->story->UndoEdit(*it);
    any = true;
  }
  if (any) ++edits_;
  return any;
}

}  // namespace kestrane::word::model
