// The data pool block of a template: found in the main text or a text box and cut out of the
// document, its text kept for the steps that fill and run it.
#include "template/data_pool.h"

#include "core/report_run.h"

namespace kestrane {

std::string GetPoolText(ReportRun& R) {
  std::string result;
  if (!R.ScanFor("<DataPool>")) return result;
  R.GetSelectedText(result, "<DataPool>", "</DataPool>");
  // The line the block stood on goes too (with its paragraph mark when nothing else was on it).
  word::Selection selection = R.W.Selection();
  selection.HomeKey(word::wdLine);
  selection.EndKey(word::wdLine, word::wdExtend);
  selection.Delete(word::wdCharacter, 1);
  return result;
}

}  // namespace kestrane
