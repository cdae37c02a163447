// Word's content controls filled from the report's values: a control whose tag or title names a
// custom tag (NAME) or a dataset field (FIELD, DS.FIELD) shows that value as its kind takes it
// (text, rich text, a date in the control's format, a checkbox's state, a list's item), its
// placeholder gone; then the control is removed and its content kept, unless KeepControls.
#pragma once

#include <string>

namespace kestrane {

class RunContext;
struct RunConfig;

// What a control's name names: a custom tag, a dataset field, or nothing given.
struct ControlValueName {
  std::string Name;     // the tag or title that named it
  bool CustomTag = false;
  std::string Dataset;  // the field's dataset and name
  std::string Field;
  bool Named() const { return CustomTag || !Dataset.empty(); }
};
ControlValueName ResolveControlName(const RunConfig& k, const std::string& AName);

// Fills the controls of every text box, header, footer, note and the main text.
void ParseContentControls(RunContext& R);
// Repeating section controls of the main text whose tag or title names a dataset, around
// paragraphs: their first item is run once per record as a repeated block (the controls inside it
// filled with that record's fields); the section's and the item's containers go.
void ParseRepeatingSections(RunContext& R);

}  // namespace kestrane
