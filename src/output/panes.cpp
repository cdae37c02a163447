// Window panes: what visiting headers and footers leaves open is closed after a parse, and the
// selection goes back to the main text.
#include "template/report_run.h"

namespace kestrane {

void ReportRun::RemovePanes() {
  W.ActiveWindow().View().SetSplitSpecial(word::wdPaneNone);
  WDoc.Content().Select();
}

}  // namespace kestrane
