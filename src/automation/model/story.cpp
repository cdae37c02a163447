// A story on its chunked sequence of units: lookups that remember the unit found last, the edits
// beneath all others (replacing units, splicing characters inside one), which record their undo
// and shift the live spans, undo itself, and reading text back.
#include "automation/model/story.h"

#include <algorithm>
#include <string>

#include "automation/model/doc_model.h"

namespace kestrane::word::model {

namespace {

// Stands for "nothing remembered" in last_.stamp. stamp_ starts at 0 and goes up by one per edit,
// so it does not reach all ones in practice.
constexpr std::uint64_t kNoUnit = ~std::uint64_t{0};

}  // namespace

Story::Story(DocModel& doc, Kind kind) : doc_(doc), kind_(kind) {}

// Spans are held as plain pointers and may outlive the story, so each is told that its story is
// gone.
Story::~Story() {
  for (LiveSpan* s : spans_) s->story = nullptr;
}

// ---- units ----

const Para& Story::At(std::size_t index) const { return units_.At(index); }

long Story::Length() const { return units_.Length(); }

long Story::StartOf(std::size_t index) const {
  // The remembered unit answers without a walk, but only while its stamp matches and no edit has
  // reset it.
  if (last_.stamp == stamp_ && last_.index == index) return last_.start;
  return units_.StartOf(index);
}

Location Story::Locate(long pos) const {
  long len = Length();
  // Clamping to len - 1 puts a position at or past the end on the story's last mark, so
  // Locate(Length()) finds the last unit and not one beyond it.
  if (pos >= len) pos = len - 1;
  if (pos < 0) pos = 0;
  // Repeated lookups inside one paragraph end here. The range is half open: with start 10 and
  // length 4, positions 10 to 13 hit and 14 goes to the sequence.
  if (last_.stamp == stamp_ && pos >= last_.start && pos < last_.start + last_.length)
    return Location{last_.index, pos - last_.start, last_.start};
  long length = 0;
  const Location loc = units_.Locate(pos, length);
  last_ = LastUnit{stamp_, loc.index, loc.unitStart, length};
  return loc;
}

void Story::EraseUnits(std::size_t first, std::size_t count, std::vector<Para>* out) {
  // The reset comes before the change because stamp_ is bumped only at the end of an edit. Until
  // then a lookup would still match the old stamp and return a stale index or start. InsertUnits
  // does not bump stamp_ at all and relies on this reset alone.
  last_.stamp = kNoUnit;
  units_.Erase(first, count, out);
}

void Story::PutUnits(std::size_t at, std::vector<Para>&& units) {
  last_.stamp = kNoUnit;
  units_.Insert(at, std::move(units));
}

void Story::PutUnits(std::size_t at, std::vector<std::unique_ptr<Para>>&& units) {
  last_.stamp = kNoUnit;
  units_.Insert(at, std::move(units));
}

// ---- edits beneath the others, and undo ----

void Story::InsertUnits(std::size_t at, std::vector<Para> units) { PutUnits(at, std::move(units)); }

// The caller supplies pos, removed and inserted as story positions. They are not checked against
// the units, yet both the live spans and undo depend on them.
void Story::ReplaceUnits(std::size_t first, std::size_t count, std::vector<Para> newUnits,
                         long pos, long removed, long inserted) {
  last_.stamp = kNoUnit;
  UnitEdit edit;
  edit.story = this;
  edit.first = first;
  edit.afterCount = newUnits.size();
  edit.pos = pos;
  edit.removed = removed;
  edit.inserted = inserted;
  if (doc_.recording) edit.before.reserve(count);
  if (count == newUnits.size()) {
    // Units replaced one for one: the old ones move into the undo record, uncopied.
    for (std::size_t i = 0; i < count; ++i) {
      Para old = units_.Replace(first + i, std::move(newUnits[i]));
      if (doc_.recording) edit.before.push_back(std::move(old));
    }
  } else {
    EraseUnits(first, count, doc_.recording ? &edit.before : nullptr);
    PutUnits(first, std::move(newUnits));
  }
  // AsSplice reads the before-image, which exists only while recording. At(first) is already the
  // new unit here.
  if (count == 1 && edit.afterCount == 1 && doc_.recording) AsSplice(edit, At(first));
  ShiftSpans(pos, removed, inserted);
  ++stamp_;
  dirty = true;
  doc_.Record(std::move(edit));
}

// offset counts inside the unit while pos is the same place counted in the story; the first
// changes the text, the second shifts the spans. The caller must keep offset + count within the
// unit's text, so the mark is not touched.
void Story::SpliceUnit(std::size_t index, long offset, long count, std::u16string_view text,
                       std::uint32_t runId, std::size_t anchorsFrom, long pos) {
  last_.stamp = kNoUnit;
  const auto from = static_cast<std::size_t>(offset);
  const auto to = static_cast<std::size_t>(offset + count);
  const long added = static_cast<long>(text.size());
  UnitEdit edit;
  edit.story = this;
  edit.first = index;
  edit.afterCount = 1;
  edit.pos = pos;
  edit.removed = count;
  edit.inserted = added;
  edit.splice = true;
  edit.offset = offset;
  edit.added = added;
  edit.anchorsFrom = anchorsFrom;
  units_.Modify(index, [&](Para& p) {
    if (doc_.recording) {
      // The removed characters and run ids must be saved before the replacement below overwrites
      // them.
      edit.text.assign(p.text, from, to - from);
      edit.runs.assign(p.runs.begin() + offset, p.runs.begin() + offset + count);
      // Anchors that do not simply move with the text after the change are kept as they were.
      for (std::size_t i = 0; i < p.anchors.size() && !edit.anchorsSaved; ++i)
        edit.anchorsSaved = i < anchorsFrom ? p.anchors[i].offset > from
                                            : count > 0 && p.anchors[i].offset < to;
      if (edit.anchorsSaved) edit.anchors = p.anchors;
    }
    p.text.replace(from, to - from, text.data(), text.size());
    // runs holds one id per code unit of text, so it loses and gains exactly as many entries as
    // the text does.
    p.runs.erase(p.runs.begin() + offset, p.runs.begin() + offset + count);
    p.runs.insert(p.runs.begin() + offset, text.size(), runId);
    // Replacing 3 characters at offset 4 by 5 gives from 4 and to 7: an anchor at 9 moves to 11,
    // one at 5 collapses to 4. Undo can shift 11 back to 9, but it cannot tell where the collapsed
    // one stood, which is why the list was saved whole above.
    for (std::size_t i = anchorsFrom; i < p.anchors.size(); ++i) {
      Anchor& a = p.anchors[i];
      a.offset = a.offset >= to ? static_cast<std::uint32_t>(a.offset + added - count)
                                : static_cast<std::uint32_t>(from);
    }
  });
  ShiftSpans(pos, count, added);
  ++stamp_;
  dirty = true;
  doc_.Record(std::move(edit));
}

void Story::AsSplice(UnitEdit& edit, const Para& now) {
  // A unit replaced by one that differs only in its characters and anchors is recorded as the
  // stretch that changed.
  Para& old = edit.before.front();
  auto sameEvents = [](const CompactList<BlockEvent>& a, const CompactList<BlockEvent>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BlockEvent& x, const BlockEvent& y) {
      return x.kind == y.kind && x.level == y.level && x.blob == y.blob;
    });
  };
  // A splice can restore only characters, run ids and anchors. If anything else differs, the
  // record keeps the full before-image and is undone as a unit replacement.
  if (old.props != now.props || old.cellProps != now.cellProps || old.tableProps != now.tableProps ||
      old.typingRun != now.typingRun || old.mark != now.mark || old.depth != now.depth ||
      old.tableStarts != now.tableStarts || !sameEvents(old.before, now.before) ||
      !sameEvents(old.after, now.after))
    return;
  const std::size_t shorter = std::min(old.text.size(), now.text.size());
  std::size_t head = 0;
  while (head < shorter && old.text[head] == now.text[head] && old.runs[head] == now.runs[head]) ++head;
  // The common tail may not overlap the common head, hence the limit shorter - head. For "aa"
  // becoming "aaa" the head takes 2 and the tail 0, which leaves nothing removed and 1 character
  // added at offset 2.
  std::size_t tail = 0;
  while (tail < shorter - head && old.text[old.text.size() - 1 - tail] == now.text[now.text.size() - 1 - tail] &&
         old.runs[old.runs.size() - 1 - tail] == now.runs[now.runs.size() - 1 - tail])
    ++tail;
  const long removed = static_cast<long>(old.text.size() - head - tail);
  const long added = static_cast<long>(now.text.size() - head - tail);
  auto sameAnchor = [&](const Anchor& a, const Anchor& b, long shift) {
    return a.kind == b.kind && a.blob == b.blob && static_cast<long>(a.offset) + shift == static_cast<long>(b.offset);
  };
  // Anchors equal in both versions stay put. The rest must all have moved by added - removed for
  // undo to shift them back; otherwise, or when the counts differ, the old list is kept.
  std::size_t from = 0;
  while (from < old.anchors.size() && from < now.anchors.size() &&
         sameAnchor(old.anchors[from], now.anchors[from], 0))
    ++from;
  bool uniform = old.anchors.size() == now.anchors.size();
  for (std::size_t i = from; i < old.anchors.size() && uniform; ++i)
    uniform = sameAnchor(old.anchors[i], now.anchors[i], added - removed);
  // pos, removed and inserted stay as the caller gave them, even where the changed stretch is
  // smaller, because undo must reverse the same span shift that the edit made.
  edit.splice = true;
  edit.offset = static_cast<long>(head);
  edit.added = added;
  edit.text.assign(old.text, head, static_cast<std::size_t>(removed));
  edit.runs.assign(old.runs.begin() + static_cast<long>(head), old.runs.begin() + static_cast<long>(head) + removed);
  edit.anchorsFrom = from;
  edit.anchorsSaved = !uniform;
  if (!uniform) edit.anchors = std::move(old.anchors);
  // old refers into this vector, so it may be emptied only after the text, runs and anchors have
  // been taken from it.
  edit.before.clear();
  edit.before.shrink_to_fit();
}

