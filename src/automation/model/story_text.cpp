// Text edits under Word's rules: insertion (a "\r" makes a paragraph mark, new text goes after the
// anchors that open something at its place and before those that close something), replacement,
// run mapping, and deletion that keeps cell, row and the story's last marks, takes whole rows when
// a span reaches into a table from outside, and keeps container events balanced. Each builds new
// versions of the few units it touches and hands them to ReplaceUnits or SpliceUnit.
#include "automation/model/story.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "automation/model/doc_model.h"

namespace kestrane::word::model {
namespace {

bool StopsInsertion(AnchorKind k) {
  return k == AnchorKind::WrapClose || k == AnchorKind::FieldEnd || k == AnchorKind::FieldBegin;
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

std::size_t Story::InsertionHint(const CompactList<Anchor>& anchors, long offset) {
  std::size_t i = 0;
  while (i < anchors.size() && static_cast<long>(anchors[i].offset) < offset) ++i;
  while (i < anchors.size() && static_cast<long>(anchors[i].offset) == offset &&
         !StopsInsertion(anchors[i].kind))
    ++i;
  return i;
}

void Story::SplitUnit(Para&& p, long offset, std::size_t anchorsFrom, Para& head, Para& tail) {
  const auto at = static_cast<std::size_t>(offset);
  head.text = p.text.substr(0, at);
  head.runs.assign(p.runs.begin(), p.runs.begin() + offset);
  head.anchors.assign(p.anchors.begin(), p.anchors.begin() + static_cast<long>(anchorsFrom));
  head.props = p.props;
  head.depth = p.depth;
  head.tableStarts = p.tableStarts;
  head.before = std::move(p.before);
  tail.text = p.text.substr(at);
  tail.runs.assign(p.runs.begin() + offset, p.runs.end());
  for (std::size_t i = anchorsFrom; i < p.anchors.size(); ++i) {
    Anchor a = p.anchors[i];
    a.offset -= static_cast<std::uint32_t>(offset);
    tail.anchors.push_back(a);
  }
  tail.props = p.props;
  tail.cellProps = p.cellProps;
  tail.tableProps = p.tableProps;
  tail.mark = p.mark;
  tail.depth = p.depth;
  tail.after = std::move(p.after);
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
    hint = UnitSequence::kNone;
  }
  {
    const Para& at = At(loc.index);
    if (hint == UnitSequence::kNone || hint > at.anchors.size()) hint = InsertionHint(at.anchors, loc.offset);
  }
  if (text.find(u'\r') == std::u16string_view::npos) {
    SpliceUnit(loc.index, loc.offset, 0, text, runId, hint, pos);
    return pos + static_cast<long>(text.size());
  }
  Para p = At(loc.index);

  std::vector<Para> units;
  Para head, tail;
  SplitUnit(std::move(p), loc.offset, hint, head, tail);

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
  std::size_t hint = UnitSequence::kNone;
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
  if (p.mark != Mark::Paragraph || index + 1 >= Count()) return true;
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
  std::size_t hint = UnitSequence::kNone;
  if (segEnd > start) removed += DeleteText(start, segEnd, &hint);
  if (hintOut) *hintOut = hint;
  return removed;
}

long Story::Delete(long start, long end, std::size_t* hintOut) {
  long len = Length();
  start = std::clamp(start, 0L, len);
  end = std::clamp(end, start, len);
  if (hintOut) *hintOut = UnitSequence::kNone;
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
    std::size_t hint = UnitSequence::kNone;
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
  if (last + 1 < Count()) {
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


}  // namespace kestrane::word::model
