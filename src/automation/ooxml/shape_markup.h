// Floating shapes as the object model needs them, read from and written into a shape's markup (the
// run holding its DrawingML drawing or VML picture): its size and name, the markup with a new size
// or name, and a group's members as shapes of their own. A shape's kind is read once, when the
// document is loaded, and kept in the model.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "automation/model/doc_model.h"

namespace kestrane::word::ooxml {

enum class Dimension { Width, Height };

// In points; 0 when the markup gives none.
double ShapeSize(const std::string& markup, Dimension which);
std::string ShapeName(const std::string& markup);
std::string WithShapeSize(const std::string& markup, Dimension which, double points);
std::string WithShapeName(const std::string& markup, const std::string& name);

// One member of an ungrouped group: a run of its own holding it as a top-level shape at the place
// it had in the group, its kind, and how many of the group's text box contents (in order) are its.
struct GroupMember {
  std::string markup;
  model::ShapeKind kind = model::ShapeKind::Other;
  std::size_t boxes = 0;
};
// The members of a DrawingML or VML group; DrawingML members are numbered from firstId on.
// Throws when the shape is not a group, or is an inline DrawingML group.
std::vector<GroupMember> UngroupShape(const std::string& markup, long firstId);

}  // namespace kestrane::word::ooxml
