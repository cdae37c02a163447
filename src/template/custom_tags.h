// Custom tag values (step rs10_CustTagValues) and the tags left for the OnTag event (step
// rs70_OnTag).
#pragma once

namespace kestrane {

class ReportRun;

// Replaces every tag named by a CustTagValues line by its value, in every region and in the data
// pool text.
void ParseCustTagValues(ReportRun& R);
// The same, one line after the other over the whole document.
void ParseCustTagValuesPairByPair(ReportRun& R);
// Hands each tag left in every region to OnTag and writes its answer in the tag's place.
void ParseFoundTags(ReportRun& R);
// ParseFoundTags in the current region.
void xParseFoundTags(ReportRun& R);

}  // namespace kestrane
