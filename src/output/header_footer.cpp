// Headers, footers and window panes. The whole-document operations reach every header and footer
// of the document: each section's primary, first-page and even-page ones, each story once (a
// section that inherits its header from the previous one adds nothing). RemovePanes closes what
// visiting them leaves open and puts the selection back on the main text.
#include "kestrane/core/kestrane.h"

namespace kestrane {

const std::vector<word::Range>& TKestrane::HeaderFooterStories(bool AHeader) {
  if (!(HeaderFooterDoc == WDoc) || IsDispatchDead(HeaderFooterDoc)) {
    for (auto& ranges : HeaderFooterRanges) ranges.clear();
    word::Sections sections = WDoc.Sections();
    const long count = sections.Count();
    for (int h = 0; h < 2; ++h) {
      for (long i = 1; i <= count; ++i) {
        word::Section section = sections.Item(i);
        word::HeadersFooters kinds = h == 0 ? section.Headers() : section.Footers();
        for (int kind : {word::wdHeaderFooterPrimary, word::wdHeaderFooterFirstPage,
                         word::wdHeaderFooterEvenPages}) {
          word::HeaderFooter hf = kinds.Item(kind);
          if (hf.Exists() && !hf.LinkToPrevious()) HeaderFooterRanges[h].push_back(hf.Range());
        }
      }
    }
    HeaderFooterDoc = WDoc;
  }
  return HeaderFooterRanges[AHeader ? 0 : 1];
}

bool TKestrane::SelectHeaderFooter(bool AHeader, int AIndex) {
  W.ActiveDocument().ActiveWindow().ActivePane().View().SetType(word::wdPrintView);
  const std::vector<word::Range>& stories = HeaderFooterStories(AHeader);
  if (AIndex < 1 || AIndex > static_cast<int>(stories.size())) return false;
  word::Range story = stories[AIndex - 1];
  story.Select();
  W.Selection().WholeStory();  // the range may have shrunk with an edit at its ends
  return true;
}

void TKestrane::RemovePanes() {
  W.ActiveWindow().View().SetSplitSpecial(word::wdPaneNone);
  WDoc.Content().Select();
}

}  // namespace kestrane