// Swaps the added characters for the saved ones. Index and offset describe the unit as the edit
// left it, so later edits must be undone first. Saved anchors are moved out, so a record serves
// for one undo.
void Story::UndoSplice(UnitEdit& edit) {
  last_.stamp = kNoUnit;
  const long removed = static_cast<long>(edit.text.size());
  units_.Modify(edit.first, [&](Para& p) {
    p.text.replace(static_cast<std::size_t>(edit.offset), static_cast<std::size_t>(edit.added), edit.text);
    p.runs.erase(p.runs.begin() + edit.offset, p.runs.begin() + edit.offset + edit.added);
    p.runs.insert(p.runs.begin() + edit.offset, edit.runs.begin(), edit.runs.end());
    if (edit.anchorsSaved) {
      p.anchors = std::move(edit.anchors);
    } else {
      for (std::size_t i = edit.anchorsFrom; i < p.anchors.size(); ++i)
        p.anchors[i].offset = static_cast<std::uint32_t>(p.anchors[i].offset + removed - edit.added);
    }
  });
  // inserted and removed trade places, since undo takes out what the edit put in. Nothing is
  // passed to Record, but the stamp still goes up, as the text has changed.
  ShiftSpans(edit.pos, edit.inserted, edit.removed);
  ++stamp_;
  dirty = true;
}

