// A story's units in chunks of a few hundred, each chunk knowing its length, so that finding a
// position or a unit costs a binary search over chunk sums (refreshed lazily from the first changed
// chunk) plus a short walk, and inserting a unit anywhere moves at most one chunk's pointers. Text
// edits build new versions of the few units they touch and hand them to ReplaceUnits, which records
// the old ones for undo and shifts the live spans.
#include "automation/model/story.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <set>
#include <unordered_map>

#include "automation/model/doc_model.h"

namespace kestrane::word::model {
namespace {

constexpr std::size_t kChunkMax = 128;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Rows of top-level tables are counted per chunk, so the r-th row is found without a walk.
std::size_t TopRow(const Para& p) { return p.mark == Mark::RowEnd && p.depth == 1 ? 1 : 0; }
// Likewise the starts of top-level tables.
std::size_t TopTable(const Para& p) { return p.depth >= 1 && p.tableStarts > p.depth - 1 ? 1 : 0; }

bool StopsInsertion(AnchorKind k) {
  return k == AnchorKind::WrapClose || k == AnchorKind::FieldEnd || k == AnchorKind::FieldBegin;
}

// Where text inserted at offset goes among the anchors: after those that open something there,
// before those that close something.
std::size_t DefaultHint(const CompactList<Anchor>& anchors, long offset) {
  std::size_t i = 0;
  while (i < anchors.size() && static_cast<long>(anchors[i].offset) < offset) ++i;
  while (i < anchors.size() && static_cast<long>(anchors[i].offset) == offset &&
         !StopsInsertion(anchors[i].kind))
    ++i;
  return i;
}

// Inserts chars (without marks) into p at offset, the anchors from hint on moving after them.
void InsertChars(Para& p, long offset, std::u16string_view text, std::uint32_t runId,
                 std::size_t hint) {
  p.text.insert(static_cast<std::size_t>(offset), text.data(), text.size());
  p.runs.insert(p.runs.begin() + offset, text.size(), runId);
  for (std::size_t i = hint; i < p.anchors.size(); ++i)
    p.anchors[i].offset += static_cast<std::uint32_t>(text.size());
}

// Appends the container events of a removed stretch to the unit that absorbs it: wrappers both
// opened and closed inside the stretch vanish with it; the others stay balanced around `into`.
void AbsorbEvents(std::vector<BlockEvent>& events, Para& into) {
  std::vector<BlockEvent> opens, closes, opaque;
  for (const BlockEvent& e : events) {
    if (e.kind == BlockEvent::Open) {
      opens.push_back(e);
    } else if (e.kind == BlockEvent::Close) {
      if (!opens.empty()) {
        opens.pop_back();
      } else {
        closes.push_back(e);
      }
    } else {
      opaque.push_back(e);
    }
  }
  into.before.insert(into.before.end(), opens.begin(), opens.end());
  std::vector<BlockEvent> after = std::move(closes);
  after.insert(after.end(), opaque.begin(), opaque.end());
  after.insert(after.end(), into.after.begin(), into.after.end());
  into.after = std::move(after);
}

}  // namespace

Story::Story(DocModel& doc, Kind kind) : doc_(doc), kind_(kind) {}

Story::~Story() {
  for (LiveSpan* s : spans_) s->story = nullptr;
}

// ---- chunk bookkeeping ----

void Story::Extend(std::size_t c) const {
  // Entries before validFrom_ are right; edits only ever lower it.
  for (std::size_t k = validFrom_; k <= c && k < chunks_.size(); ++k) {
    if (k == 0) {
      chunkFirst_[0] = 0;
      chunkStart_[0] = 0;
      chunkRows_[0] = 0;
      chunkTables_[0] = 0;
    } else {
      chunkFirst_[k] = chunkFirst_[k - 1] + chunks_[k - 1].units.size();
      chunkStart_[k] = chunkStart_[k - 1] + chunks_[k - 1].length;
      chunkRows_[k] = chunkRows_[k - 1] + chunks_[k - 1].rows;
      chunkTables_[k] = chunkTables_[k - 1] + chunks_[k - 1].tables;
    }
  }
  if (validFrom_ <= c) validFrom_ = std::min(c + 1, chunks_.size());
}

std::pair<std::size_t, std::size_t> Story::Find(std::size_t index) const {
  // Sums are brought up to date only as far as a lookup needs, so an edit followed by a lookup
  // near it costs what lies between them, not the whole story.
  // Walks over the units ask for the chunk of the last lookup again and again.
  std::size_t c = lastChunk_;
  if (c < validFrom_ && c < chunks_.size() && index >= chunkFirst_[c] &&
      index < chunkFirst_[c] + chunks_[c].units.size())
    return {c, index - chunkFirst_[c]};
  if (validFrom_ > 0 && index < chunkFirst_[validFrom_ - 1] + chunks_[validFrom_ - 1].units.size()) {
    auto it = std::upper_bound(chunkFirst_.begin(), chunkFirst_.begin() + validFrom_, index);
    c = static_cast<std::size_t>(it - chunkFirst_.begin()) - 1;
  } else {
    c = validFrom_ == 0 ? 0 : validFrom_ - 1;
    Extend(c);
    while (c + 1 < chunks_.size() && index >= chunkFirst_[c] + chunks_[c].units.size()) Extend(++c);
  }
  lastChunk_ = c;
  return {c, index - chunkFirst_[c]};
}

const Para& Story::At(std::size_t index) const {
  auto [c, s] = Find(index);
  return *chunks_[c].units[s];
}

Para& Story::Mutable(std::size_t index) {
  auto [c, s] = Find(index);
  return *chunks_[c].units[s];
}

long Story::Length() const { return length_; }

long Story::StartOf(std::size_t index) const {
  if (last_.stamp == stamp_ && last_.index == index) return last_.start;
  auto [c, s] = Find(index);
  long pos = chunkStart_[c];
  for (std::size_t i = 0; i < s; ++i) pos += chunks_[c].units[i]->Length();
  return pos;
}

Location Story::Locate(long pos) const {
  long len = Length();
  if (pos >= len) pos = len - 1;
  if (pos < 0) pos = 0;
  if (last_.stamp == stamp_ && pos >= last_.start && pos < last_.start + last_.length)
    return Location{last_.index, pos - last_.start, last_.start};
  std::size_t c;
  if (validFrom_ > 0 && pos < chunkStart_[validFrom_ - 1] + chunks_[validFrom_ - 1].length) {
    auto it = std::upper_bound(chunkStart_.begin(), chunkStart_.begin() + validFrom_, pos);
    c = static_cast<std::size_t>(it - chunkStart_.begin()) - 1;
  } else {
    c = validFrom_ == 0 ? 0 : validFrom_ - 1;
    Extend(c);
    while (c + 1 < chunks_.size() && pos >= chunkStart_[c] + chunks_[c].length) Extend(++c);
  }
  // Empty chunks never remain, so the walk below ends inside chunk c.
  long start = chunkStart_[c];
  const auto& units = chunks_[c].units;
  for (std::size_t s = 0; s < units.size(); ++s) {
    long l = units[s]->Length();
    if (pos < start + l) {
      last_ = LastUnit{stamp_, chunkFirst_[c] + s, start, l};
      return Location{chunkFirst_[c] + s, pos - start, start};
    }
    start += l;
  }
  return Location{chunkFirst_[c] + units.size() - 1, units.back()->Length() - 1,
                  start - units.back()->Length()};
}

void Story::EraseUnits(std::size_t first, std::size_t count, std::vector<Para>* out) {
  last_.stamp = ~std::uint64_t{0};
  while (count > 0) {
    auto [c, s] = Find(first);
    Chunk& ch = chunks_[c];
    std::size_t n = std::min(count, ch.units.size() - s);
    for (std::size_t i = s; i < s + n; ++i) {
      ch.length -= ch.units[i]->Length();
      ch.rows -= TopRow(*ch.units[i]);
      ch.tables -= TopTable(*ch.units[i]);
      length_ -= ch.units[i]->Length();
      if (out) out->push_back(std::move(*ch.units[i]));
    }
    ch.units.erase(ch.units.begin() + s, ch.units.begin() + s + n);
    count -= n;
    count_ -= n;
    if (ch.units.empty()) chunks_.erase(chunks_.begin() + c);
    validFrom_ = std::min(validFrom_, c);
    chunkFirst_.resize(chunks_.size());
    chunkRows_.resize(chunks_.size());
    chunkTables_.resize(chunks_.size());
    chunkStart_.resize(chunks_.size());
  }
}

void Story::PutUnits(std::size_t at, std::vector<Para>&& units) {
  std::vector<std::unique_ptr<Para>> fresh;
  fresh.reserve(units.size());
  for (Para& p : units) fresh.push_back(std::make_unique<Para>(std::move(p)));
  PutUnits(at, std::move(fresh));
}

void Story::PutUnits(std::size_t at, std::vector<std::unique_ptr<Para>>&& fresh) {
  if (fresh.empty()) return;
  last_.stamp = ~std::uint64_t{0};
  std::size_t c, s;
  if (chunks_.empty()) {
    chunks_.emplace_back();
    c = 0;
    s = 0;
  } else if (at >= count_) {
    c = chunks_.size() - 1;
    s = chunks_[c].units.size();
  } else {
    std::tie(c, s) = Find(at);
  }
  Chunk& ch = chunks_[c];
  for (const auto& p : fresh) {
    ch.length += p->Length();
    ch.rows += TopRow(*p);
    ch.tables += TopTable(*p);
    length_ += p->Length();
  }
  ch.units.insert(ch.units.begin() + s, std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
  count_ += fresh.size();
  validFrom_ = std::min(validFrom_, c);
  // Split an oversized chunk so an insertion never moves more than a chunk's pointers.
  if (chunks_[c].units.size() > kChunkMax) {
    auto src = std::move(chunks_[c].units);
    std::vector<Chunk> pieces;
    for (std::size_t from = 0; from < src.size(); from += kChunkMax / 2) {
      Chunk piece;
      std::size_t to = std::min(src.size(), from + kChunkMax / 2);
      piece.units.assign(std::make_move_iterator(src.begin() + from),
                         std::make_move_iterator(src.begin() + to));
      for (auto& u : piece.units) {
        piece.length += u->Length();
        piece.rows += TopRow(*u);
        piece.tables += TopTable(*u);
      }
      pieces.push_back(std::move(piece));
    }
    chunks_[c] = std::move(pieces.front());
    chunks_.insert(chunks_.begin() + c + 1, std::make_move_iterator(pieces.begin() + 1),
                   std::make_move_iterator(pieces.end()));
  }
  chunkFirst_.resize(chunks_.size());
  chunkStart_.resize(chunks_.size());
  chunkRows_.resize(chunks_.size());
  chunkTables_.resize(chunks_.size());
}

void Story::InsertUnits(std::size_t at, std::vector<Para> units) { PutUnits(at, std::move(units)); }

void Story::ReplaceUnits(std::size_t first, std::size_t count, std::vector<Para> newUnits,
                         long pos, long removed, long inserted) {
  last_.stamp = ~std::uint64_t{0};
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
      auto [c, s] = Find(first + i);
      Chunk& ch = chunks_[c];
      ch.length += newUnits[i].Length() - ch.units[s]->Length();
      ch.rows += TopRow(newUnits[i]);
      ch.rows -= TopRow(*ch.units[s]);
      ch.tables += TopTable(newUnits[i]);
      ch.tables -= TopTable(*ch.units[s]);
      length_ += newUnits[i].Length() - ch.units[s]->Length();
      if (doc_.recording) edit.before.push_back(std::move(*ch.units[s]));
      *ch.units[s] = std::move(newUnits[i]);
      validFrom_ = std::min(validFrom_, c + 1);
    }
  } else {
    EraseUnits(first, count, doc_.recording ? &edit.before : nullptr);
    PutUnits(first, std::move(newUnits));
  }
  if (count == 1 && edit.afterCount == 1 && doc_.recording) AsSplice(edit, At(first));
  ShiftSpans(pos, removed, inserted);
  ++stamp_;
  dirty = true;
  doc_.Record(std::move(edit));
}

