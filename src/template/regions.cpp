// The region walk: the fixed order in which whole-document work visits a document (each text box
// with text, then every header and footer when NeedHeaderFooterProc, then every footnote, endnote
// and comment, then the main text), the searches that look through regions in their own orders,
// and the selection of a text box's text, a header or footer story or a note. Every header and footer of the document is reached: each
// section's primary, first-page and even-page ones, each story once (a section that inherits its
// header from the previous one adds nothing), and the text boxes anchored in them.
#include "template/run_context.h"

namespace kestrane {

bool RunContext::SelectShape(word::Shape AShape) {
  bool result = false;
  {
    word::TextFrame frame = AShape.TextFrame();
    if (frame.HasText()) {
      frame.TextRange().Select();
      result = true;
    }
  }
  if (!result) AShape.Select();
  return result;
}

void RunContext::WalkShapesAndBody(const TRegionOperation& AOperation) {
  const long count = WDoc.Shapes().Count();
  for (long i = 1; i <= count; ++i) {
    // An operation may take a shape's anchor with the text it deletes.
    if (i > WDoc.Shapes().Count()) break;
    if (SelectShape(WDoc.Shapes().Item(i))) AOperation();
  }
  WDoc.Content().Select();
  AOperation();
}

void RunContext::WalkRegions(const TRegionOperation& AOperation) {
  const long count = WDoc.Shapes().Count();
  for (long i = 1; i <= count; ++i) {
    if (i > WDoc.Shapes().Count()) break;
    if (SelectShape(WDoc.Shapes().Item(i))) AOperation();
  }
  if (Config.NeedHeaderFooterProc) {
    for (bool header : {true, false})
      for (int k = 1; SelectHeaderFooter(header, k); ++k) AOperation();
  }
  for (int k = 1; SelectNote(k); ++k) AOperation();
  WDoc.Content().Select();
  AOperation();
}

bool RunContext::FindWholeDoc(const std::string& AText, bool AInShapes, bool AInHeaderFooter) {
  if (AInShapes) {
    const long count = WDoc.Shapes().Count();
    for (long i = 1; i <= count; ++i)
      if (SelectShape(WDoc.Shapes().Item(i)) && FindCurSelection(AText)) return true;
  }
  if (AInHeaderFooter && Config.NeedHeaderFooterProc) {
    for (bool header : {true, false})
      for (int k = 1; SelectHeaderFooter(header, k); ++k)
        if (FindCurSelection(AText)) return true;
  }
  for (int k = 1; SelectNote(k); ++k)
    if (FindCurSelection(AText)) return true;
  WDoc.Content().Select();
  return FindCurSelection(AText);
}

std::vector<RunContext::TRangeSource> RunContext::RegionsOf(const word::Range& ARange) {
  std::vector<TRangeSource> out;
  word::ShapeRange shapes = ARange.ShapeRange();
  for (long i = 1; i <= shapes.Count(); ++i)
    if (word::TextFrame frame = shapes.Item(i).TextFrame(); frame.HasText())
      out.push_back([frame] { return frame.TextRange(); });
  for (word::Notes notes : {ARange.Footnotes(), ARange.Endnotes(), ARange.Comments()})
    for (long i = 1; i <= notes.Count(); ++i) out.push_back([note = notes.Item(i)] { return note.Range(); });
  return out;
}

bool RunContext::SelectNote(int AIndex) {
  if (AIndex == 1) {
    NoteRanges.clear();
    for (word::Notes notes : {WDoc.Footnotes(), WDoc.Endnotes(), WDoc.Comments()}) {
      for (long i = 1; i <= notes.Count(); ++i) {
        word::Range note = notes.Item(i).Range();
        NoteRanges.push_back(note);
        word::ShapeRange shapes = note.ShapeRange();
        for (long j = 1; j <= shapes.Count(); ++j) {
          word::TextFrame frame = shapes.Item(j).TextFrame();
          if (frame.HasText()) NoteRanges.push_back(frame.TextRange());
        }
      }
    }
  }
  if (AIndex < 1 || AIndex > static_cast<int>(NoteRanges.size())) return false;
  NoteRanges[static_cast<std::size_t>(AIndex - 1)].Select();
  W.Selection().WholeStory();  // the range may have shrunk with an edit at its ends
  return true;
}

bool RunContext::ScanFor(const std::string& AText) {
  WDoc.Content().Select();
  if (FindCurSelection(AText)) return true;
  const long count = WDoc.Shapes().Count();
  for (long i = 1; i <= count; ++i)
    if (SelectShape(WDoc.Shapes().Item(i)) && FindCurSelection(AText)) return true;
  return false;
}

const std::vector<word::Range>& RunContext::HeaderFooterStories(bool AHeader) {
  if (!(HeaderFooterDoc == WDoc) || HeaderFooterDoc.IsDead()) {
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
    // The text boxes anchored in headers and footers are filled with them, after them, as the
    // body's text boxes are filled with the body. Word's HeaderFooter.Shapes holds them all.
    if (count > 0) {
      word::Shapes shapes = sections.Item(1).Headers().Item(word::wdHeaderFooterPrimary).Shapes();
      for (long i = 1; i <= shapes.Count(); ++i) {
        word::TextFrame frame = shapes.Item(i).TextFrame();
        if (frame.HasText()) HeaderFooterRanges[0].push_back(frame.TextRange());
      }
    }
    HeaderFooterDoc = WDoc;
  }
  return HeaderFooterRanges[AHeader ? 0 : 1];
}

bool RunContext::SelectHeaderFooter(bool AHeader, int AIndex) {
  W.ActiveDocument().ActiveWindow().ActivePane().View().SetType(word::wdPrintView);
  const std::vector<word::Range>& stories = HeaderFooterStories(AHeader);
  if (AIndex < 1 || AIndex > static_cast<int>(stories.size())) return false;
  word::Range story = stories[AIndex - 1];
  story.Select();
  W.Selection().WholeStory();  // the range may have shrunk with an edit at its ends
  return true;
}

}  // namespace kestrane