void Story::UndoEdit(UnitEdit& edit) {
  if (edit.splice) return UndoSplice(edit);
  EraseUnits(edit.first, edit.afterCount);
  PutUnits(edit.first, std::move(edit.before));
  ShiftSpans(edit.pos, edit.inserted, edit.removed);
  ++stamp_;
  dirty = true;
}

void Story::ShiftSpans(long pos, long removed, long inserted) {
  long delta = inserted - removed;
  long endOld = pos + removed;
  for (LiveSpan* s : spans_) {
    auto shift = [&](long& v, bool isEnd) {
      // For a pure insertion the span's two ends differ at pos. With 3 characters inserted at 5,
      // the span [5, 8) becomes [8, 11) and leaves the new text out, while [2, 5) grows to [2, 8)
      // and takes it in. A collapsed span at 5 stays there.
      if (removed == 0) {
        if (v > pos || (v == pos && isEnd && s->start < pos)) v += delta;
        else if (v == pos && !isEnd && s->end > pos) v += delta;
        return;
      }
      // When [10, 15) is replaced by 2 characters, delta is -3. The span [12, 20) becomes [10,
      // 17): its start falls back to pos and its end moves with the following text. An end inside
      // the removed stretch goes to 12, after the new text.
      if (v >= endOld) v += delta;
      else if (v > pos) v = isEnd ? pos + inserted : pos;
    };
    long oldStart = s->start;
    shift(s->end, true);
    shift(s->start, false);
    if (removed == 0 && oldStart == pos && s->end == pos + inserted && s->start == pos + inserted) {
      // a collapsed span at the insertion point stays before the new text
      s->start = s->end = pos;
    }
    if (s->start > s->end) s->start = s->end;
  }
}

