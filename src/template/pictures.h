// Pictures and memos put into the document from dataset fields or files: the picture test of a
// blob, the insertion of a picture at the selection (shrunk to the text box that holds it), the
// insertion of a memo's contents, and the replacement of a picture field's tags.
#pragma once

#include <string>

#include "template/run_context.h"

namespace kestrane {

class TField;
class TPicture;

// Whether the field holds a picture: a graphic field that is not null, or a blob whose first
// bytes carry a known image signature.
bool IsGraphicFieldSupposed(TField* AField);
// Inserts the picture file at the selection, which it replaces. In a text box it is made smaller,
// proportions kept, until it fits the box; in a table cell, until it fits the cell's width;
// elsewhere it keeps its size.
word::InlineShape InsertPictureFromFile(RunContext& R, const std::string& AFileName);
void InsertPicture(RunContext& R, const TPicture* APicture);
// The field's picture at the selection; a null field deletes the selection.
void InsertGraphicField(RunContext& R, TField* AField);
// The memo's contents (RTF or plain text, converted as a file) at the selection.
void InsertMemoField(RunContext& R, TField* AField);
// Replaces each ATag from the selection on (or in the range ARange gives, when set) by the
// field's picture, or deletes it when the field is null.
void ParseCurSelectionGraphicField(RunContext& R, const RunContext::TRangeSource& ARange,
                                   const std::string& ATag, TField* AField);
// The same in every region of the document.
void ParseWholeDocGraphicField(RunContext& R, const std::string& ATag, TField* AField);

}  // namespace kestrane
