// Conditions: "%IF " number "%THEN" text "%ELSE" text "%ENDIF" keeps the first text when the
// number is greater than 0, else the second; the markers and the number go. Conditions do not
// nest (each marker pairs with the next of its kind). A number that does not convert leaves
// "CONDITION ERROR-" and the text in its place. Text boxes and the main text are processed; headers
// and footers are not.
//
// An empty branch removes nothing: the text to drop is deleted only when there is some, so a
// "%THEN%ELSE" with nothing between never takes the character after it.
//
// With the component's Conditions at Values, what is no whole number is read as a condition on
// values (condition_expr.h), its values told apart from the template's own text by the document's
// value marks; %ELSE may then be left out (a %ENDIF before the next %ELSE ends the condition), and
// a condition neither reading takes is, beside its CONDITION ERROR, a warning with its place.
#include "template/conditions.h"

#include <algorithm>

#include "host/utf8.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/automation/outline.h"
#include "template/condition_expr.h"
#include "template/run_context.h"
#include "template/template_check.h"

namespace kestrane {
namespace {

constexpr std::size_t kShownConditionLength = 80;

// The first n characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return text.substr(0, i);
}

// Deletes [from, to) through the selection, unless it is empty.
void DeleteSpan(word::Selection& selection, long from, long to) {
  if (to <= from) {
    selection.SetStart(from);
    selection.SetEnd(from);
    return;
  }
  selection.SetStart(from);
  selection.SetEnd(to);
  selection.Delete(word::wdCharacter, 1);
}

}  // namespace

bool ConditionValue(const std::string& AText, std::int32_t& AValue) {
  try {
    AValue = std::max<std::int32_t>(StrToInt(Trim(AText)), 0);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

void ParseConditions(RunContext& R) {
  R.WalkShapesAndBody([&R] { ParseSelectionConditions(R); });
}

void ParseSelectionConditions(RunContext& R) {
  bool found = R.SearchMarker(kIfMarker);
  while (found) {
    ParseCurConditionInSelection(R);
    found = R.SearchMarker(kIfMarker);
  }
}

void ParseCurConditionInSelection(RunContext& R) {
  word::Selection selection = R.W.Selection();
  selection.SetText("");  // "%IF "
  const long p1 = selection.Start();
  if (!R.SearchMarker(kThenMarker)) return;
  selection.SetText("");
  const long p2 = selection.End();
  selection.SetStart(p1);
  selection.SetEnd(p2);
  const std::string condition = Trim(selection.Text());
  const bool onValues = R.Config.ValueConditions;
  std::int32_t value = 0;
  bool readable = ConditionValue(condition, value);
  std::string why;
  if (!readable && onValues) {
    const word::Range text = selection.Range();
    const ConditionOutcome outcome = EvaluateCondition(Utf8AsUtf16(text.Text()), text.ValueMask(), &why);
    readable = outcome != ConditionOutcome::Unreadable;
    value = outcome == ConditionOutcome::True ? 1 : 0;
  }
  if (!readable) {
    if (onValues) {
      const std::string place = PlaceMessage(word::PlaceOf(selection.Range()));
      R.Services.Warn("warning: the condition \"" + FirstCharacters(condition, kShownConditionLength) +
                              "\" cannot be read" + (why.empty() ? "" : " (" + why + ")") +
                              (place.empty() ? "" : " (at " + place + ")"));
    }
    selection.SetText("CONDITION ERROR-" + FirstCharacters(condition, kShownConditionLength) +
                      "..");
    // The next search starts after the message, which may quote a marker.
    selection.Collapse(word::wdCollapseEnd);
    return;
  }
  selection.SetText("");  // the condition
  if (onValues) {
    // Without a %ELSE before its %ENDIF, the condition keeps or drops its one text.
    const long endIf = R.SearchMarker(kEndIfMarker) ? selection.Start() : -1;
    selection.SetStart(p1);
    selection.SetEnd(p1);
    const bool hasElse = R.SearchMarker(kElseMarker) && (endIf < 0 || selection.Start() < endIf);
    if (!hasElse && endIf >= 0) {
      selection.SetStart(p1);
      selection.SetEnd(p1);
      R.SearchMarker(kEndIfMarker);
      selection.SetText("");
      const long end = selection.End();
      if (value == 0) DeleteSpan(selection, p1, end);
      return;
    }
    if (!hasElse) return;
  } else if (!R.SearchMarker(kElseMarker)) {
    return;
  }
  selection.SetText("");
  const long p3 = selection.End();
  if (value == 0) DeleteSpan(selection, p1, p3);  // the text for true
  const long p4 = selection.Start();
  if (!R.SearchMarker(kEndIfMarker)) return;
  selection.SetText("");
  const long p5 = selection.End();
  if (value > 0) DeleteSpan(selection, p4, p5);  // the text for false
}

}  // namespace kestrane
