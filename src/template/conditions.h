// Conditions: "%IF " number "%THEN" text "%ELSE" text "%ENDIF" (step rs50_Conditions).
#pragma once

namespace kestrane {

class ReportRun;

// Every condition in the text boxes and the main text.
void ParseConditions(ReportRun& R);
// Every condition of the current region.
void ParseSelectionConditions(ReportRun& R);
// The condition whose "%IF " the selection rests on.
void ParseCurConditionInSelection(ReportRun& R);

}  // namespace kestrane
