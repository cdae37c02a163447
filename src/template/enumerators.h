// Enumerators: "%N" + counter number markers (step rs60_Numerators).
#pragma once

#include <cstddef>
#include <string>

namespace kestrane {

// The marker of counter k ("%N" + k).
std::string EnumeratorMarker(int k);
// The counter of a marker "%N" + digits at APos (any letter case), with the end of its digits;
// false when none starts there. The counter is read as render finds it: "%N12" is counter 1.
bool ReadEnumerator(const std::string& AText, std::size_t APos, int& ACounter, std::size_t& AEnd);

class RunContext;

// Every enumerator in the text boxes and the main text.
void ParseEnumerators(RunContext& R);
// Every enumerator of the current region.
void ParseSelectionEnumerators(RunContext& R);

}  // namespace kestrane
