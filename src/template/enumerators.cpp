// Enumerators: each "%N" + k marker becomes the current value of counter k. A "+" after the marker
// counts up first, a capital "S" restarts at 1, and a blank or control character after it is
// replaced by the number; any other character stays after the number. Counters start at 1 in each
// region (every text box, the main text) and must be used without gaps: counter k is looked for
// only when counter k - 1 was found.
//
// A marker at the very end of a paragraph or a table cell keeps that paragraph's or cell's mark:
// the number goes in before the mark, where typing over it would have joined the paragraph to the
// next one.
#include <string>

#include "template/enumerators.h"

#include "template/run_context.h"
#include "util/ascii.h"

namespace kestrane {
namespace {

// A paragraph mark, or a cell or row end mark ("\r\a"): structure, not text to type over.
bool IsMark(const std::string& c) { return !c.empty() && (c[0] == '\r' || c[0] == '\a'); }

}  // namespace

std::string EnumeratorMarker(int k) { return "%N" + std::to_string(k); }

bool ReadEnumerator(const std::string& AText, std::size_t APos, int& ACounter, std::size_t& AEnd) {
  if (APos + 2 >= AText.size() || AText[APos] != '%' || AsciiLower(AText[APos + 1]) != 'n') return false;
  const char d = AText[APos + 2];
  if (d < '1' || d > '9') return false;
  // Counters 1 to 9 have one digit; "%N1" is also the start of "%N10" to "%N19", which the
  // search for counter 1 finds first.
  ACounter = d - '0';
  AEnd = APos + 3;
  return true;
}

void ParseEnumerators(RunContext& R) {
  R.WalkShapesAndBody([&R] { ParseSelectionEnumerators(R); });
}

void ParseSelectionEnumerators(RunContext& R) {
  word::Selection selection = R.W.Selection();
  int k = 1;
  const long regionStart = selection.Start();
  bool found = R.SearchMarker(EnumeratorMarker(k));
  while (found) {
    int v = 1;
    while (found) {
      selection.SetText("");  // the marker
      selection.MoveRight(word::wdCharacter, 1, word::wdExtend);
      const std::string c = selection.Text();
      if (c == "+") {
        ++v;
      } else if (c == "S") {
        v = 1;
      } else if (IsMark(c) || (!c.empty() && static_cast<unsigned char>(c[0]) > 32)) {
        selection.MoveLeft(word::wdCharacter, 1, word::wdMove);  // before c, which stays
      }
      selection.TypeText(std::to_string(v));
      found = R.SearchMarker(EnumeratorMarker(k));
    }
    selection.SetStart(regionStart);
    selection.SetEnd(regionStart);
    ++k;
    found = R.SearchMarker(EnumeratorMarker(k));
  }
}

}  // namespace kestrane
