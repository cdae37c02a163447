// The search and replace primitives every template construct goes through: finding a text in the
// current region, replacing a tag by a value in one region or in the whole document (by way of
// the region walk), taking the text between two markers out of the document, ungrouping shapes.
// Word's selection is the working cursor: a search moves it onto what it found, a write puts text
// into it.
//
// A value that contains its own tag cannot make a replacement loop: the one-at-a-time loops go on
// searching after the text they have just written, and Word's replace-all never searches what it
// brought in.
#include <algorithm>
#include <string>
#include <vector>

#include "template/run_context.h"
#include "host/utf8.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/util/text.h"
#include "template/word_text.h"

namespace kestrane {
namespace {

// Word reads "^" as the start of a special code in a search text; tags are literal.
std::string LiteralFindText(const std::string& text) { return DoubleEvery(text, '^'); }

std::u16string ToUtf16(const std::string& utf8) { return Utf8AsUtf16(utf8); }

// Letter case folded as the document's search folds it (lengths stay).
std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) c = FoldCase(c);
  return text;
}

// Finds the tags with a known name in folded text, in order.
struct TagScan {
  std::u16string prefix, postfix;
  long maxNameLength;
  const RunContext::TTagLookup& lookup;
  const std::vector<bool>* values = nullptr;  // positions of value text: no tag holds one

  bool HoldsValue(std::size_t start, std::size_t end) const {
    if (values == nullptr || values->empty()) return false;
    for (std::size_t i = start; i < end && i < values->size(); ++i)
      if ((*values)[i]) return true;
    return false;
  }

  template <class OnTag>
  void Each(const std::u16string& folded, const OnTag& onTag) const {
    std::size_t from = 0;
    // The first postfix at or after a position stays the same, so a run of prefixes without a
    // name between them does not search the same text again and again.
    std::size_t post = std::u16string::npos;
    bool postKnown = false;
    for (;;) {
      const std::size_t ps = folded.find(prefix, from);
      if (ps == std::u16string::npos) break;
      const std::size_t pe = ps + prefix.size();
      if (!postKnown || post < pe) {
        post = folded.find(postfix, pe);
        postKnown = true;
      }
      if (post == std::u16string::npos) break;  // none after this prefix, nor after a later one
      const std::string* value = nullptr;
      if (static_cast<long>(post - pe) <= maxNameLength && !HoldsValue(ps, post + postfix.size()))
        value = lookup(folded.substr(pe, post - pe));
      if (value == nullptr) {
        from = ps + 1;  // a tag may start inside this one ("<#x<#name>")
        continue;
      }
      const std::size_t end = post + postfix.size();
      onTag(ps, end, value);
      from = end;
      postKnown = false;
    }
  }
};

}  // namespace

std::u16string RunContext::FoldedTagName(const std::string& AName) {
  return Folded(ToUtf16(AName));
}

bool RunContext::FindCurSelection(const std::string& AText) {
  return W.Selection().Find().Execute(LiteralFindText(AText), false, false, false, false, false,
                                      true, word::wdFindStop, false, "", word::wdReplaceNone);
}

bool RunContext::SearchMarker(const std::string& AText) {
  word::Find find = W.Selection().Find();
  find.Execute(LiteralFindText(AText), false, false, false, false, false, true, word::wdFindAsk,
               false, "", word::wdReplaceNone);
  return find.Found();
}

void RunContext::ReplaceWholeDoc(const std::string& ATag, const std::string& AValue,
                                bool AWideValue) {
  WalkRegions([&] { ReplaceCurSelection(nullptr, ATag, AValue, AWideValue); });
}

void RunContext::ReplaceCurSelection(const TRangeSource& ARange, const std::string& ATag,
                                    const std::string& AValue, bool /*AWideValue*/) {
  const std::string trimmed = Trim(AValue);
  const bool isLong = WordLength(trimmed) > kMaxReplaceAllLength;
  const bool special = trimmed.find('^') != std::string::npos;
  const std::string findText = LiteralFindText(ATag);

  if (ARange) {
    word::Range r = ARange();
    while (r.Find().Execute(findText, false, false, false, false, false, true, word::wdFindStop,
                            false, "", word::wdReplaceNone)) {
      r.SetText(AValue);
      const long after = r.End();
      // The object's range afresh (it has grown or shrunk), searched from after the value.
      r = ARange();
      if (after >= r.End()) break;
      r.SetStart(after);
    }
    return;
  }

  word::Selection selection = W.Selection();
  if (isLong || special) {
    while (selection.Find().Execute(findText, false, false, false, false, false, true,
                                    word::wdFindAsk, false, "", word::wdReplaceNone)) {
      selection.SetText(AValue);
      selection.Collapse(word::wdCollapseEnd);
    }
    return;
  }
  selection.Find().Execute(findText, false, false, false, false, false, true, word::wdFindContinue,
                           false, trimmed, word::wdReplaceAll);
}

