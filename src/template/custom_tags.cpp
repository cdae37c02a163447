// Tags filled with a text the application gives directly: custom tag values (name=value lines
// of CustTagValues, replaced everywhere in the document and in the data pool text) and the tags
// still left at the end, which the OnTag event answers one at a time.
//
// An OnTag answer is never searched again: the loop goes on after the text just written, so an
// answer that holds a tag cannot keep the loop going; such a tag stays in the report as text.
#include "kestrane/core/kestrane.h"
#include "kestrane/util/text.h"

namespace kestrane {

void TKestrane::ParseCustTagValues() {
  const TStrings& values = *FCustTagValues;
  const int count = values.Count();
  for (int i = 0; i < count; ++i) {
    const std::string name = values.Names(i);
    const std::string value = values.Values(name);  // the first line of that name
    const std::string tag = FMarks->Prefix() + name + FMarks->Postfix();
    ReplaceWholeDoc(tag, value, false);
    Temp_pool = ReplaceUpStr(Temp_pool, tag, value);
  }
}

void TKestrane::ParseFoundTags() {
  if (!FOnTag) return;
  WalkRegions([this] { xParseFoundTags(); });
}

void TKestrane::xParseFoundTags() {
  word::Selection selection = W.Selection();
  while (SelectText(FMarks->Prefix(), FMarks->Postfix())) {
    if (!FOnTag) return;
    std::string tagValue = selection.Text();  // the tag's name, its marks already gone
    FOnTag(this, tagValue);
    selection.SetText(tagValue);
    selection.Collapse(word::wdCollapseEnd);
  }
}

}  // namespace kestrane
