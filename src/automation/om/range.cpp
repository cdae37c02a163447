// Range, Selection and Font: live spans of one story and what Word's cursor does with them. Every
// editing call is one undo step; new text takes the formatting Word would give it (the first
// character replaced, else the one before in the paragraph, else the one after).
#include <algorithm>
#include <unordered_map>

#include "automation/model/utf.h"
#include "automation/om/state.h"
#include "automation/ooxml/run_format.h"

namespace kestrane::word {

using detail::RangeState;
using model::Story;

namespace detail {

// From Register on, the story is expected to know this span by its address, so the span has to be
// taken off before its memory goes. A null span.story means there is nothing left to leave.
RangeState::~RangeState() {
  if (span.story) span.story->Unregister(&span);
}

// Checks the document's existence first, then its own Check, then that the span still has a story.
// The returned pointer keeps the DocState alive while the caller works with it.
std::shared_ptr<DocState> RangeState::Doc() const {
  auto d = doc.lock();
  if (!d) throw Exception("The object is not connected: the document has been closed");
  d->Check();
  if (!span.story) throw Exception("The object is not connected: its story no longer exists");
  return d;
}

// Doc() is called for its exceptions: past it, span.story is known not to be null. The reference
// returned does not itself keep the document alive.
model::Story& RangeState::Story() const {
  Doc();
  return *span.story;
}

// Set clamps to the length of the span's story, so registration with the new story has to come
// first. Within the same story the registration stays and just the positions change.
void RangeState::MoveTo(model::Story* story, long start, long end) {
  if (span.story != story) {
    if (span.story) span.story->Unregister(&span);
    story->Register(&span);
  }
  Set(start, end);
}

// Forces a pair into 0 <= start <= end <= length. A reversed pair collapses at start instead of
// being swapped: Set(8, 3) in a story of length 20 gives 8..8. Callers that want a swap, such as
// SetRange, do it first. Without a story the length counts as 0, which gives 0..0.
void RangeState::Set(long start, long end) {
  long len = span.story ? span.story->Length() : 0;
  start = std::clamp(start, 0L, len);
  end = std::clamp(end, 0L, len);
  if (end < start) end = start;
  span.start = start;
  span.end = end;
}

// The result has a span of its own, so moving it leaves the range it was made from where it is.
std::shared_ptr<RangeState> RangeState::Make(const std::shared_ptr<DocState>& doc,
                                             model::Story* story, long start, long end) {
  auto r = std::make_shared<RangeState>();
  r->doc = doc;
  story->Register(&r->span);
  r->Set(start, end);
  return r;
}

// CR LF, a lone LF and a lone CR each become one \r, the paragraph mark; tab, \v and \f stay, and
// other characters below 0x20 are dropped. So "a\r\nb\nc" becomes "a\rb\rc". Callers that shift
// positions must count this result, not their input.
std::u16string NormalizeText(const std::string& utf8) {
  // Filtered in place: the text only ever shrinks.
  std::u16string out = Utf8ToUtf16(utf8);
  std::size_t o = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char16_t c = out[i];
    if (c == u'\r') {
      out[o++] = u'\r';
      if (i + 1 < out.size() && out[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out[o++] = u'\r';
    } else if (c == u'\t' || c == u'\v' || c == u'\f' || c >= 0x20) {
      out[o++] = c;
    }
  }
  out.resize(o);
  return out;
}

// Looks within the paragraph that holds start. A range beginning on the paragraph mark (offset
// equal to size) has no character to take there, so it falls through to the one before the mark.
// An empty paragraph tries its typing run, then its mark's formatting, and id 0 remains when it
// has neither.
std::uint32_t RunForInsertion(const model::Story& story, long start, long end) {
  model::Location loc = story.Locate(start);
  const model::Para& p = story.At(loc.index);
  long size = static_cast<long>(p.text.size());
  std::uint32_t id = 0;
  if (start < end && loc.offset < size) {
    id = p.runs[loc.offset];
  } else if (loc.offset > 0) {
    id = p.runs[loc.offset - 1];
  } else if (loc.offset < size) {
    id = p.runs[loc.offset];
  } else if (p.typingRun) {
    id = p.typingRun;
  } else if (p.props) {
    // An empty paragraph: what is typed takes the mark's character formatting.
    model::DocModel& m = const_cast<model::DocModel&>(story.Doc());
    std::string markProps = ooxml::MarkRunShell(m.Blob(p.props));
    if (!markProps.empty()) id = m.InternRun(markProps);
  }
  const model::RunEntry& e = story.Doc().Run(id);
  // A run that carries an object lends its formatting but not the object: a run is interned from
  // the props alone, so that inserted text is not tied to the object.
  if (!e.object.empty()) id = const_cast<model::DocModel&>(story.Doc()).InternRun(e.props);
  return id;
}

// The shared path for SetText, TypeText and the Insert methods. It returns where the written text
// ends, which callers use to place the range. A run passed in wins over both the neighbouring
// formatting and the pending one.
long WriteText(RangeState& r, long start, long end, const std::u16string& text,
               const std::uint32_t* run) {
  model::Story& s = r.Story();
  model::EditStep step(s.Doc());
  std::uint32_t id = run ? *run : RunForInsertion(s, start, end);
  // Pending formatting counts for a pure insertion at the position where it was set, with the
  // story's edit stamp unchanged. Bold set at 12 applies to text typed at 12, but not at 13, nor
  // at 12 once the stamp has changed.
  if (!run && r.hasPending && start == end && r.pendingPos == start &&
      r.pendingStamp == s.EditStamp())
    id = r.pendingRun;
  // Cleared even when it was not used, so that a choice made for one caret cannot surface in a
  // later write.
  r.hasPending = false;
  return s.ReplaceText(start, end, text, id);
}

}  // namespace detail

namespace {

// The entry check of the public methods: it throws for an empty reference, a closed document or a
// lost story, so the code after it can use the state directly.
RangeState& R(const std::shared_ptr<RangeState>& s) {
  if (!s) throw Exception("The object is not connected: empty range reference");
  s->Doc();
  return *s;
}

// Backs the IsDead methods, so it answers where R would throw. It follows the document's weak link
// to the application as well: a document whose application has gone counts as dead.
bool Dead(const std::shared_ptr<RangeState>& s) {
  if (!s || !s->span.story) return true;
  auto d = s->doc.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

// The kind is all that is looked at, so a header or footer story is reported as the primary one
// whichever pages it serves.
int StoryTypeOf(const Story& s) {
  switch (s.GetKind()) {
    case Story::Kind::Main: return wdMainTextStory;
    case Story::Kind::Header: return wdPrimaryHeaderStory;
    case Story::Kind::Footer: return wdPrimaryFooterStory;
    case Story::Kind::TextBox: return wdTextFrameStory;
    case Story::Kind::Footnote: return wdFootnotesStory;
    case Story::Kind::Endnote: return wdEndnotesStory;
    case Story::Kind::Comment: return wdCommentsStory;
  }
  return wdMainTextStory;
}

int InformationOf(const RangeState& r, int type) {
  const Story& s = r.Story();
  switch (type) {
    case wdWithInTable: {
      model::Location loc = s.Locate(r.Start());
      return s.At(loc.index).depth > 0 ? 1 : 0;
    }
    case wdStartOfRangeRowNumber:
    case wdEndOfRangeRowNumber: {
      model::Location loc = s.Locate(type == wdStartOfRangeRowNumber ? r.Start() : r.End());
      int depth = s.At(loc.index).depth;
      // Outside a table there is no row, and the answer is -1 rather than an exception.
      if (depth == 0) return -1;
      return static_cast<int>(s.RowNumber(loc.index, depth));
    }
    case wdStartOfRangeColumnNumber: {
      // The cell's number in its row of the innermost table: the cell ends before it, plus one.
      model::Location loc = s.Locate(r.Start());
      int depth = s.At(loc.index).depth;
      if (depth == 0) return -1;
      std::size_t first, last;
      if (!s.RowByNumber(s.TableFirst(loc.index, depth), depth, s.RowNumber(loc.index, depth), first, last)) return -1;
      int cell = 1;
      // Cells of nested tables have a greater depth, so their ends are passed over. With two cell
      // ends of this depth before the position, the answer is 3.
      for (std::size_t u = first; u < loc.index; ++u)
        if (s.At(u).depth == depth && s.At(u).mark == model::Mark::CellEnd) ++cell;
      return cell;
    }
    default:
      throw Exception("Not supported: Information(" + std::to_string(type) + ")");
  }
}

// Straight quotes typed become typographic ones, opening after a blank or an opening bracket.
std::u16string SmartQuotes(const std::u16string& text, char16_t before) {
  std::u16string out = text;
  char16_t prev = before;
  for (char16_t& c : out) {
    // prev is the character after conversion, which is why the curly opening quotes are listed:
    // "'a'" after a blank becomes 0x201C, 0x2018, a, 0x2019, 0x201D. A quote after a letter
    // closes, so the apostrophe in don't becomes 0x2019. Zero means that nothing stands before the
    // text.
    bool opening = prev == 0 || prev == u' ' || prev == u'\t' || prev == u'\r' || prev == u'\v' ||
                   prev == u'(' || prev == u'[' || prev == u'{' || prev == 0x201C || prev == 0x2018;
    if (c == u'"') c = opening ? 0x201C : 0x201D;
    else if (c == u'\'') c = opening ? 0x2018 : 0x2019;
    prev = c;
  }
  return out;
}

// A line here is a stretch between manual breaks (\v) or paragraph edges; no page layout is
// consulted. For "ab\vcd" in a paragraph starting at 10, position 14 gives 13, just after the
// break.
long LineStart(const Story& s, long pos) {
  model::Location loc = s.Locate(pos);
  const model::Para& p = s.At(loc.index);
  long k = std::min<long>(loc.offset, static_cast<long>(p.text.size()));
  while (k > 0 && p.text[k - 1] != u'\v') --k;
  return loc.unitStart + k;
}

// Stops in front of the break or the paragraph mark: in the same text, position 10 gives 12. A
// position already on either one is returned unchanged.
long LineEnd(const Story& s, long pos) {
  model::Location loc = s.Locate(pos);
  const model::Para& p = s.At(loc.index);
  long k = loc.offset;
  while (k < static_cast<long>(p.text.size()) && p.text[k] != u'\v') ++k;
  return loc.unitStart + k;
}

void SelectRange(RangeState& r) {
  auto doc = r.Doc();
  auto& w = *doc->window;
  // The window's own selection is already in place, and returning here also keeps the direction in
  // its activeEnd.
  if (&r == w.selection.get()) return;
  model::Story* story = r.span.story;
  if (story == doc->doc->Main()) w.seekView = wdSeekMainDocument;
  w.selection->MoveTo(story, r.Start(), r.End());
  w.selection->activeEnd = true;
}

}  // namespace

// Sets the range, widened to whole rows where one end lies deeper in tables than the other. From a
// body paragraph (depth 0) into a nested table's cell (depth 2), the row taken is the one at depth
// 1, the outer table's, and end moves past its last unit. Ends at equal depth stay as given.
void detail::SetCoveringRows(RangeState& r, long start, long end) {
  Story& s = r.Story();
  start = std::clamp(start, 0L, s.Length());
  end = std::clamp(end, start, s.Length());
  if (end > start) {
    // end is exclusive, so the last covered unit is found from end - 1. Looking up end itself
    // would name the next paragraph when the range stops just after a mark.
    std::size_t su = s.Locate(start).index, eu = s.Locate(end - 1).index;
    int ds = s.At(su).depth, de = s.At(eu).depth;
    std::size_t first, last;
    if (de > ds && s.RowBounds(eu, ds + 1, first, last)) end = std::max(end, s.StartOf(last) + s.At(last).Length());
    // The mirror case, where start moves back to the first unit of the row. Through min here and
    // max above, the range can grow but not shrink.
    if (ds > de && s.RowBounds(su, de + 1, first, last)) start = std::min(start, s.StartOf(first));
  }
  r.Set(start, end);
}

// ---- Range ----

bool Range::IsDead() const { return Dead(state_); }
long Range::Start() const { return R(state_).Start(); }
long Range::End() const { return R(state_).End(); }

// A start beyond the current end drags the end along: 4..9 with SetStart(12) gives 12..12 in body
// text. Because of the row rule, start can also land earlier than asked.
void Range::SetStart(long start) {
  RangeState& r = R(state_);
  long len = r.Story().Length();
  start = std::clamp(start, 0L, len);
  detail::SetCoveringRows(r, start, std::max(start, r.End()));
}

// An end before the start pulls the start down with it: 4..9 with SetEnd(2) gives 2..2 in body
// text.
void Range::SetEnd(long end) {
  RangeState& r = R(state_);
  long len = r.Story().Length();
  end = std::clamp(end, 0L, len);
  detail::SetCoveringRows(r, std::min(end, r.Start()), end);
}

void Range::SetRange(long start, long end) {
  RangeState& r = R(state_);
  if (end < start) std::swap(start, end);
  detail::SetCoveringRows(r, start, end);
}

std::string Range::Text() const {
  RangeState& r = R(state_);
  return Utf16ToUtf8(r.Story().Text(r.Start(), r.End()));
}

// The mask has one entry per UTF-16 unit of the range, so its indexes do not match byte offsets in
// the UTF-8 string that Text returns. An empty range gives an empty mask.
std::vector<bool> Range::ValueMask() const {
  RangeState& r = R(state_);
  const Story& s = r.Story();
  const model::DocModel& m = s.Doc();
  const long start = r.Start(), end = r.End();
  std::vector<bool> mask(static_cast<std::size_t>(std::max(0L, end - start)), false);
  if (!m.HasValues() || mask.empty()) return mask;
  const model::Location loc = s.Locate(start);
  long pos = start;
  for (std::size_t i = loc.index; i < s.Count() && pos < end; ++i) {
    const model::Para& p = s.At(i);
    // The first paragraph is entered at the range's offset, later ones at 0. The step over the
    // mark after this loop keeps pos in line with story positions, and the mark's own entry stays
    // false.
    for (std::size_t k = i == loc.index ? static_cast<std::size_t>(loc.offset) : 0;
         k < p.text.size() && pos < end; ++k, ++pos)
      if (m.IsValue(p.runs[k])) mask[static_cast<std::size_t>(pos - start)] = true;
    ++pos;  // the mark
  }
  return mask;
}

void Range::SetText(const std::string& text) {
  RangeState& r = R(state_);
  long start = r.Start();
  // The end comes from the write, not from the old range, so the range covers the new text
  // whatever its length.
  long end = detail::WriteText(r, start, r.End(), detail::NormalizeText(text));
  r.Set(start, end);
}

Find Range::Find() const {
  R(state_);
  return word::Find(state_);
}

// Font gets this range's own state, not a copy, so formatting set on an empty range is still
// pending there when text is next written through the range.
Font Range::Font() const {
  R(state_);
  return word::Font(state_);
}

Fields Range::Fields() const {
  R(state_);
  return word::Fields(state_);
}

void Range::Select() { SelectRange(R(state_)); }

Range Range::FormattedText() const {
  RangeState& r = R(state_);
  return word::Range(RangeState::Make(r.Doc(), r.span.story, r.Start(), r.End()));
}

void Range::SetFormattedText(const word::Range& source) {
  RangeState& r = R(state_);
  detail::PutFormattedText(r, source.State());
}

void Range::Collapse(int direction) {
  RangeState& r = R(state_);
  long p = direction == wdCollapseEnd ? r.End() : r.Start();
  r.Set(p, p);
}

// Both ends are read before the write, since the span is live and may move with the edit. Setting
// them from the saved values takes the new text in: 5..8 with two characters inserted gives 5..10.
void Range::InsertBefore(const std::string& text) {
  RangeState& r = R(state_);
  long start = r.Start(), end = r.End();
  std::u16string t = detail::NormalizeText(text);
  detail::WriteText(r, start, start, t);
  r.Set(start, end + static_cast<long>(t.size()));
}

// The text goes in at end as a pure insertion, so its formatting comes from the character before
// end when the paragraph has one there.
void Range::InsertAfter(const std::string& text) {
  RangeState& r = R(state_);
  long start = r.Start(), end = r.End();
  std::u16string t = detail::NormalizeText(text);
  detail::WriteText(r, end, end, t);
  r.Set(start, end + static_cast<long>(t.size()));
}

void Range::InsertParagraphAfter() {
  RangeState& r = R(state_);
  Story& s = r.Story();
  model::EditStep step(s.Doc());
  // A range that ends with a paragraph mark gets the new paragraph after that mark; the text of
  // the paragraph and everything anchored in it (field ends, bookmarks) stay where they were.
  long at = r.End();
  if (at > r.Start() && s.CharAt(at - 1) == u'\r') --at;
  // An empty range at the very end of the story would otherwise insert behind its last mark; the
  // position is held in front of that mark.
  at = std::min(at, s.Length() - 1);
  const model::Location loc = s.Locate(at);
  const std::size_t after = s.At(loc.index).anchors.size();
  s.InsertText(at, u"\r", detail::RunForInsertion(s, at, at), after);
  r.Set(r.Start(), r.End() + 1);
}

// count matters when the range is empty, and then reaches forward from start. A range 5..9 is
// removed whole whatever the count. The result tells whether something was removed, not how much.
long Range::Delete(int, long count) {
  RangeState& r = R(state_);
  Story& s = r.Story();
  model::EditStep step(s.Doc());
  long start = r.Start();
  long removed = r.End() > start ? s.Delete(start, r.End()) : s.Delete(start, start + count);
  r.Set(start, start);
  return removed > 0 ? 1 : 0;
}

int Range::Information(int type) const { return InformationOf(R(state_), type); }
int Range::StoryType() const { return StoryTypeOf(R(state_).Story()); }
Document Range::Document() const { return word::Document(R(state_).Doc()); }

// ---- Selection ----

bool Selection::IsDead() const { return Dead(state_); }

long Selection::HomeKey(int unit, int extend) {
  RangeState& r = R(state_);
  Story& s = r.Story();
  long active = r.activeEnd ? r.End() : r.Start();
  long target;
  if (unit == wdStory) target = 0;
  else if (unit == wdLine || unit == wdParagraph) target = LineStart(s, active);
  else throw Exception("Not supported: HomeKey unit " + std::to_string(unit));
  long moved = active - target;
  if (extend == wdExtend) {
    // The inactive end stays put. For 4..10 with the end active and a line start at 0, the anchor
    // is 4, the selection becomes 0..4, and its start is now the active side.
    long anchor = r.activeEnd ? r.Start() : r.End();
    r.Set(std::min(anchor, target), std::max(anchor, target));
    r.activeEnd = target > anchor;
  } else {
    r.Set(target, target);
  }
  return moved;
}

long Selection::EndKey(int unit, int extend) {
  RangeState& r = R(state_);
  Story& s = r.Story();
  long active = r.activeEnd ? r.End() : r.Start();
  long target;
  // A caret stops in front of the story's last mark, while an extension is given the full Length()
  // below and so takes the mark in.
  if (unit == wdStory) target = s.Length() - 1;
  else if (unit == wdLine || unit == wdParagraph) target = LineEnd(s, active);
  else throw Exception("Not supported: EndKey unit " + std::to_string(unit));
  if (extend == wdExtend && unit == wdStory) target = s.Length();
  long moved = target - active;
  if (extend == wdExtend) {
    long anchor = r.activeEnd ? r.Start() : r.End();
    r.Set(std::min(anchor, target), std::max(anchor, target));
    r.activeEnd = target >= anchor;
  } else {
    r.Set(target, target);
  }
  return moved;
}

long Selection::MoveLeft(int unit, long count, int extend) {
  RangeState& r = R(state_);
  if (unit != wdCharacter) throw Exception("Not supported: MoveLeft unit " + std::to_string(unit));
  if (count <= 0) return 0;
  if (extend == wdExtend) {
    bool collapsed = r.Start() == r.End();
    // With the end active, the selection first shrinks and then turns over at its anchor: 4..6
    // moved left by 3 becomes 3..4 with the start active. A collapsed selection grows leftwards
    // instead.
    if (r.activeEnd && !collapsed) {
      long end = r.End() - count;
      if (end >= r.Start()) {
        r.Set(r.Start(), end);
      } else {
        long anchor = r.Start();
        r.Set(std::max(0L, end), anchor);
        r.activeEnd = false;
      }
    } else {
      r.Set(std::max(0L, r.Start() - count), r.End());
      r.activeEnd = false;
    }
    return count;
  }
  long pos = r.Start();
  // Collapsing a selection to its start uses up one step: from 3..7, a count of 1 gives position 3
  // and a count of 2 gives 2.
  if (r.Start() < r.End()) --count;
  pos = std::max(0L, pos - count);
  r.Set(pos, pos);
  return count;
}

long Selection::MoveRight(int unit, long count, int extend) {
  RangeState& r = R(state_);
  // Cell moves leave before the checks below, so extend has no effect on them.
  if (unit == wdCell) {
    detail::MoveToNextCell(r, count);
    return count;
  }
  if (unit != wdCharacter) throw Exception("Not supported: MoveRight unit " + std::to_string(unit));
  if (count <= 0) return 0;
  long len = r.Story().Length();
  if (extend == wdExtend) {
    bool collapsed = r.Start() == r.End();
    // The mirror of MoveLeft: 4..6 with the start active, moved right by 3, becomes 6..7 with the
    // end active.
    if (!r.activeEnd && !collapsed) {
      long start = r.Start() + count;
      if (start <= r.End()) {
        r.Set(start, r.End());
      } else {
        long anchor = r.End();
        r.Set(anchor, std::min(len, start));
        r.activeEnd = true;
      }
    } else {
      r.Set(r.Start(), std::min(len, r.End() + count));
      r.activeEnd = true;
    }
    return count;
  }
  long pos = r.End();
  if (r.Start() < r.End()) --count;
  // A caret stays in front of the last mark, hence len - 1, though the extension above may reach
  // len. The max that follows covers a length of 0, where len - 1 would be negative.
  pos = std::min(len - 1, pos + count);
  pos = std::max(pos, 0L);
  r.Set(pos, pos);
  return count;
}

long Selection::Delete(int unit, long count) {
  RangeState& r = R(state_);
  if (unit != wdCharacter) throw Exception("Not supported: Delete unit " + std::to_string(unit));
  Story& s = r.Story();
  model::EditStep step(s.Doc());
  long start = r.Start();
  // Without a selection, at least one character is asked for, even when count is 0 or negative.
  long removed = r.End() > start ? s.Delete(start, r.End()) : s.Delete(start, start + std::max(1L, count));
  r.Set(start, start);
  return removed > 0 ? (r.End() > start ? 1 : removed) : 0;
}

void Selection::WholeStory() {
  RangeState& r = R(state_);
  r.Set(0, r.Story().Length());
  r.activeEnd = true;
}

std::string Selection::Text() const {
  RangeState& r = R(state_);
  return Utf16ToUtf8(r.Story().Text(r.Start(), r.End()));
}

void Selection::SetText(const std::string& text) {
  RangeState& r = R(state_);
  long start = r.Start();
  long end = detail::WriteText(r, start, r.End(), detail::NormalizeText(text));
  r.Set(start, end);
  r.activeEnd = true;
}

// Leaves a caret behind the text, where SetText keeps the text selected. Quotes are converted
// after normalizing, when line breaks are already the \r that SmartQuotes treats as a blank. The
// character in front is read before the write changes the story.
void Selection::TypeText(const std::string& text) {
  RangeState& r = R(state_);
  auto doc = r.Doc();
  std::u16string t = detail::NormalizeText(text);
  auto app = doc->app.lock();
  long start = r.Start();
  if (app && app->replaceQuotes) {
    char16_t before = 0;
    if (start > 0) before = r.Story().CharAt(start - 1);
    t = SmartQuotes(t, before);
  }
  long end = detail::WriteText(r, start, r.End(), t);
  r.Set(end, end);
}

long Selection::Start() const { return R(state_).Start(); }
long Selection::End() const { return R(state_).End(); }

void Selection::SetStart(long start) {
  RangeState& r = R(state_);
  start = std::clamp(start, 0L, r.Story().Length());
  detail::SetCoveringRows(r, start, std::max(start, r.End()));
}

// The end also becomes the active side, so a later extending key move works from it.
void Selection::SetEnd(long end) {
  RangeState& r = R(state_);
  end = std::clamp(end, 0L, r.Story().Length());
  detail::SetCoveringRows(r, std::min(end, r.Start()), end);
  r.activeEnd = true;
}

void Selection::SetRange(long start, long end) {
  RangeState& r = R(state_);
  if (end < start) std::swap(start, end);
  detail::SetCoveringRows(r, start, end);
}

void Selection::Collapse(int direction) {
  RangeState& r = R(state_);
  long p = direction == wdCollapseEnd ? r.End() : r.Start();
  r.Set(p, p);
}

int Selection::Information(int type) const { return InformationOf(R(state_), type); }

Find Selection::Find() const {
  R(state_);
  return word::Find(state_);
}

Fields Selection::Fields() const {
  R(state_);
  return word::Fields(state_);
}

Font Selection::Font() const {
  R(state_);
  return word::Font(state_);
}


// A range of its own at the same place, so later cursor moves do not carry it along.
Range Selection::Range() const {
  RangeState& r = R(state_);
  return word::Range(RangeState::Make(r.Doc(), r.span.story, r.Start(), r.End()));
}

Range Selection::FormattedText() const { return Range(); }
void Selection::SetFormattedText(const word::Range& source) {
  RangeState& r = R(state_);
  detail::PutFormattedText(r, source.State());
}
int Selection::StoryType() const { return StoryTypeOf(R(state_).Story()); }
Document Selection::Document() const { return word::Document(R(state_).Doc()); }

// ---- Font ----

namespace {

// Reports the formatting that text written over this range would take, with the same pending rule
// as WriteText. A range of mixed formatting therefore answers with a single run's values.
ooxml::RunFormat FormatAt(RangeState& r) {
  Story& s = r.Story();
  std::uint32_t id = detail::RunForInsertion(s, r.Start(), r.End());
  if (r.hasPending && r.Start() == r.End() && r.pendingPos == r.Start() &&
      r.pendingStamp == s.EditStamp())
    id = r.pendingRun;
  return ooxml::ReadRunFormat(s.Doc().Run(id).props);
}

// An empty range has no characters to change, so the format is kept as a pending run, and no undo
// step is opened for it. Otherwise the runs in the range are replaced within one step.
void ApplyFormat(RangeState& r, ooxml::RunAttr attr, double number, const std::string& text = "") {
  Story& s = r.Story();
  model::DocModel& m = s.Doc();
  if (r.Start() == r.End()) {
    std::uint32_t base = detail::RunForInsertion(s, r.Start(), r.End());
    // Builds on what is already pending at this caret, so SetBold followed by SetItalic gives a
    // run with both.
    if (r.hasPending && r.pendingPos == r.Start() && r.pendingStamp == s.EditStamp())
      base = r.pendingRun;
    r.pendingRun = m.InternRun(ooxml::SetRunFormat(m.Run(base).props, attr, number, text));
    r.hasPending = true;
    r.pendingPos = r.Start();
    r.pendingStamp = s.EditStamp();
    return;
  }
  model::EditStep step(m);
  // Remembers the new id for each old one, so 500 characters sharing two run ids cost two rewrites
  // of properties, not 500.
  std::unordered_map<std::uint32_t, std::uint32_t> done;
  s.MapRuns(r.Start(), r.End(), [&](std::uint32_t id) {
    auto it = done.find(id);
    if (it != done.end()) return it->second;
    std::uint32_t to = m.WithProps(id, ooxml::SetRunFormat(m.Run(id).props, attr, number, text));
    done.emplace(id, to);
    return to;
  });
}

}  // namespace

bool Font::IsDead() const { return Dead(state_); }
bool Font::Bold() const { return FormatAt(R(state_)).bold; }
void Font::SetBold(bool bold) { ApplyFormat(R(state_), ooxml::RunAttr::Bold, bold ? 1 : 0); }
bool Font::Italic() const { return FormatAt(R(state_)).italic; }
void Font::SetItalic(bool italic) { ApplyFormat(R(state_), ooxml::RunAttr::Italic, italic ? 1 : 0); }
bool Font::Underline() const { return FormatAt(R(state_)).underline; }
void Font::SetUnderline(bool u) { ApplyFormat(R(state_), ooxml::RunAttr::Underline, u ? 1 : 0); }
double Font::Size() const {
  double size = FormatAt(R(state_)).size;
  // A size of 0 or less from the run's properties means none to report, and 11 points stands in
  // for it.
  return size > 0 ? size : 11;
}
void Font::SetSize(double points) {
  // Checked before ApplyFormat, so a refused size changes neither the text nor the pending run.
  if (points < 1 || points > 1638) throw Exception("Value out of range: Font.Size");
  ApplyFormat(R(state_), ooxml::RunAttr::Size, points);
}
long Font::Color() const {
  long c = FormatAt(R(state_)).color;
  return c < 0 ? wdColorAutomatic : c;
}
void Font::SetColor(long color) {
  // Automatic travels as -1, which no 24-bit colour can equal, and Color turns negative values
  // back into wdColorAutomatic. Other colours keep their low 24 bits: 0x010000FF is passed on as
  // 0x0000FF.
  ApplyFormat(R(state_), ooxml::RunAttr::Color,
              color == wdColorAutomatic ? -1.0 : static_cast<double>(color & 0xFFFFFF));
}
std::string Font::Name() const { return FormatAt(R(state_)).font; }
void Font::SetName(const std::string& name) { ApplyFormat(R(state_), ooxml::RunAttr::Font, 0, name); }

}  // namespace kestrane::word