bool RunContext::ReplaceTagsCurSelection(const std::string& APrefix, const std::string& APostfix,
                                        long AMaxNameLength, const TTagLookup& ALookup) {
  // The region's text is read once and the tags are found in it, letter case folded as Word's
  // search folds it; the values then go in from the last tag to the first, so that the positions
  // of the tags before each one stay as they were read.
  word::Selection selection = W.Selection();
  word::Range region = selection.Range();
  const long base = region.Start();
  std::u16string text = ToUtf16(region.Text());
  // A cell's or a row's end reads as "\r\a" and is one position: without the "\a" the text has one
  // character a position (no text holds that control character).
  if (static_cast<long>(text.size()) != region.End() - base)
    text.erase(std::remove(text.begin(), text.end(), u'\a'), text.end());
  if (static_cast<long>(text.size()) != region.End() - base || APrefix.empty() ||
      APostfix.empty())
    return false;  // positions cannot be told from the text
  // Value text already in the region (a parent report's, in a repeated block) holds no tag.
  const std::vector<bool> values = region.ValueMask();
  TagScan scan{Folded(ToUtf16(APrefix)), Folded(ToUtf16(APostfix)), AMaxNameLength, ALookup, &values};
  const std::u16string folded = Folded(text);
  struct Hit {
    std::size_t start, end;
    const std::string* value;
  };
  std::vector<Hit> hits;
  scan.Each(folded, [&](std::size_t start, std::size_t end, const std::string* value) {
    hits.push_back({start, end, value});
  });
  if (hits.empty()) return true;

  word::Range piece = selection.Range();
  auto write = [&] {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
      piece.SetRange(base + static_cast<long>(it->start), base + static_cast<long>(it->end));
      piece.SetText(*it->value);
    }
  };
  // Values written as values can make no tag with the text beside them.
  if (WDoc.MarkValues()) {
    write();
    return true;
  }
  // Replaced one tag after another, a value may make a new tag with the text beside it (a value
  // "<#" before "B>"), which a later tag's replacement then fills. Such a region is left to the
  // caller, which replaces it tag after tag.
  scan.values = nullptr;
  std::u16string result;
  result.reserve(folded.size());
  struct Span {
    std::size_t start, end;
  };
  std::vector<Span> written;
  std::size_t copied = 0;
  for (const Hit& hit : hits) {
    result.append(folded, copied, hit.start - copied);
    const std::size_t at = result.size();
    result += Folded(ToUtf16(*hit.value));
    written.push_back({at, result.size()});
    copied = hit.end;
  }
  result.append(folded, copied, std::u16string::npos);
  bool joined = false;
  std::size_t next = 0;  // the first written span that does not end before the tag
  scan.Each(result, [&](std::size_t start, std::size_t end, const std::string*) {
    while (next < written.size() && written[next].end < start) ++next;
    for (std::size_t i = next; i < written.size() && written[i].start <= end && !joined; ++i) {
      const Span& w = written[i];
      // A tag inside a value is the value's own text; one over a deleted tag's place joins the
      // text on both sides.
      joined = w.start == w.end ? start < w.start && end > w.start
                                : start < w.end && end > w.start && !(w.start <= start && end <= w.end);
    }
  });
  if (joined) return false;
  write();
  return true;
}

bool RunContext::SelectText(const std::string& AFromText, const std::string& AToText) {
  word::Selection selection = W.Selection();
  if (!SearchMarker(AFromText)) return false;
  W.SetSelection("");  // the start marker goes
  const long p = selection.Start();
  if (!SearchMarker(AToText)) return false;  // the start marker stays deleted
  selection.SetText("");
  const long q = selection.End();
  selection.SetStart(p);
  selection.SetEnd(q);
  return true;
}

bool RunContext::GetSelectedText(std::string& AInnerText, const std::string& AFromText,
                                const std::string& AToText) {
  if (!SelectText(AFromText, AToText)) return false;
  word::Selection selection = W.Selection();
  AInnerText = selection.Text();
  selection.SetText("");
  return true;
}

std::string CleanText(const std::string& ASource) {
  std::string out;
  out.reserve(ASource.size() + ASource.size() / 16);
  for (std::size_t i = 0; i < ASource.size(); ++i) {
    char c = ASource[i];
    if (c == '\r' && i + 1 < ASource.size() && ASource[i + 1] == '\n') continue;  // CR LF: LF
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void RunContext::UngroupAllShapes() {
  // Each pass ungroups the first group met, which changes the collection; groups inside groups
  // come up as top-level groups and are ungrouped by later passes.
  for (;;) {
    word::Shapes shapes = WDoc.Shapes();
    const long count = shapes.Count();
    bool ungrouped = false;
    for (long i = 1; i <= count; ++i) {
      word::Shape shape = shapes.Item(i);
      if (shape.Type() != word::msoGroup) continue;
      shape.Ungroup();
      // A group that stays a group would be met again and again: stop rather than spin.
      ungrouped = shapes.Count() != count || shapes.Item(i).Type() != word::msoGroup;
      break;
    }
    if (!ungrouped) return;
  }
}

}  // namespace kestrane