void Story::SpliceUnit(std::size_t index, long offset, long count, std::u16string_view text,
                       std::uint32_t runId, std::size_t anchorsFrom, long pos) {
  last_.stamp = ~std::uint64_t{0};
  auto [c, slot] = Find(index);
  Chunk& ch = chunks_[c];
  Para& p = *ch.units[slot];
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
  if (doc_.recording) {
    edit.text.assign(p.text, from, to - from);
    edit.runs.assign(p.runs.begin() + offset, p.runs.begin() + offset + count);
    // Anchors that do not simply move with the text after the change are kept as they were.
    for (std::size_t i = 0; i < p.anchors.size() && !edit.anchorsSaved; ++i)
      edit.anchorsSaved = i < anchorsFrom ? p.anchors[i].offset > from
                                          : count > 0 && p.anchors[i].offset < to;
    if (edit.anchorsSaved) edit.anchors = p.anchors;
  }
  p.text.replace(from, to - from, text.data(), text.size());
  p.runs.erase(p.runs.begin() + offset, p.runs.begin() + offset + count);
  p.runs.insert(p.runs.begin() + offset, text.size(), runId);
  for (std::size_t i = anchorsFrom; i < p.anchors.size(); ++i) {
    Anchor& a = p.anchors[i];
    a.offset = a.offset >= to ? static_cast<std::uint32_t>(a.offset + added - count)
                              : static_cast<std::uint32_t>(from);
  }
  ch.length += added - count;
  length_ += added - count;
  validFrom_ = std::min(validFrom_, c + 1);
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
  if (old.props != now.props || old.cellProps != now.cellProps || old.tableProps != now.tableProps ||
      old.typingRun != now.typingRun || old.mark != now.mark || old.depth != now.depth ||
      old.tableStarts != now.tableStarts || !sameEvents(old.before, now.before) ||
      !sameEvents(old.after, now.after))
    return;
  const std::size_t shorter = std::min(old.text.size(), now.text.size());
  std::size_t head = 0;
  while (head < shorter && old.text[head] == now.text[head] && old.runs[head] == now.runs[head]) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head && old.text[old.text.size() - 1 - tail] == now.text[now.text.size() - 1 - tail] &&
         old.runs[old.runs.size() - 1 - tail] == now.runs[now.runs.size() - 1 - tail])
    ++tail;
  const long removed = static_cast<long>(old.text.size() - head - tail);
  const long added = static_cast<long>(now.text.size() - head - tail);
  auto sameAnchor = [&](const Anchor& a, const Anchor& b, long shift) {
    return a.kind == b.kind && a.blob == b.blob && static_cast<long>(a.offset) + shift == static_cast<long>(b.offset);
  };
  std::size_t from = 0;
  while (from < old.anchors.size() && from < now.anchors.size() &&
         sameAnchor(old.anchors[from], now.anchors[from], 0))
    ++from;
  bool uniform = old.anchors.size() == now.anchors.size();
  for (std::size_t i = from; i < old.anchors.size() && uniform; ++i)
    uniform = sameAnchor(old.anchors[i], now.anchors[i], added - removed);
  edit.splice = true;
  edit.offset = static_cast<long>(head);
  edit.added = added;
  edit.text.assign(old.text, head, static_cast<std::size_t>(removed));
  edit.runs.assign(old.runs.begin() + static_cast<long>(head), old.runs.begin() + static_cast<long>(head) + removed);
  edit.anchorsFrom = from;
  edit.anchorsSaved = !uniform;
  if (!uniform) edit.anchors = std::move(old.anchors);
  edit.before.clear();
  edit.before.shrink_to_fit();
}

