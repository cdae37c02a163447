// Conditions on values: what a condition says when it is more than a whole number. Operands are
// numbers, dates (ISO), quoted text ('…' or "…", straight or curly quotes) or bare words; they
// compare with =, <>, <, <=, >, >= (as numbers when both are numbers, as dates when both are
// dates, else as text, letter case aside for = and <>), combine with and, or, not and
// parentheses, and an operand alone is true unless it is empty, 0, false or False; a condition of
// nothing at all (a value that wrote nothing) is false.
//
// The operators come from the template's own text only: a stretch the report wrote (a value,
// told by `values`) is one operand whatever it holds, so that a value "1 or 1" is that text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

enum class ConditionOutcome { True, False, Unreadable };

// `values[i]` tells whether text[i] came from a value (empty: none did). `why`, when given, is
// told what could not be read.
ConditionOutcome EvaluateCondition(std::u16string_view text, const std::vector<bool>& values,
                                   std::string* why = nullptr);

}  // namespace kestrane
