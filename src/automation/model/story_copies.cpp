// Copies for FormattedText: characters with their formatting and their marks' paragraph
// properties, or whole units (rows), and their insertion at a position or before a unit. Anchors
// and block events are not copied: a copied bookmark or comment would exist twice.
#include "automation/model/story.h"

#include <string>

#include "automation/model/doc_model.h"

namespace kestrane::word::model {

// ---- copies ----

std::vector<Para> Story::CopyText(long start, long end) const {
  std::vector<Para> out;
  // An empty range still gives one piece, in keeping with the rule that a copy has one piece more
  // than the marks it spans.
  if (start >= end) {
    out.emplace_back();
    return out;
  }
  Location a = Locate(start);
  Location b = Locate(end);
  // Locate clamps end to the last mark, so whether that mark belongs to the copy has to be noted
  // separately. For units "ab" and "cd", CopyText(1, 4) gives "b" and "c", while CopyText(1, 6)
  // gives "b", "cd" and an empty piece standing after the last mark.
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
  // last is inclusive. Mark, depth and the row, cell and table properties come along, so the
  // copies still form rows.
  for (std::size_t i = first; i <= last; ++i) {
    Para p = At(i);
    p.anchors.clear();
    p.before.clear();
    p.after.clear();
    // Copied rows normally join a table that has already begun; InsertUnitCopies hands a table
    // start back to the first copy when they go in front of it.
    p.tableStarts = 0;
    out.push_back(std::move(p));
  }
  return out;
}

long Story::InsertCopy(long pos, const std::vector<Para>& copy) {
  if (copy.empty()) return pos;
  Location loc = Locate(pos);
  // A row-end unit holds nothing but its mark, so the text goes to the end of the unit before it,
  // just ahead of that unit's mark. The returned position counts from this adjusted pos.
  if (At(loc.index).mark == Mark::RowEnd && loc.index > 0) {
    pos = loc.unitStart - 1;
    loc = Locate(pos);
  }
  Para p = At(loc.index);
  std::size_t hint = InsertionHint(p.anchors, loc.offset);
  // Each piece but the last brings a mark: "b", "cd" and an empty piece make 2 + 3 = 5 positions.
  long inserted = static_cast<long>(copy.size()) - 1;
  for (const Para& c : copy) inserted += static_cast<long>(c.text.size());
  if (copy.size() == 1) {
    p.text.insert(static_cast<std::size_t>(loc.offset), copy[0].text);
    p.runs.insert(p.runs.begin() + loc.offset, copy[0].runs.begin(), copy[0].runs.end());
    // Anchors ahead of hint stay before the new text; those from hint on move behind it.
    for (std::size_t k = hint; k < p.anchors.size(); ++k)
      p.anchors[k].offset += static_cast<std::uint32_t>(copy[0].text.size());
    std::vector<Para> one;
    one.push_back(std::move(p));
    ReplaceUnits(loc.index, 1, std::move(one), pos, 0, inserted);
    return pos + inserted;
  }
  // The head ends with the first copied mark and takes its properties; the last piece of the copy
  // opens the tail.
  const std::uint8_t depth = p.depth;
  // Putting "b", "cd" and an empty piece into "XY" at offset 1 gives the units "Xb", "cd" and "Y".
  // The tail keeps the original mark, so a cell's last paragraph still ends its cell.
  Para head, tail;
  SplitUnit(std::move(p), loc.offset, hint, head, tail);
  head.text += copy.front().text;
  head.runs.insert(head.runs.end(), copy.front().runs.begin(), copy.front().runs.end());
  head.props = copy.front().props;
  const Para& last = copy.back();
  tail.text.insert(0, last.text);
  tail.runs.insert(tail.runs.begin(), last.runs.begin(), last.runs.end());
  for (Anchor& a : tail.anchors) a.offset += static_cast<std::uint32_t>(last.text.size());
  std::vector<Para> units;
  units.push_back(std::move(head));
  for (std::size_t k = 1; k + 1 < copy.size(); ++k) {
    Para mid = copy[k];
    // CopyText leaves depth at 0, so the middle units take the depth of the place they go to. Only
    // the original unit's mark may end a cell or row.
    mid.depth = depth;
    mid.mark = Mark::Paragraph;
    units.push_back(std::move(mid));
  }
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
  long pos = at < Count() ? StartOf(at) : Length();
  if (at < Count()) {
    const Para& next = At(at);
    int depth = copy.front()->depth;
    // tableStarts counts the innermost levels, so levels deeper than the copies stay with the next
    // unit. If that unit has depth 2 and 2 starts and the copies have depth 1, then 2 - (2 - 1) =
    // 1 start moves to the first copy.
    int levelStarts = next.tableStarts - (next.depth - depth);
    if (next.depth >= depth && levelStarts > 0) {
      // The copies take over the table start of the unit they go before.
      Para moved = next;
      moved.tableStarts = static_cast<std::uint8_t>(moved.tableStarts - levelStarts);
      copy.front()->tableStarts = static_cast<std::uint8_t>(copy.front()->tableStarts + levelStarts);
      std::vector<Para> one;
      one.push_back(std::move(moved));
      // This must run before the insertion, while at still names the next unit. It makes an undo
      // record of its own and shifts no spans, as the length is unchanged.
      ReplaceUnits(at, 1, std::move(one), pos, 0, 0);
    }
  }
    // The record's before stays empty, so undo only erases the afterCount units.
    UnitEdit edit;
  edit.story = this;
  edit.first = at;
  edit.afterCount = copy.size();
  edit.pos = pos;
  edit.removed = 0;
  // The lengths are summed before PutUnits takes the units away.
  for (const auto& p : copy) edit.inserted += p->Length();
  PutUnits(at, std::move(copy));
  ShiftSpans(pos, 0, edit.inserted);
  ++stamp_;
  dirty = true;
  doc_.Record(std::move(edit));
}


}  // namespace kestrane::word::model
