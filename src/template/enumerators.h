// Enumerators: "%N" + counter number markers (step rs60_Numerators).
#pragma once

namespace kestrane {

class ReportRun;

// Every enumerator in the text boxes and the main text.
void ParseEnumerators(ReportRun& R);
// Every enumerator of the current region.
void ParseSelectionEnumerators(ReportRun& R);

}  // namespace kestrane
