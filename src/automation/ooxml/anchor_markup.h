// What the object model asks of the markup kept for anchors and inline containers: whether an
// anchor is a bookmark's start or end, the comment an anchor belongs to, whether a container is a
// simple field or a content control, and a field's instruction text.
#pragma once

#include <string>

namespace kestrane::word::ooxml {

bool IsBookmark(const std::string& anchorXml);
// The id of the comment that a comment's range start or end, or the run holding its reference,
// names; "" for other markup.
std::string CommentIdOf(const std::string& anchorXml);
bool IsSimpleField(const std::string& containerXml);
// Whether a container (inline, or around blocks, rows or cells) is a content control (w:sdt).
bool IsContentControl(const std::string& containerXml);
// The instruction of a simple field's start, or the instruction text of a complex field's code
// run.
std::string FieldInstruction(const std::string& xml);

}  // namespace kestrane::word::ooxml
