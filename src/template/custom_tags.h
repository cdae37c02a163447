// Custom tag values (step rs10_CustTagValues) and the tags left for the OnTag event (step
// rs70_OnTag).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane {

class RunContext;

// A tag in a paragraph's text: the prefix at start, its name from nameStart to nameEnd, the postfix
// ending at end. A prefix with no postfix after it in the paragraph is not closed: its name then
// runs to the paragraph's end.
struct TagSpan {
  std::size_t start = 0, nameStart = 0, nameEnd = 0, end = 0;
  bool closed = false;
};
// The next tag at or after from in one paragraph's text (marks compared without regard to letter
// case); false when no prefix follows.
bool NextTag(std::string_view AText, std::size_t AFrom, std::string_view APrefix,
             std::string_view APostfix, TagSpan& ATag);
// Whether a name found between two marks crosses a paragraph or cell mark: then the marks are no
// tag's.
bool CrossesMark(std::string_view AName);

// Replaces every tag named by a CustTagValues line by its value, in every region and in the data
// pool text.
void ParseCustTagValues(RunContext& R);
// The same, one line after the other over the whole document.
void ParseCustTagValuesPairByPair(RunContext& R);
// The data pool text's part of both: each line's tag replaced by its value as one SQL literal.
void ParseCustTagValuesInPool(RunContext& R);
// Hands each tag left in every region to OnTag and writes its answer in the tag's place.
void ParseFoundTags(RunContext& R);
// ParseFoundTags in the current region.
void xParseFoundTags(RunContext& R);

}  // namespace kestrane
