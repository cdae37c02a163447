// Conditions: "%IF " number "%THEN" text "%ELSE" text "%ENDIF" (step rs50_Conditions).
#pragma once

#include <cstdint>
#include <string>

namespace kestrane {

inline constexpr const char* kIfMarker = "%IF ";
inline constexpr const char* kThenMarker = "%THEN";
inline constexpr const char* kElseMarker = "%ELSE";
inline constexpr const char* kEndIfMarker = "%ENDIF";
// The number of a condition's text (trimmed; a whole number, negative ones as 0); false when the
// text is no whole number.
bool ConditionValue(const std::string& AText, std::int32_t& AValue);

class RunContext;

// Every condition in the text boxes and the main text.
void ParseConditions(RunContext& R);
// Every condition of the current region.
void ParseSelectionConditions(RunContext& R);
// The condition whose "%IF " the selection rests on.
void ParseCurConditionInSelection(RunContext& R);

}  // namespace kestrane
