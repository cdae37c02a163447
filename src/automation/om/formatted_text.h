// Formatted content on its way from one place to another (FormattedText, the clipboard,
// InsertFile): the units copied, with the model their ids belong to.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "automation/model/doc_model.h"
#include "automation/om/state.h"

namespace kestrane::word::detail {

struct Fragment {
  const model::DocModel* model = nullptr;
  std::vector<model::Para> units;
  bool rows = false;  // whole rows of a table at `depth`
  int depth = 0;
};

// [a, b) of a story: whole rows when it covers rows of one table, else text of one level.
Fragment Take(const model::Story& src, long a, long b);

// Gives the fragment's ids meaning in another document's model: run properties and blobs are
// carried over. Objects (pictures, note references) and shapes refer to their own package's
// parts: with a carry function that rewrites those references they come along (an object it
// returns empty for stays behind), without one they stay behind.
// Floating shapes come along only through shape, which makes the target's copy of a source
// shape and returns its id.
using Carry = std::function<std::string(const std::string&)>;
using ShapeCarry = std::function<std::uint32_t(std::uint32_t)>;
void Remap(Fragment& f, model::DocModel& to, const Carry& carry = nullptr, const ShapeCarry& shape = nullptr);

// Makes the fragment, already in doc's model, a copy Word accepts beside what it was copied from
// (automation/om/fragment_ids.cpp): fresh drawing, bookmark and paragraph ids, bookmarks cut in
// half by the copy left out, and each floating shape copied with its text box stories into part
// (but the shapes in `made`, copies already).
void Renumber(Fragment& f, ooxml::OoxmlDocument& doc, ooxml::StoryPart* part,
              const std::unordered_set<std::uint32_t>& made = {});
// A copy of a shape of doc's model with fresh ids and its own text box stories, adopted by part.
std::uint32_t CopyShape(ooxml::OoxmlDocument& doc, ooxml::StoryPart* part, std::uint32_t shape);

// Puts the fragment at the target: rows above the target's row (or as a table at the start of a
// paragraph), text in place of the target's text. The target covers what was put.
void Put(RangeState& target, Fragment f);

}  // namespace kestrane::word::detail