void Story::UndoSplice(UnitEdit& edit) {
  last_.stamp = ~std::uint64_t{0};
  auto [c, slot] = Find(edit.first);
  Chunk& ch = chunks_[c];
  Para& p = *ch.units[slot];
  const long removed = static_cast<long>(edit.text.size());
  p.text.replace(static_cast<std::size_t>(edit.offset), static_cast<std::size_t>(edit.added), edit.text);
  p.runs.erase(p.runs.begin() + edit.offset, p.runs.begin() + edit.offset + edit.added);
  p.runs.insert(p.runs.begin() + edit.offset, edit.runs.begin(), edit.runs.end());
  if (edit.anchorsSaved) {
    p.anchors = std::move(edit.anchors);
  } else {
    for (std::size_t i = edit.anchorsFrom; i < p.anchors.size(); ++i)
      p.anchors[i].offset = static_cast<std::uint32_t>(p.anchors[i].offset + removed - edit.added);
  }
  ch.length += removed - edit.added;
  length_ += removed - edit.added;
  validFrom_ = std::min(validFrom_, c + 1);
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
      if (removed == 0) {
        if (v > pos || (v == pos && isEnd && s->start < pos)) v += delta;
        else if (v == pos && !isEnd && s->end > pos) v += delta;
        return;
      }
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

void Story::Register(LiveSpan* span) {
  span->story = this;
  span->slot = spans_.size();
  spans_.push_back(span);
}

void Story::Unregister(LiveSpan* span) {
  if (span->story != this || span->slot >= spans_.size()) return;
  LiveSpan* last = spans_.back();
  spans_[span->slot] = last;
  last->slot = span->slot;
  spans_.pop_back();
  span->story = nullptr;
  span->slot = kNone;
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
  while (pos < end && i < count_) {
    const Para& p = At(i);
    long textLen = static_cast<long>(p.text.size());
    long take = std::min(textLen - off, end - pos);
    if (take > 0) {
      out.append(p.text, static_cast<std::size_t>(off), static_cast<std::size_t>(take));
      pos += take;
    }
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

char16_t Story::CharAt(long pos) const {
  Location loc = Locate(pos);
  const Para& p = At(loc.index);
  if (loc.offset < static_cast<long>(p.text.size())) return p.text[loc.offset];
  return u'\r';
}

// ---- table structure ----

// The units around `unit` that belong to one block of the table at `depth`: backwards up to the
// table's start or the unit after one that ends a block, forwards up to the first unit that ends
// one or the table's end. For a cell a block ends at its cell or row mark, for a row at its row
// mark; for the whole table nothing ends one before the table does.
template <typename EndsBlock>
bool Story::BlockBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last,
                        EndsBlock endsBlock) const {
  if (depth <= 0 || At(unit).depth < depth) return false;
  auto startsTable = [depth](const Para& p) { return p.tableStarts > p.depth - depth; };
  std::size_t i = unit;
  while (i > 0 && !startsTable(At(i))) {
    const Para& prev = At(i - 1);
    if (prev.depth < depth || endsBlock(prev)) break;
    --i;
  }
  first = i;
  std::size_t j = unit;
  while (j + 1 < count_ && !endsBlock(At(j))) {
    const Para& next = At(j + 1);
    if (next.depth < depth || startsTable(next)) break;
    ++j;
  }
  last = j;
  return true;
}

bool Story::CellBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const {
  return BlockBounds(unit, depth, first, last,
                     [depth](const Para& p) { return p.depth == depth && p.mark != Mark::Paragraph; });
}

bool Story::RowBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const {
  return BlockBounds(unit, depth, first, last,
                     [depth](const Para& p) { return p.depth == depth && p.mark == Mark::RowEnd; });
}

bool Story::TableBounds(std::size_t unit, int depth, std::size_t& first, std::size_t& last) const {
  return BlockBounds(unit, depth, first, last, [](const Para&) { return false; });
}

std::size_t Story::TableFirst(std::size_t unit, int depth) const {
  std::size_t i = unit;
  while (i > 0) {
    const Para& cur = At(i);
    if (cur.tableStarts > cur.depth - depth) break;
    if (At(i - 1).depth < depth) break;
    --i;
  }
  return i;
}

long Story::RowNumber(std::size_t unit, int depth) const {
  if (depth <= 0 || At(unit).depth < depth) return -1;
  std::size_t first = TableFirst(unit, depth);
  if (depth == 1) return static_cast<long>(TopRowsBefore(unit) - TopRowsBefore(first)) + 1;
  long row = 1;
  for (std::size_t i = first; i < unit; ++i) {
    const Para& p = At(i);
    if (p.depth == depth && p.mark == Mark::RowEnd) ++row;
  }
  return row;
}

// ---- edits ----

long Story::InsertText(long pos, std::u16string_view text, std::uint32_t runId, std::size_t hint) {
  if (text.empty()) return pos;
  runId = doc_.markWrites ? doc_.ValueRun(runId) : doc_.BaseRun(runId);
  Location loc = Locate(pos);
  if (At(loc.index).mark == Mark::RowEnd && loc.index > 0) {
    // Text typed at an end-of-row mark goes into the row's last cell.
    pos = loc.unitStart - 1;
    loc = Locate(pos);
    hint = kNone;
  }
  {
    const Para& at = At(loc.index);
    if (hint == kNone || hint > at.anchors.size()) hint = DefaultHint(at.anchors, loc.offset);
  }
  if (text.find(u'\r') == std::u16string_view::npos) {
    SpliceUnit(loc.index, loc.offset, 0, text, runId, hint, pos);
    return pos + static_cast<long>(text.size());
  }
  Para p = At(loc.index);

  // Split: the head keeps what opens the paragraph, the tail its mark and what follows it.
  std::vector<Para> units;
  Para head;
  head.text = p.text.substr(0, loc.offset);
  head.runs.assign(p.runs.begin(), p.runs.begin() + loc.offset);
  head.anchors.assign(p.anchors.begin(), p.anchors.begin() + hint);
  head.props = p.props;
  head.depth = p.depth;
  head.tableStarts = p.tableStarts;
  head.before = std::move(p.before);
  Para tail;
  tail.text = p.text.substr(loc.offset);
  tail.runs.assign(p.runs.begin() + loc.offset, p.runs.end());
  for (std::size_t i = hint; i < p.anchors.size(); ++i) {
    Anchor a = p.anchors[i];
    a.offset -= static_cast<std::uint32_t>(loc.offset);
    tail.anchors.push_back(a);
  }
  tail.props = p.props;
  tail.cellProps = p.cellProps;
  tail.tableProps = p.tableProps;
  tail.mark = p.mark;
  tail.depth = p.depth;
  tail.after = std::move(p.after);

  std::size_t startPiece = 0;
  bool firstPiece = true;
  while (true) {
    std::size_t end = text.find(u'\r', startPiece);
    std::u16string_view piece =
        text.substr(startPiece, end == std::u16string_view::npos ? text.npos : end - startPiece);
    if (end == std::u16string_view::npos) {
      InsertChars(tail, 0, piece, runId, 0);
      units.push_back(std::move(tail));
      break;
    }
    if (firstPiece) {
      InsertChars(head, static_cast<long>(head.text.size()), piece, runId, head.anchors.size());
      units.push_back(std::move(head));
      firstPiece = false;
    } else {
      Para mid;
      mid.text.assign(piece);
      mid.runs.assign(piece.size(), runId);
      mid.props = units.front().props;
      mid.depth = units.front().depth;
      units.push_back(std::move(mid));
    }
    startPiece = end + 1;
  }
  ReplaceUnits(loc.index, 1, std::move(units), pos, 0, static_cast<long>(text.size()));
  return pos + static_cast<long>(text.size());
}

long Story::ReplaceText(long start, long end, std::u16string_view text, std::uint32_t runId) {
  if (start >= end) return InsertText(start, text, runId);
  std::size_t hint = kNone;
  Delete(start, end, &hint);
  return InsertText(start, text, runId, hint);
}

void Story::MapRuns(long start, long end, const std::function<std::uint32_t(std::uint32_t)>& fn) {
  if (start >= end) return;
  Location a = Locate(start);
  Location b = Locate(end);
  std::vector<Para> units;
  for (std::size_t i = a.index; i <= b.index; ++i) {
    Para p = At(i);
    long from = i == a.index ? a.offset : 0;
    long to = i == b.index ? b.offset : static_cast<long>(p.text.size());
    for (long k = from; k < to && k < static_cast<long>(p.runs.size()); ++k) p.runs[k] = fn(p.runs[k]);
    units.push_back(std::move(p));
  }
  std::size_t count = units.size();  // read before the vector is moved into the call
  ReplaceUnits(a.index, count, std::move(units), start, 0, 0);
}

bool Story::ProtectedMark(std::size_t index) const {
  const Para& p = At(index);
  if (p.mark != Mark::Paragraph || index + 1 >= count_) return true;
  const Para& next = At(index + 1);
  // The mark before a table (or after a nested one) holds the table in place.
  return next.depth != p.depth || next.tableStarts > 0;
}

long Story::DeleteText(long start, long end, std::size_t* hintOut) {
  Location a = Locate(start);
  Location b = Locate(end);  // the first position kept
  if (a.index == b.index) {
    const Para& p = At(a.index);
    std::size_t hint = 0;
    while (hint < p.anchors.size() && static_cast<long>(p.anchors[hint].offset) <= a.offset) ++hint;
    if (hintOut) *hintOut = hint;
    SpliceUnit(a.index, a.offset, b.offset - a.offset, {}, 0, hint, start);
    return end - start;
  }
  // Joining: the head of the first unit with the tail of the last, which keeps its properties.
  const Para& first = At(a.index);
  Para last = At(b.index);
  // What has all its marks in the deleted stretch goes with it, as a bookmark around deleted text
  // does in Word, and a comment whose range and reference are deleted.
  std::unordered_map<std::string, int> pairsInside;  // marks inside less marks it has
  auto pairOf = [this](const Anchor& x) {
    return x.kind == AnchorKind::Opaque && doc_.pairKey ? doc_.pairKey(doc_.Blob(x.blob))
                                                        : std::pair<std::string, int>();
  };
  if (doc_.pairKey) {
    auto count = [&](const Anchor& x) {
      if (auto [key, marks] = pairOf(x); !key.empty()) {
        auto [it, first] = pairsInside.emplace(key, -marks);
        ++it->second;
      }
    };
    // Ends standing right at the stretch's edges are in it, as Word sees a bookmark around exactly
    // the deleted text.
    for (const Anchor& x : first.anchors)
      if (static_cast<long>(x.offset) >= a.offset) count(x);
    for (std::size_t k = a.index + 1; k < b.index; ++k)
      for (const Anchor& x : At(k).anchors) count(x);
    for (const Anchor& x : last.anchors)
      if (static_cast<long>(x.offset) <= b.offset) count(x);
  }
  // A container (a hyperlink, say) or a field whose start and end are both in the stretch goes
  // with it, as in Word, rather than staying behind empty: by unit and anchor index.
  std::set<std::pair<std::size_t, std::size_t>> whole;
  {
    std::vector<std::pair<std::size_t, std::size_t>> wraps, fields;
    std::vector<std::size_t> fieldFrom;  // where in `inside` each open field begins
    std::vector<std::pair<std::size_t, std::size_t>> inside;
    auto visit = [&](std::size_t unit, std::size_t j, const Anchor& x) {
      const std::pair<std::size_t, std::size_t> at{unit, j};
      switch (x.kind) {
        case AnchorKind::WrapOpen: wraps.push_back(at); break;
        case AnchorKind::WrapClose:
          if (!wraps.empty()) {
            whole.insert(wraps.back());
            whole.insert(at);
            wraps.pop_back();
          }
          break;
        case AnchorKind::FieldBegin:
          fieldFrom.push_back(inside.size());
          inside.push_back(at);
          break;
        case AnchorKind::FieldCode:
        case AnchorKind::FieldSeparate: inside.push_back(at); break;
        case AnchorKind::FieldEnd:
          if (!fieldFrom.empty()) {
            for (std::size_t i = fieldFrom.back(); i < inside.size(); ++i) whole.insert(inside[i]);
            whole.insert(at);
            inside.resize(fieldFrom.back());
            fieldFrom.pop_back();
          }
          break;
        default: break;
      }
    };
    for (std::size_t j = 0; j < first.anchors.size(); ++j)
      if (static_cast<long>(first.anchors[j].offset) >= a.offset) visit(a.index, j, first.anchors[j]);
    for (std::size_t k = a.index + 1; k < b.index; ++k) {
      const Para& mid = At(k);
      for (std::size_t j = 0; j < mid.anchors.size(); ++j) visit(k, j, mid.anchors[j]);
    }
    for (std::size_t j = 0; j < last.anchors.size(); ++j)
      if (static_cast<long>(last.anchors[j].offset) <= b.offset) visit(b.index, j, last.anchors[j]);
  }
  auto goesWhole = [&](std::size_t unit, std::size_t j) { return !whole.empty() && whole.count({unit, j}) > 0; };
  auto goes = [&](const Anchor& x) {
    if (pairsInside.empty()) return false;
    auto it = pairsInside.find(pairOf(x).first);
    return it != pairsInside.end() && it->second == 0;
  };
  Para joined;
  joined.text = first.text.substr(0, a.offset);
  joined.runs.assign(first.runs.begin(), first.runs.begin() + a.offset);
  std::size_t hint = 0;
  for (std::size_t j = 0; j < first.anchors.size(); ++j) {
    Anchor x = first.anchors[j];
    if (static_cast<long>(x.offset) >= a.offset && (goes(x) || goesWhole(a.index, j))) continue;
    if (static_cast<long>(x.offset) <= a.offset) ++hint;
    else x.offset = static_cast<std::uint32_t>(a.offset);
    joined.anchors.push_back(x);
  }
  if (hintOut) *hintOut = hint;
  std::vector<BlockEvent> events(first.after.begin(), first.after.end());
  for (std::size_t k = a.index + 1; k < b.index; ++k) {
    const Para& mid = At(k);
    for (std::size_t j = 0; j < mid.anchors.size(); ++j) {
      Anchor x = mid.anchors[j];
      // A floating shape anchored in a paragraph that goes goes with it, as in Word; what else
      // stands there (bookmarks, field and container boundaries) stays, collapsed, so that
      // nothing is left unpaired.
      if (x.kind == AnchorKind::Shape || goes(x) || goesWhole(k, j)) continue;
      x.offset = static_cast<std::uint32_t>(a.offset);
      joined.anchors.push_back(x);
    }
    events.insert(events.end(), mid.before.begin(), mid.before.end());
    events.insert(events.end(), mid.after.begin(), mid.after.end());
  }
  events.insert(events.end(), last.before.begin(), last.before.end());
  for (std::size_t j = 0; j < last.anchors.size(); ++j) {
    Anchor x = last.anchors[j];
    if (static_cast<long>(x.offset) <= b.offset && (goes(x) || goesWhole(b.index, j))) continue;
    if (static_cast<long>(x.offset) <= b.offset) x.offset = static_cast<std::uint32_t>(a.offset);
    else x.offset = static_cast<std::uint32_t>(a.offset + (x.offset - b.offset));
    joined.anchors.push_back(x);
  }
  joined.text.append(last.text, static_cast<std::size_t>(b.offset));
  joined.runs.insert(joined.runs.end(), last.runs.begin() + b.offset, last.runs.end());
  joined.props = last.props;
  joined.cellProps = last.cellProps;
  joined.tableProps = last.tableProps;
  joined.mark = last.mark;
  joined.depth = last.depth;
  joined.tableStarts = first.tableStarts;
  joined.before = first.before;
  joined.after = std::move(last.after);
  AbsorbEvents(events, joined);
  std::vector<Para> one;
  one.push_back(std::move(joined));
  ReplaceUnits(a.index, b.index - a.index + 1, std::move(one), start, end - start, 0);
  return end - start;
}

long Story::DeleteFlat(long start, long end, std::size_t* hintOut) {
  // Split at the marks that cannot go; delete the stretches between them, last first.
  long removed = 0;
  long segEnd = end;
  Location ls = Locate(start);
  Location le = Locate(end - 1);
  for (std::size_t k = le.index + 1; k-- > ls.index;) {
    long markPos = StartOf(k) + At(k).Length() - 1;
    if (markPos >= end || markPos < start || !ProtectedMark(k)) continue;
    if (segEnd > markPos + 1) removed += DeleteText(markPos + 1, segEnd, nullptr);
    segEnd = markPos;
  }
  std::size_t hint = kNone;
  if (segEnd > start) removed += DeleteText(start, segEnd, &hint);
  if (hintOut) *hintOut = hint;
  return removed;
}

long Story::Delete(long start, long end, std::size_t* hintOut) {
  long len = Length();
  start = std::clamp(start, 0L, len);
  end = std::clamp(end, start, len);
  if (hintOut) *hintOut = kNone;
  if (start >= end) return 0;
  Location ls = Locate(start);
  Location le = Locate(end - 1);
  int base = At(ls.index).depth;
  for (std::size_t i = ls.index; i <= le.index; ++i) base = std::min<int>(base, At(i).depth);
  bool flat = true;
  for (std::size_t i = ls.index; i <= le.index && flat; ++i) flat = At(i).depth == base;
  if (flat || At(ls.index).depth > base) {
    // Within one level; a span that starts inside a deeper table and leaves it is cut at the table's
    // end, as Word keeps the cells it cannot remove.
    if (!flat) {
      std::size_t tf, tl;
      TableBounds(ls.index, base + 1, tf, tl);
      long tableEnd = StartOf(tl) + At(tl).Length();
      if (end > tableEnd) {
        long removedAfter = Delete(tableEnd, end);
        return removedAfter + Delete(start, tableEnd, hintOut);
      }
      return DeleteFlatDeep(start, end, hintOut);
    }
    return DeleteFlat(start, end, hintOut);
  }
  // The span reaches into a table from outside: it takes whole rows of it.
  long removed = 0;
  std::size_t u = le.index;
  long segEnd = end;
  while (true) {
    const Para& p = At(u);
    if (p.depth > base) {
      std::size_t tf, tl;
      TableBounds(u, base + 1, tf, tl);
      std::size_t rf, rl;
      RowBounds(u, base + 1, rf, rl);
      long rowsEnd = StartOf(rl) + At(rl).Length();
      if (segEnd > rowsEnd) removed += Delete(rowsEnd, segEnd);
      removed += DeleteUnits(tf, rl - tf + 1);
      segEnd = StartOf(tf);
      if (tf == 0) break;
      u = tf - 1;
      if (segEnd <= start) break;
      continue;
    }
    std::size_t first = u;
    while (first > ls.index && At(first - 1).depth == base) --first;
    long segStart = std::max(start, StartOf(first));
    std::size_t hint = kNone;
    if (segEnd > segStart) removed += DeleteFlat(segStart, segEnd, &hint);
    if (segStart == start) {
      if (hintOut) *hintOut = hint;
      break;
    }
    segEnd = segStart;
    u = first - 1;
  }
  return removed;
}

long Story::DeleteFlatDeep(long start, long end, std::size_t* hintOut) {
  // Inside one table: whole rows when the span covers row marks, else cell by cell.
  Location ls = Locate(start);
  Location le = Locate(end - 1);
  int depth = At(ls.index).depth;
  for (std::size_t i = ls.index; i <= le.index; ++i) depth = std::min<int>(depth, At(i).depth);
  (void)depth;
  long removed = 0;
  long segEnd = end;
  for (std::size_t k = le.index + 1; k-- > ls.index;) {
    long markPos = StartOf(k) + At(k).Length() - 1;
    if (markPos >= end || markPos < start || !ProtectedMark(k)) continue;
    if (segEnd > markPos + 1) removed += Delete(markPos + 1, segEnd);
    segEnd = markPos;
  }
  if (segEnd > start) removed += Delete(start, segEnd, hintOut);
  return removed;
}

long Story::DeleteUnits(std::size_t first, std::size_t count) {
  if (count == 0) return 0;
  std::size_t last = first + count - 1;
  long from = StartOf(first);
  long to = StartOf(last) + At(last).Length();
  const Para& head = At(first);
  std::uint8_t starts = head.tableStarts;
  std::vector<BlockEvent> events;
  for (std::size_t k = first; k <= last; ++k) {
    const Para& q = At(k);
    events.insert(events.end(), q.before.begin(), q.before.end());
    events.insert(events.end(), q.after.begin(), q.after.end());
  }
  if (last + 1 < count_) {
    Para next = At(last + 1);
    // Tables that began with the deleted units and go on begin at the next unit.
    int d = head.depth;
    int continuing = 0;
    for (int lvl = d - starts + 1; lvl <= d; ++lvl)
      if (next.depth >= lvl && next.tableStarts <= next.depth - lvl) ++continuing;
    next.tableStarts = static_cast<std::uint8_t>(next.tableStarts + continuing);
    AbsorbEvents(events, next);
    std::vector<Para> units;
    units.push_back(std::move(next));
    ReplaceUnits(first, count + 1, std::move(units), from, to - from, 0);
  } else {
    ReplaceUnits(first, count, {}, from, to - from, 0);
  }
  return to - from;
}

// ---- rows ----

std::size_t Story::TopRowsBefore(std::size_t index) const {
  auto [c, slot] = Find(index);
  std::size_t rows = chunkRows_[c];
  for (std::size_t k = 0; k < slot; ++k) rows += TopRow(*chunks_[c].units[k]);
  return rows;
}

std::size_t Story::TopTablesBefore(std::size_t index) const {
  auto [c, slot] = Find(index);
  std::size_t tables = chunkTables_[c];
  for (std::size_t k = 0; k < slot; ++k) tables += TopTable(*chunks_[c].units[k]);
  return tables;
}

std::size_t Story::TopRowEnd(std::size_t n) const {
  // The n-th (1-based) row end of a top-level table, counted from the story's start.
  return NthCounted(n, &Story::chunkRows_, &Chunk::rows, TopRow);
}

bool Story::RowByNumber(std::size_t tableFirst, int depth, long row, std::size_t& first,
                        std::size_t& last) const {
  if (row < 1 || At(tableFirst).depth < depth) return false;
  std::size_t tf = TableFirst(tableFirst, depth);
  if (depth == 1) {
    std::size_t before = TopRowsBefore(tf);
    std::size_t end = TopRowEnd(before + static_cast<std::size_t>(row));
    if (end == static_cast<std::size_t>(-1) || !RowBounds(end, depth, first, last)) return false;
    // The row must still belong to this table, not to one after it: no table starts after
    // this one's first unit up to the row's (counted per chunk, not walked).
    return TopTablesBefore(first + 1) == TopTablesBefore(tf + 1);
  }
  std::size_t tl;
  TableBounds(tableFirst, depth, tf, tl);
  long n = 0;
  for (std::size_t i = tf; i <= tl; ++i) {
    const Para& p = At(i);
    if (p.depth == depth && p.mark == Mark::RowEnd && ++n == row) return RowBounds(i, depth, first, last);
  }
  return false;
}

long Story::RowCount(std::size_t tableFirst, int depth) const {
  std::size_t tf, tl;
  if (!TableBounds(tableFirst, depth, tf, tl)) return 0;
  if (depth == 1)
    return static_cast<long>(TopRowsBefore(tl) + TopRow(At(tl)) - TopRowsBefore(tf));
  long n = 0;
  for (std::size_t i = tf; i <= tl; ++i)
    if (At(i).depth == depth && At(i).mark == Mark::RowEnd) ++n;
  return n;
}

std::vector<Para> Story::EmptyRowCopy(std::size_t rowFirst, std::size_t rowLast) const {
  // The copy keeps the row's, cells' and paragraphs' properties and the first character's
  // formatting of each cell; its cells are empty (one paragraph each).
  const Para& head = At(rowFirst);
  int depth = head.mark == Mark::RowEnd ? head.depth : At(rowLast).depth;
  std::vector<Para> row;
  std::uint32_t firstRun = 0;
  bool cellStart = true;
  for (std::size_t i = rowFirst; i <= rowLast; ++i) {
    const Para& p = At(i);
    if (p.depth != depth) continue;  // nested tables are not copied
    if (cellStart) firstRun = p.runs.empty() ? p.typingRun : p.runs.front();
    cellStart = p.mark != Mark::Paragraph;
    if (p.mark == Mark::CellEnd) {
      Para cell;
      cell.typingRun = firstRun;
      cell.props = p.props;
      cell.cellProps = p.cellProps;
      cell.mark = Mark::CellEnd;
      cell.depth = p.depth;
      row.push_back(std::move(cell));
    } else if (p.mark == Mark::RowEnd) {
      Para end;
      end.cellProps = p.cellProps;
      end.tableProps = p.tableProps;
      end.mark = Mark::RowEnd;
      end.depth = p.depth;
      row.push_back(std::move(end));
    }
  }
  return row;
}

std::size_t Story::InsertEmptyRow(std::size_t rowFirst, std::size_t rowLast, std::size_t at) {
  InsertUnitCopies(at, EmptyRowCopy(rowFirst, rowLast));
  return at;
}

// ---- copies ----

std::vector<Para> Story::CopyText(long start, long end) const {
  std::vector<Para> out;
  if (start >= end) {
    out.emplace_back();
    return out;
  }
  Location a = Locate(start);
  Location b = Locate(end);
  bool pastEnd = end >= Length();
  for (std::size_t i = a.index; i <= b.index; ++i) {
    const Para& p = At(i);
    long from = i == a.index ? a.offset : 0;
    long to = i == b.index && !pastEnd ? b.offset : static_cast<long>(p.text.size());
    Para piece;
    piece.text = p.text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    piece.runs.assign(p.runs.begin() + from, p.runs.begin() + to);
    piece.props = p.props;
    out.push_back(std::move(piece));
    if (i == b.index && pastEnd) out.emplace_back();  // the story's last mark was copied too
  }
  return out;
}

std::vector<Para> Story::CopyUnits(std::size_t first, std::size_t last) const {
  std::vector<Para> out;
  for (std::size_t i = first; i <= last; ++i) {
    Para p = At(i);
    p.anchors.clear();
    p.before.clear();
    p.after.clear();
    p.tableStarts = 0;
    out.push_back(std::move(p));
  }
  return out;
}

long Story::InsertCopy(long pos, const std::vector<Para>& copy) {
  if (copy.empty()) return pos;
  Location loc = Locate(pos);
  if (At(loc.index).mark == Mark::RowEnd && loc.index > 0) {
    pos = loc.unitStart - 1;
    loc = Locate(pos);
  }
  Para p = At(loc.index);
  std::size_t hint = DefaultHint(p.anchors, loc.offset);
  long inserted = static_cast<long>(copy.size()) - 1;
  for (const Para& c : copy) inserted += static_cast<long>(c.text.size());
  if (copy.size() == 1) {
    p.text.insert(static_cast<std::size_t>(loc.offset), copy[0].text);
    p.runs.insert(p.runs.begin() + loc.offset, copy[0].runs.begin(), copy[0].runs.end());
    for (std::size_t k = hint; k < p.anchors.size(); ++k)
      p.anchors[k].offset += static_cast<std::uint32_t>(copy[0].text.size());
    std::vector<Para> one;
    one.push_back(std::move(p));
    ReplaceUnits(loc.index, 1, std::move(one), pos, 0, inserted);
    return pos + inserted;
  }
  std::vector<Para> units;
  // The head ends with the first copied mark and takes its properties.
  Para head;
  head.text = p.text.substr(0, static_cast<std::size_t>(loc.offset)) + copy.front().text;
  head.runs.assign(p.runs.begin(), p.runs.begin() + loc.offset);
  head.runs.insert(head.runs.end(), copy.front().runs.begin(), copy.front().runs.end());
  head.anchors.assign(p.anchors.begin(), p.anchors.begin() + hint);
  head.props = copy.front().props;
  head.depth = p.depth;
  head.tableStarts = p.tableStarts;
  head.before = p.before;
  units.push_back(std::move(head));
  for (std::size_t k = 1; k + 1 < copy.size(); ++k) {
    Para mid = copy[k];
    mid.depth = p.depth;
    mid.mark = Mark::Paragraph;
    units.push_back(std::move(mid));
  }
  Para tail;
  tail.text = copy.back().text + p.text.substr(static_cast<std::size_t>(loc.offset));
  tail.runs.assign(copy.back().runs.begin(), copy.back().runs.end());
  tail.runs.insert(tail.runs.end(), p.runs.begin() + loc.offset, p.runs.end());
  for (std::size_t k = hint; k < p.anchors.size(); ++k) {
    Anchor x = p.anchors[k];
    x.offset = static_cast<std::uint32_t>(x.offset - loc.offset + copy.back().text.size());
    tail.anchors.push_back(x);
  }
  tail.props = p.props;
  tail.cellProps = p.cellProps;
  tail.tableProps = p.tableProps;
  tail.mark = p.mark;
  tail.depth = p.depth;
  tail.after = p.after;
  units.push_back(std::move(tail));
  ReplaceUnits(loc.index, 1, std::move(units), pos, 0, inserted);
  return pos + inserted;
}

void Story::InsertUnitCopies(std::size_t at, std::vector<Para> copy) {
  std::vector<std::unique_ptr<Para>> units;
  units.reserve(copy.size());
  for (Para& p : copy) units.push_back(std::make_unique<Para>(std::move(p)));
  InsertUnitCopies(at, std::move(units));
}

void Story::InsertUnitCopies(std::size_t at, std::vector<std::unique_ptr<Para>> copy) {
  if (copy.empty()) return;
  long pos = at < count_ ? StartOf(at) : Length();
  if (at < count_) {
    const Para& next = At(at);
    int depth = copy.front()->depth;
    int levelStarts = next.tableStarts - (next.depth - depth);
    if (next.depth >= depth && levelStarts > 0) {
      // The copies take over the table start of the unit they go before.
      Para moved = next;
      moved.tableStarts = static_cast<std::uint8_t>(moved.tableStarts - levelStarts);
      copy.front()->tableStarts = static_cast<std::uint8_t>(copy.front()->tableStarts + levelStarts);
      std::vector<Para> one;
      one.push_back(std::move(moved));
      ReplaceUnits(at, 1, std::move(one), pos, 0, 0);
    }
  }
  last_.stamp = ~std::uint64_t{0};
  UnitEdit edit;
  edit.story = this;
  edit.first = at;
  edit.afterCount = copy.size();
  edit.pos = pos;
  edit.removed = 0;
  for (const auto& p : copy) edit.inserted += p->Length();
  PutUnits(at, std::move(copy));
  ShiftSpans(pos, 0, edit.inserted);
  ++stamp_;
  dirty = true;
  doc_.Record(std::move(edit));
}

// ---- top-level tables ----

std::size_t Story::TopTableCount() const {
  if (chunks_.empty()) return 0;
  Extend(chunks_.size() - 1);
  return chunkTables_.back() + chunks_.back().tables;
}

std::size_t Story::TopTableStart(std::size_t n) const {
  return NthCounted(n, &Story::chunkTables_, &Chunk::tables, TopTable);
}

std::size_t Story::NthCounted(std::size_t n, std::vector<std::size_t> Story::*sums,
                              std::size_t Chunk::*perChunk, std::size_t (*counts)(const Para&)) const {
  if (n == 0 || chunks_.empty()) return static_cast<std::size_t>(-1);
  // The sums before each chunk are brought up to date only as far as the unit sought.
  const std::vector<std::size_t>& before = this->*sums;
  std::size_t c;
  if (validFrom_ > 0 && n <= before[validFrom_ - 1] + chunks_[validFrom_ - 1].*perChunk) {
    auto it = std::lower_bound(before.begin(), before.begin() + validFrom_, n);
    c = static_cast<std::size_t>(it - before.begin()) - 1;
  } else {
    c = validFrom_ == 0 ? 0 : validFrom_ - 1;
    Extend(c);
    while (c + 1 < chunks_.size() && before[c] + chunks_[c].*perChunk < n) Extend(++c);
  }
  std::size_t seen = before[c];
  const auto& units = chunks_[c].units;
  for (std::size_t k = 0; k < units.size(); ++k) {
    seen += counts(*units[k]);
    if (seen == n) return chunkFirst_[c] + k;
  }
  return static_cast<std::size_t>(-1);
}

}  // namespace kestrane::word::model