// The story keeps the pointer without owning the span, which must be unregistered before it is
// freed and must not be registered twice. The slot allows removal without a search.
void Story::Register(LiveSpan* span) {
  span->story = this;
  span->slot = spans_.size();
  spans_.push_back(span);
}

void Story::Unregister(LiveSpan* span) {
  // A span of another story, or one already unregistered, is left alone.
  if (span->story != this || span->slot >= spans_.size()) return;
  // The last span fills the gap, so the list's order is not kept. The slot is cleared last because
  // the span being removed may itself be the last one.
  LiveSpan* last = spans_.back();
  spans_[span->slot] = last;
  last->slot = span->slot;
  spans_.pop_back();
  span->story = nullptr;
  span->slot = UnitSequence::kNone;
}


// ---- reading ----

std::u16string Story::Text(long start, long end) const {
  std::u16string out;
  long len = Length();
  start = std::clamp(start, 0L, len);
  end = std::clamp(end, start, len);
  if (start >= end) return out;
  Location loc = Locate(start);
  long pos = start;
  std::size_t i = loc.index;
  long off = loc.offset;
  while (pos < end && i < Count()) {
    const Para& p = At(i);
    long textLen = static_cast<long>(p.text.size());
    long take = std::min(textLen - off, end - pos);
    if (take > 0) {
      out.append(p.text, static_cast<std::size_t>(off), static_cast<std::size_t>(take));
      pos += take;
    }
    // A mark takes one position but may read as two characters: for a cell holding "ab", Text(0,
    // 3) returns the four characters "ab\r\a". The result's length is therefore no measure of
    // positions.
    if (pos < end) {
      out += u'\r';
      if (p.mark != Mark::Paragraph) out += u'\a';
      ++pos;
    }
    ++i;
    off = 0;
  }
  return out;
}

// Cell and row marks read as a bare "\r" here, unlike in Text, and a position past the end reads
// the last mark.
char16_t Story::CharAt(long pos) const {
  Location loc = Locate(pos);
  const Para& p = At(loc.index);
  if (loc.offset < static_cast<long>(p.text.size())) return p.text[loc.offset];
  return u'\r';
}


}  // namespace kestrane::word::model
