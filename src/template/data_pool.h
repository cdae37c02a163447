// The data pool: the "<DataPool>" block of a template, cut out of the document before the steps
// run; its text is edited by the steps and its queries run in step rs40_DataPool.
#pragma once

#include <string>

namespace kestrane {

class ReportRun;

// The text between "<DataPool>" and "</DataPool>" in the main text or a text box (empty when
// there is none); the block goes from the document, and the line it stood on with it.
std::string GetPoolText(ReportRun& R);

}  // namespace kestrane
