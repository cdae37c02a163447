// The check of a template. Each story is read as its paragraphs; a region's text (its paragraphs
// joined by their marks) is what conditions, repeated blocks and the data pool span, while a tag
// never crosses a paragraph. The data pool is taken out first, as a render does, so that its
// queries name datasets the rest may use. Problems follow render's own rules: what a render leaves
// as text, fills wrongly or refuses is a problem; headers and footers count only when filled.
#include "template/template_check.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "kestrane/host/sysutils.h"
#include "host/utf8.h"
#include "template/condition_expr.h"
#include "template/conditions.h"
#include "template/custom_tags.h"
#include "template/merge_fields.h"
#include "template/data_pool.h"
#include "template/dataset_tables.h"
#include "template/enumerators.h"
#include "template/field_tags.h"
#include "template/repeated_blocks.h"
#include "template/text_tables.h"
#include "template/totals.h"
#include "util/ascii.h"

namespace kestrane {
namespace {

constexpr std::size_t kAroundCharacters = 60;
// A picture shrunk more than this much is worth a warning: it will show little of what it holds.
constexpr double kShrinkWarned = 4;

// How many times a picture of w × h points is made smaller in a room of that width and height
// (height 0: no bound), as the insertion shrinks it: to the height first, then to the width.
double ShrinkFactor(double w, double h, double roomWidth, double roomHeight) {
  // An unknown size gives 1, which raises no warning; the test also keeps the divisions below from
  // dividing by zero.
  if (w <= 0 || h <= 0 || roomWidth <= 0) return 1;
  // Both bounds are measured on the original picture, so the width step replaces k and does not
  // multiply it. A picture of 400 x 300 in a room of 100 x 150 gets k = 0.5 from the height; 200
  // is still wider than 100, so k becomes 0.25 and the result is 4. Since k only ever goes down
  // from 1, the result is never below 1.
  double k = 1;
  if (roomHeight > 0 && roomHeight < h) k = roomHeight / h;
  if (roomWidth < w * k) k = roomWidth / w;
  return 1 / k;
}

// UTF-8 continuation bytes have 10 as their top two bits; a byte with other top bits begins a
// character. TextAround relies on this to cut between characters.
bool IsLead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The first occurrence of an ASCII marker at or after from, letters compared without case.
std::size_t FindNoCase(const std::string& text, const std::string& marker, std::size_t from) {
  auto same = [](char a, char b) {
    return AsciiUpper(a) == AsciiUpper(b);
  };
  // A start past the end would make an iterator outside the text. Only ASCII letters are folded,
  // byte by byte, so the offset found fits the original text.
  if (from > text.size()) return std::string::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), marker.begin(),
                        marker.end(), same);
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

bool StartsNoCase(const std::string& text, std::size_t at, const std::string& marker) {
  // The length test must come first: substr throws when its start lies beyond the text.
  return at + marker.size() <= text.size() && FindNoCase(text.substr(at, marker.size()), marker, 0) == 0;
}

// The edit distance (insert, delete or replace one byte), kept in a single row: after round i,
// row[j] is the distance between the first i bytes of a and the first j of b. diagonal carries the
// value of row[j - 1] from the round before, which the update has already overwritten. Two swapped
// letters count as 2, so NAME and NMAE are 2 apart.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Up to three names nearest to name, nearest first.
std::string NearestNames(const std::string& name, const std::vector<TemplateField>& fields) {
  const std::string upper = AnsiUpperCase(name);
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const TemplateField& f : fields) {
    const std::size_t d = Distance(upper, AnsiUpperCase(f.name));
    // Short names may differ by 2, longer ones by a third of their length: 5 letters allow 2, 12
    // letters allow 4. Anything further away is not suggested.
    if (d <= std::max<std::size_t>(2, upper.size() / 3)) near.emplace_back(d, f.name);
  }
  // The stable sort leaves names at the same distance in the order of the dataset's fields.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (std::size_t i = 0; i < near.size() && i < 3; ++i) out += (i ? ", " : "") + near[i].second;
  return out;
}

// The pointer returned goes into the caller's vector and holds only as long as that vector is
// unchanged; nullptr means there is no such field.
const TemplateField* FindField(const std::vector<TemplateField>& fields, const std::string& name) {
  for (const TemplateField& f : fields)
    if (AnsiSameText(f.name, name)) return &f;
  return nullptr;
}

// A region: a story's paragraphs joined by "\r", and where each paragraph starts in that text.
struct Region {
  // Not owned: the outline must outlive the region.
  const word::OutlineStory* story = nullptr;
  std::string text;
  std::vector<std::size_t> starts;
  // With both at npos InPool is false for every real offset, so a region without a complete pool
  // needs no separate flag.
  std::size_t poolStart = std::string::npos, poolEnd = std::string::npos;

  // The last paragraph gets its mark too. Paragraphs AB and C give the text AB\rC\r and the starts
  // 0 and 3, so a start plus an offset inside the paragraph is an offset in the region.
  explicit Region(const word::OutlineStory& s) : story(&s) {
    for (const word::OutlineParagraph& p : s.paragraphs) {
      starts.push_back(text.size());
      text += p.text;
      text += '\r';
    }
  }
  // The paragraph holding a region offset.
  std::size_t ParagraphAt(std::size_t offset) const {
    // The last start not above the offset wins. With starts 0 and 3, offset 2 (the first mark) is
    // in paragraph 0 and offset 3 in paragraph 1. A story without paragraphs also answers 0, so
    // Add tests the index before using it.
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return it == starts.begin() ? 0 : static_cast<std::size_t>(it - starts.begin() - 1);
  }
  bool InPool(std::size_t offset) const { return offset >= poolStart && offset < poolEnd; }
};

class Checker {
 public:
  // Only references to the outline and the inputs are kept, so both must outlive the checker. The
  // answered names are stored in upper case, and every lookup folds its name the same way.
  Checker(const std::vector<word::OutlineStory>& outline, const TemplateCheckInputs& inputs)
      : outline_(outline), in_(inputs) {
    for (const std::string& name : inputs.answered) answered_.insert(AnsiUpperCase(name));
  }

  std::vector<Finding> Run() {
    regions_.reserve(outline_.size());
    for (const word::OutlineStory& s : outline_) regions_.emplace_back(s);
    // The pools of all stories are taken before any tag is looked at, because a text box's pool
    // may define a dataset that a tag in an earlier story uses. It also sets the pool bounds that
    // the scans below skip.
    for (Region& r : regions_) TakePool(r);
    bool headerTold = false;
    for (Region& r : regions_) {
      if (r.story->headerFooter && !in_.headerFooter) {
        // Said once, so that a user who forgot the switch knows why nothing there was looked at.
        TagSpan tag;
        // A header or footer without a tag loses nothing by being left alone, so the warning waits
        // for the first one that holds a tag.
        if (headerTold || !NextTag(r.text, 0, in_.prefix, in_.postfix, tag)) continue;
        Problem(Finding::Severity::Warning,
                "headers and footers are left as they stand (--no-header-footer): this one is not checked",
                "", r, tag.start, tag.end);
        headerTold = true;
        continue;
      }
      // ScanTags must run before ScanBlocks: it gathers the block tags of this region, and
      // ScanBlocks pairs them and empties the list for the next one.
      ScanTags(r);
      ScanBlocks(r);
      ScanConditions(r);
      ScanEnumerators(r);
      ScanWordFields(r);
    }
    // In the order of the document: story by story, then by place in the story.
    std::vector<std::size_t> index(out_.size());
    // Indices are sorted instead of the findings, because the sort key is in order_, which runs
    // parallel to out_. Being stable, the sort keeps findings of one place in the order they were
    // added, such as a construct before the problem reported on it.
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    std::stable_sort(index.begin(), index.end(),
                     [&](std::size_t a, std::size_t b) { return order_[a] < order_[b]; });
    std::vector<Finding> sorted;
    sorted.reserve(out_.size());
    // The findings are moved out of out_, so a checker serves for one run.
    for (std::size_t i : index) sorted.push_back(std::move(out_[i]));
    return sorted;
  }

 private:
  // Every finding goes through here, so that out_ and order_ grow together. The reference returned
  // lets the caller fill in the dataset and field, but only until the next finding is added, which
  // may move the vector's contents.
  Finding& Add(Finding::Kind kind, const std::string& construct, Finding::Severity severity,
               const std::string& message, const Region& r, std::size_t start, std::size_t end) {
    Finding f;
    f.kind = kind;
    f.construct = construct;
    f.severity = severity;
    f.message = message;
    const std::size_t index = r.ParagraphAt(start);
    if (index < r.story->paragraphs.size()) {
      const word::OutlineParagraph& p = r.story->paragraphs[index];
      const std::size_t base = r.starts[index];
      // Region offsets become offsets in the first paragraph the span touches, and whatever
      // reaches further is cut off. For a paragraph that starts at 10 and has 5 bytes of text, a
      // span from 12 to 20 becomes 2 to 5.
      const std::size_t from = std::min(start - base, p.text.size());
      const std::size_t to = std::clamp(end >= base ? end - base : from, from, p.text.size());
      SetPlace(f, r.story->name, p.number, p.cells, TextAround(p.text, from, to));
    } else {
      // A story without paragraphs gives a place with the story's name alone; SetPlace reads
      // paragraph 0 as none.
      SetPlace(f, r.story->name, 0, {}, "");
    }
    out_.push_back(std::move(f));
    // The story's index comes from the region's address, so r must be an element of regions_ and
    // not a copy of one.
    order_.emplace_back(static_cast<std::size_t>(&r - regions_.data()), start);
    return out_.back();
  }
  Finding& Construct(const std::string& construct, const std::string& message, const Region& r,
                     std::size_t start, std::size_t end) {
    return Add(Finding::Kind::Construct, construct, Finding::Severity::None, message, r, start, end);
  }
  Finding& Problem(Finding::Severity severity, const std::string& message,
                   const std::string& construct, const Region& r, std::size_t start,
                   std::size_t end) {
    return Add(Finding::Kind::Problem, construct, severity, message, r, start, end);
  }
  Finding& Error(const std::string& message, const std::string& construct, const Region& r,
                 std::size_t start, std::size_t end) {
    return Problem(Finding::Severity::Error, message, construct, r, start, end);
  }

  // ---- the data pool ----
  void TakePool(Region& r) {
    // A render looks for it in the body and its text boxes only.
    if (r.story->headerFooter || (r.story->name.story != "body" && r.story->name.story != "text box"))
      return;
    const std::size_t start = FindNoCase(r.text, kPoolStart, 0);
    if (start == std::string::npos) return;
    const std::size_t bodyStart = start + std::string(kPoolStart).size();
    const std::size_t end = FindNoCase(r.text, kPoolEnd, bodyStart);
    // The pool bounds stay unset here, so the text after the lone start marker is scanned like any
    // other text.
    if (end == std::string::npos) {
      Error("the data pool has no " + std::string(kPoolEnd), "pool-query", r, start, bodyStart);
      return;
    }
    r.poolStart = start;
    // The bounds take in both markers, so the later scans pass over them together with what they
    // enclose.
    r.poolEnd = end + std::string(kPoolEnd).size();
    const std::string text = r.text.substr(bodyStart, end - bodyStart);
    std::string pool = text;
    for (;;) {
      // What pool has lost in length tells how far the reading has come in text. This holds only
      // as long as TakePoolEntry cuts entries from the front.
      const std::size_t taken = text.size() - pool.size();
      // Asked before the call, because a false from TakePoolEntry can mean either that the pool is
      // used up or that an entry cannot be read. Only a start marker still left makes it an error.
      const bool entryLeft = FindNoCase(pool, "<DS:", 0) != std::string::npos ||
                             FindNoCase(pool, "<EXEC", 0) != std::string::npos;
      PoolEntry entry;
      const bool ok = TakePoolEntry(pool, true, entry);
      std::size_t at = bodyStart + taken;
      for (const char* marker : {"<DS:", "<EXEC", "<RUNMACRO:"}) {
        const std::size_t m = FindNoCase(r.text, marker, at);
        if (m != std::string::npos && m < r.poolEnd) {
          at = m;
          break;
        }
      }
      if (!ok) {
        if (entryLeft)
          Error("the data pool entry has no end: it and the entries after it are not run",
                "pool-query", r, at, at + 4);
        return;
      }
      // Macros are passed over: they are neither listed as constructs nor prepared.
      if (entry.kind == PoolEntry::Kind::Macro) continue;
      Finding& c = Construct("pool-query", entry.kind == PoolEntry::Kind::Query ? "query" : "statement", r,
                             at, at + entry.name.size() + 5);
      c.dataset = entry.name;
      if (entry.kind == PoolEntry::Kind::Query) poolNames_.insert(entry.name);
      // Without a prepare function poolFields_ stays empty, as nothing tells the columns of a
      // query.
      if (!in_.prepare) continue;
      std::vector<TemplateField> columns;
      std::string error;
      // Statements are prepared as well, so that their errors are told, but only a query's columns
      // are kept for checking field names.
      if (!in_.prepare(WithoutTags(entry.sql), columns, error)) {
        Error("the query " + entry.name + " does not prepare: " + error, "pool-query", r, at,
              at + entry.name.size() + 5)
            .dataset = entry.name;
      } else if (entry.kind == PoolEntry::Kind::Query) {
        poolFields_[AnsiUpperCase(entry.name)] = std::move(columns);
      }
    }
  }

  // SQL text with its tags as NULL, as a render fills them with values before the query runs.
  std::string WithoutTags(const std::string& sql) const {
    std::string out;
    std::size_t from = 0;
    TagSpan tag;
    while (NextTag(sql, from, in_.prefix, in_.postfix, tag) && tag.closed) {
      out += sql.substr(from, tag.start - from) + "NULL";
      from = tag.end;
    }
    return out + sql.substr(from);
  }

  // ---- tags ----
  struct TemplateRow {
    std::vector<word::CellPath> cells;  // the row's path (cell numbers set to 0)
    std::string dataset;
    bool text = false;  // a text table's row of tags, else a dataset table's cell specifications
  };

  // The template row is the one below the marker's. Only the innermost table's row moves on; the
  // outer levels of a nested table stay, so they must match as well. The path must not be empty,
  // which both callers test.
  static std::vector<word::CellPath> RowBelow(std::vector<word::CellPath> cells) {
    cells.back().row += 1;
    cells.back().cell = 0;
    return cells;
  }
  // Setting the cell to 0 makes every cell of a row compare equal. A marker in table 1, row 2
  // records row 3, cell 0; a paragraph in row 3, cell 4 is looked up as row 3, cell 0 and matches.
  const TemplateRow* TemplateRowOf(const std::vector<word::CellPath>& cells) const {
    if (cells.empty()) return nullptr;
    std::vector<word::CellPath> row = cells;
    row.back().cell = 0;
    for (const TemplateRow& t : templateRows_)
      if (t.cells == row) return &t;
    return nullptr;
  }

  void ScanTags(const Region& r) {
    // Table numbers mean something only within their story, so the rows of the region before must
    // not be matched here.
    templateRows_.clear();
    for (std::size_t i = 0; i < r.story->paragraphs.size(); ++i) {
      const word::OutlineParagraph& p = r.story->paragraphs[i];
      const std::size_t base = r.starts[i];
      // The row is known by now, since the marker that announces it stands one row higher and its
      // paragraph was read earlier.
      const TemplateRow* row = TemplateRowOf(p.cells);
      if (row != nullptr && !row->text) CellSpecification(r, p, base, *row);
      TagSpan tag;
      for (std::size_t from = 0; NextTag(p.text, from, in_.prefix, in_.postfix, tag);) {
        if (r.InPool(base + tag.start)) {
          // The search goes on right behind the tag's opening mark and not behind its end, so
          // nothing that follows on the same line is skipped.
          from = tag.nameStart;
          continue;
        }
        if (!tag.closed) {
          Error("a tag start with no end before the end of the " +
                    std::string(p.cells.empty() ? "paragraph" : "cell or paragraph"),
                "", r, base + tag.start, base + p.text.size());
          // A tag without an end has no place to go on from, so the search resumes behind its
          // opening mark, which still moves it forward.
          from = tag.nameStart;
          continue;
        }
        Tag(r, p, base, tag, row);
        from = tag.end;
      }
    }
  }

  void Tag(const Region& r, const word::OutlineParagraph& p, std::size_t base,
           const TagSpan& tag, const TemplateRow* row) {
    const std::string name = p.text.substr(tag.nameStart, tag.nameEnd - tag.nameStart);
    const std::size_t start = base + tag.start, end = base + tag.end;
    for (const auto& [at, kind] : p.breaks) {
      // Only a break strictly inside splits the tag. For a tag from 4 to 10, a break at 4 or 10
      // merely touches it, while one at 7 cuts it. The first such break is told, and the tag is
      // still classified below.
      if (at <= tag.start || at >= tag.end) continue;
      const char* what = kind == word::TextBreak::Field       ? "a field code"
                         : kind == word::TextBreak::Hyperlink ? "a hyperlink"
                                                              : "a content control boundary";
      Error("the tag " + in_.prefix + name + in_.postfix + " is split by " + what +
                ": a render does not see it whole",
            "", r, start, end);
      break;
    }
    std::string dataset, field;
    bool blockEnd = false;
    // The order of these tests decides what a name is: markers come before the split into dataset
    // and field, a bare name is a column only in a text table's template row, and what is left is
    // a custom tag.
    if (ReadTxtTableMarker(name, dataset)) {
      Construct("text-table", "", r, start, end).dataset = dataset;
      UsesDataset(dataset, "", r, start, end);
      if (!p.cells.empty()) templateRows_.push_back({RowBelow(p.cells), AnsiUpperCase(dataset), true});
    } else if (ReadTableMarker(name, dataset)) {
      // The same marker means two things: in a cell it turns the next row into cell
      // specifications, outside a table it asks for a table to be made and there is no row to
      // record.
      Construct(p.cells.empty() ? "auto-table" : "dataset-table", "", r, start, end).dataset = dataset;
      UsesDataset(dataset, "", r, start, end);
      if (!p.cells.empty()) templateRows_.push_back({RowBelow(p.cells), AnsiUpperCase(dataset), false});
    } else if (ReadRepeatTag(name, dataset, blockEnd)) {
      // Only collected here: whether a start has its end can be told once the whole region has
      // been read.
      blockTags_.push_back({start, end, AnsiUpperCase(dataset), blockEnd});
    } else if (SplitFieldTag(name, dataset, field)) {
      LongestDataset(name, dataset, field);
      FieldTag(r, p, base, tag, dataset, field);
    } else if (row != nullptr && row->text) {
      Finding& c = Construct("field-tag", "", r, start, end);
      c.dataset = row->dataset;
      c.field = name;
      UsesField(row->dataset, name, false, "field-tag", r, start, end);
      PictureRoom(row->dataset, name, p, "field-tag", r, start, end);
    } else {
      Construct("custom-tag", "", r, start, end).field = name;
      if (answered_.count(AnsiUpperCase(name)) == 0)
        Problem(Finding::Severity::Warning,
                "the tag " + in_.prefix + name + in_.postfix +
                    " has no value among the parameters (OnTag may answer it)",
                "custom-tag", r, start, end)
            .field = name;
    }
  }

  // A dataset name may hold dots (a nested array, C.ORDERS): the longest given name before a dot
  // of the tag names the dataset, the rest its field.
  void LongestDataset(const std::string& name, std::string& dataset, std::string& field) const {
    // Dots are tried from the right, down to the split already made. For C.ORDERS.ID with the
    // dataset C.ORDERS given, the last dot leaves C.ORDERS, which is known, and the field ID. When
    // no longer name is known, dataset and field stay as they came in.
    const std::string upper = AnsiUpperCase(name);
    for (std::size_t dot = upper.rfind('.'); dot != std::string::npos && dot > dataset.size();
         dot = upper.rfind('.', dot - 1)) {
      if (in_.datasets.count(upper.substr(0, dot)) != 0) {
        dataset = name.substr(0, dot);
        field = name.substr(dot + 1);
        return;
      }
    }
  }

  void FieldTag(const Region& r, const word::OutlineParagraph& p, std::size_t base,
                const TagSpan& tag, const std::string& dataset, const std::string& field) {
    const std::string sum = kTotalOpen, count = kCountOpen;
    // A total or count is an opening text, the tag and a closing bracket with nothing between
    // them, so the bytes on both sides of the tag decide. The comparisons with the opening's size
    // keep the unsigned subtractions from wrapping near the start of a paragraph.
    const bool closes = tag.end < p.text.size() && p.text[tag.end] == ')';
    const bool isTotal = closes && tag.start >= sum.size() && StartsNoCase(p.text, tag.start - sum.size(), sum);
    const bool isCount = closes && field == "*" && tag.start >= count.size() &&
                         StartsNoCase(p.text, tag.start - count.size(), count);
    const std::size_t start = base + tag.start, end = base + tag.end;
    if (isCount) {
      // The finding spans the opening text and the bracket as well, while problems with the
      // dataset point at the tag alone.
      Construct("count", "", r, start - count.size(), end + 1).dataset = dataset;
      UsesDataset(dataset, "count", r, start, end);
      return;
    }
    if (isTotal) {
      // What follows the colon is a format and not part of the name: AMOUNT:0.00 checks AMOUNT.
      // Without a colon find gives npos, and substr then takes the whole field.
      const std::size_t colon = field.find(':');
      const std::string name = field.substr(0, colon);
      Finding& c = Construct("total", "", r, start - sum.size(), end + 1);
      c.dataset = dataset;
      c.field = name;
      UsesField(dataset, name, true, "total", r, start, end);
      return;
    }
    Finding& c = Construct("field-tag", "", r, start, end);
    c.dataset = dataset;
    c.field = field;
    UsesField(dataset, field, false, "field-tag", r, start, end);
    PictureRoom(dataset, field, p, "field-tag", r, start, end);
  }

  // A picture field where its pictures will be shrunk more than fourfold: a column or cell far
  // narrower than the pictures, or a small text box.
  void PictureRoom(const std::string& dataset, const std::string& field, const word::OutlineParagraph& p,
                   const std::string& construct, const Region& r, std::size_t start, std::size_t end) {
    if (!in_.datasetsGiven) return;
    auto it = in_.datasets.find(AnsiUpperCase(dataset));
    if (it == in_.datasets.end()) return;
    const TemplateField* f = FindField(it->second, field);
    // A width of zero or less marks a field whose picture size is not known, or that holds no
    // pictures.
    if (f == nullptr || f->pictureWidth <= 0) return;
    const double factor = ShrinkFactor(f->pictureWidth, f->pictureHeight, p.width, p.height);
    if (factor <= kShrinkWarned) return;
    char text[160];
    // When the room has no bound in height, the height the picture ends up with is printed. A
    // picture of 800 x 600 in a width of 100 is shrunk 8-fold, so the message says 100 x 75.
    // snprintf cuts the text at the buffer's size.
    std::snprintf(text, sizeof text, "%.0f x %.0f points go into %.0f x %.0f (%.0f-fold smaller)", f->pictureWidth,
                  f->pictureHeight, p.width, p.height > 0 ? p.height : f->pictureHeight / factor, factor);
    Finding& w = Problem(Finding::Severity::Warning,
                         "the pictures of " + dataset + "." + f->name + " are shrunk a lot here: " + text,
                         construct, r, start, end);
    w.dataset = dataset;
    w.field = f->name;
  }

  // A dataset table's template row: each cell a field, field:format or *literal.
  void CellSpecification(const Region& r, const word::OutlineParagraph& p, std::size_t base,
                         const TemplateRow& row) {
    std::string name, format;
    SplitCellSpec(p.text, name, format);
    // A literal or an empty cell names no field, so there is nothing to check.
    if (format == "*" || name.empty()) return;
    // The finding points at the name itself, which need not be the first thing in the cell; if it
    // is not found as written, the start of the cell serves.
    const std::size_t at = p.text.find(name);
    const std::size_t start = base + (at == std::string::npos ? 0 : at);
    Finding& c = Construct("table-column", format.empty() ? "" : "format " + format, r, start,
                           start + name.size());
    c.dataset = row.dataset;
    c.field = name;
    UsesField(row.dataset, name, false, "table-column", r, start, start + name.size());
    // With another format the value is not measured as a picture.
    if (format.empty() || AnsiUpperCase(format) == "IMG")
      PictureRoom(row.dataset, name, p, "table-column", r, start, start + name.size());
  }

  // The fields of a dataset, nullptr when nothing is known of it; a dataset not given is told once.
  const std::vector<TemplateField>* Fields(const std::string& dataset, const std::string& construct,
                                           const Region& r, std::size_t start, std::size_t end) {
    const std::string upper = AnsiUpperCase(dataset);
    // The columns of a prepared pool query come first, so they win over a given dataset of the
    // same name.
    if (auto it = poolFields_.find(upper); it != poolFields_.end()) return &it->second;
    if (!in_.datasetsGiven || poolNames_.count(upper) != 0) return nullptr;
    auto it = in_.datasets.find(upper);
    if (it != in_.datasets.end()) return &it->second;
    // missing_ lasts for the whole check, so a dataset used in many places or stories is reported
    // at the first use only.
    if (missing_.insert(upper).second)
      Error("the dataset " + dataset + " is not given", construct, r, start, end).dataset = dataset;
    return nullptr;
  }
  void UsesDataset(const std::string& dataset, const std::string& construct, const Region& r,
                   std::size_t start, std::size_t end) {
    // Called for the report Fields makes on a missing dataset; the columns are not needed.
    Fields(dataset, construct, r, start, end);
  }
  void UsesField(const std::string& dataset, const std::string& field, bool total,
                 const std::string& construct, const Region& r, std::size_t start, std::size_t end) {
    const std::vector<TemplateField>* fields = Fields(dataset, construct, r, start, end);
    // Either the dataset was reported as missing or its columns are not known; a second message on
    // the field would add nothing.
    if (fields == nullptr) return;
    const TemplateField* f = FindField(*fields, field);
    if (f == nullptr) {
      const std::string near = NearestNames(field, *fields);
      Finding& e = Error("the dataset " + dataset + " has no field " + field +
                             (near.empty() ? "" : " (nearest: " + near + ")"),
                         construct, r, start, end);
      e.dataset = dataset;
      e.field = field;
    } else if (total && !f->numeric) {
      Finding& e = Error("the total of " + dataset + "." + f->name +
                             " is not computed: the field is not numeric",
                         construct, r, start, end);
      e.dataset = dataset;
      e.field = f->name;
    }
  }

  // ---- repeated blocks ----
  struct BlockTag {
    std::size_t start, end;
    std::string dataset;
    bool end_;
  };

  void ScanBlocks(const Region& r) {
    // The starts still waiting for an end, by dataset. Blocks of different datasets may therefore
    // stand inside each other, while one dataset can have a single open block. The pointers go
    // into blockTags_, which must not change until the last loop is done.
    std::map<std::string, const BlockTag*> open;
    const bool body = r.story->name.story == "body";
    for (const BlockTag& b : blockTags_) {
      if (!b.end_) {
        Construct("repeated-block", "", r, b.start, b.end).dataset = b.dataset;
        UsesDataset(b.dataset, "repeated-block", r, b.start, b.end);
        if (!body)
          Problem(Finding::Severity::Warning, "repeated blocks are expanded in the body only",
                  "repeated-block", r, b.start, b.end)
              .dataset = b.dataset;
        else if (!r.story->paragraphs[r.ParagraphAt(b.start)].cells.empty())
          Problem(Finding::Severity::Warning,
                  "a repeated block inside a table cell is not repeated: it stays once, its tags filled "
                  "from the current record",
                  "repeated-block", r, b.start, b.end)
              .dataset = b.dataset;
        if (open.count(b.dataset) != 0)
          Error("a block of " + b.dataset + " opened inside another (blocks of one dataset do not nest)",
                "repeated-block", r, b.start, b.end)
              .dataset = b.dataset;
        // After a nested start the inner one takes the outer one's place. Start, start, end, end
        // of one dataset thus gives an error at the second start and another at the second end.
        open[b.dataset] = &b;
      } else if (open.erase(b.dataset) == 0) {
        Error("a block end of " + b.dataset + " with no start before it", "repeated-block", r,
              b.start, b.end)
            .dataset = b.dataset;
      }
    }
    for (const auto& [dataset, b] : open)
      Error("the block of " + dataset + " has no end", "repeated-block", r, b->start, b->end)
          .dataset = dataset;
    blockTags_.clear();
  }

  // ---- conditions and enumerators (text boxes and the body; a render leaves headers alone) ----
  void ScanConditions(const Region& r) {
    const std::string& t = r.text;
    // The state says which marker was read last, and each marker is judged by it. One state is
    // enough because conditions do not nest.
    enum { Idle, AfterIf, AfterThen, AfterElse } state = Idle;
    std::size_t open = 0, conditionStart = 0;
    // The error is placed at the opening marker of the current condition, as a marker that is
    // absent has no place of its own.
    auto missing = [&](const char* marker) {
      Error(std::string("the condition has no ") + marker, "condition", r, open, open + 4);
    };
    for (std::size_t i = t.find('%'); i != std::string::npos; i = t.find('%', i + 1)) {
      if (r.InPool(i)) continue;
      if (StartsNoCase(t, i, kIfMarker)) {
        if (state != Idle)
          Error("a condition opened inside another: conditions do not nest", "condition", r, i, i + 4);
        Construct("condition", "", r, i, i + 4);
        // A condition opened inside another replaces it: from here on the markers count for the
        // inner one, and nothing more is said about the outer one.
        state = AfterIf;
        open = i;
        conditionStart = i + 4;
      } else if (StartsNoCase(t, i, kThenMarker)) {
        // Without an open condition before it, the marker is ordinary text.
        if (state != AfterIf) continue;
        const std::string condition = t.substr(conditionStart, i - conditionStart);
        std::int32_t value = 0;
        std::string why;
        // A condition that still holds a tag gets its value only when the report is filled, so it
        // cannot be judged here.
        if (FindNoCase(condition, in_.prefix, 0) == std::string::npos && !ConditionValue(condition, value)) {
          if (!in_.valueConditions)
            Problem(Finding::Severity::Warning,
                    "the condition " + Trim(condition) + " is not a whole number", "condition", r,
                    open, i);
          else if (EvaluateCondition(Utf8AsUtf16(condition), {}, &why) == ConditionOutcome::Unreadable)
            Problem(Finding::Severity::Warning, "the condition " + Trim(condition) + " cannot be read: " + why,
                    "condition", r, open, i);
        }
        state = AfterThen;
      } else if (StartsNoCase(t, i, kEndIfMarker)) {
        if (state == AfterIf) missing(kThenMarker);
        // With value conditions the else part is optional, so its absence is no problem.
        if (state == AfterThen && !in_.valueConditions) missing(kElseMarker);
        state = Idle;
      } else if (StartsNoCase(t, i, kElseMarker)) {
        if (state == AfterIf) {
          missing(kThenMarker);
          // Back to Idle, where an end marker reports nothing, so the same missing marker is not
          // told a second time.
          state = Idle;
        } else if (state == AfterThen) {
          state = AfterElse;
        }
      }
    }
    if (state == AfterIf) missing(kThenMarker);
    if (state == AfterThen) missing(kElseMarker);
    if (state == AfterElse) missing(kEndIfMarker);
  }

  // ---- Word's merge fields and content controls ----
  MergeFieldUse ResolveName(const std::string& name) const {
    std::vector<std::string> names;
    for (const auto& [ds, fields] : in_.datasets) names.push_back(ds);
    return ResolveMergeName(
        names,
        [&](const std::string& ds, const std::string& field) {
          auto it = in_.datasets.find(ds);
          return it != in_.datasets.end() && FindField(it->second, field) != nullptr;
        },
        in_.mergeData, name);
  }

  void ScanWordFields(const Region& r) {
    const auto& paragraphs = r.story->paragraphs;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      const word::OutlineParagraph& p = paragraphs[i];
      const std::size_t base = r.starts[i];
      for (const auto& [offset, code] : p.fields) {
        const std::vector<std::string> w = word::FieldCodeWords(code);
        // Other kinds of field are not looked at, nor is a merge field without a name.
        if (w.size() < 2 || AnsiUpperCase(w[0]) != "MERGEFIELD") continue;
        const MergeFieldUse use = ResolveName(w[1]);
        // A field code takes up no room in the paragraph's text, so its place is a point: start
        // and end are the same, and the excerpt shows what stands around it.
        Finding& c = Construct("merge-field", "MERGEFIELD " + w[1], r, base + offset, base + offset);
        c.dataset = use.Dataset;
        c.field = use.Field;
        // With no datasets to compare with, a name that leads nowhere proves nothing, so it is
        // listed without a warning.
        if (in_.datasetsGiven && use.Dataset.empty())
          Problem(Finding::Severity::Warning, "the merge field " + w[1] + " names no field of the datasets given",
                  "merge-field", r, base + offset, base + offset).field = w[1];
      }
      for (const word::OutlineParagraph::Control& control : p.controls) {
        const std::size_t at = base + control.offset;
        // The binding settles where the content comes from, so the control's tag and title are not
        // tried.
        if (!control.xpath.empty()) {
          Construct("bound-control", "bound to " + control.xpath, r, at, at);
          continue;
        }
        bool named = false;
        // The tag is tried before the title, and for each of them a custom tag before a field. The
        // first match ends the search, so a tag that names a field wins over a title that names a
        // custom tag.
        for (const std::string& name : {control.tag, control.title}) {
          if (name.empty() || named) continue;
          if (answered_.count(AnsiUpperCase(name)) != 0) {
            Construct("content-control", "filled from the custom tag " + name, r, at, at);
            named = true;
            continue;
          }
          const MergeFieldUse use = ResolveName(name);
          if (use.Dataset.empty()) continue;
          Finding& c = Construct("content-control", "filled from " + use.Dataset + "." + use.Field, r, at, at);
          c.dataset = use.Dataset;
          c.field = use.Field;
          named = true;
        }
        // A control with neither tag nor title asks for nothing and draws no warning.
        if (!named && in_.datasetsGiven && !(control.tag.empty() && control.title.empty()))
          Problem(Finding::Severity::Warning,
                  "the content control " + (control.tag.empty() ? control.title : control.tag) +
                      " names no custom tag or field given; it is left as it stands",
                  "content-control", r, at, at);
      }
    }
  }

  void ScanEnumerators(const Region& r) {
    const std::string& t = r.text;
    std::map<int, std::size_t> first;  // counter: its first marker
    for (std::size_t i = t.find('%'); i != std::string::npos; i = t.find('%', i + 1)) {
      int counter = 0;
      std::size_t end = 0;
      if (r.InPool(i) || !ReadEnumerator(t, i, counter, end)) continue;
      Construct("enumerator", "counter " + std::to_string(counter), r, i, end);
      // emplace leaves an entry that is already there, so the first marker of each counter is
      // kept.
      first.emplace(counter, i);
    }
    // Only the counter right after a gap is warned about: with 1, 3 and 4 in use, 3 lacks 2, while
    // 4 has 3 before it.
    for (const auto& [counter, at] : first)
      if (counter > 1 && first.count(counter - 1) == 0)
        Problem(Finding::Severity::Warning,
                "counter " + std::to_string(counter) + " is used without counter " +
                    std::to_string(counter - 1) + ": its markers stay as text",
                "enumerator", r, at, at + 3);
  }

  const std::vector<word::OutlineStory>& outline_;
  const TemplateCheckInputs& in_;
  std::vector<Region> regions_;
  std::set<std::string> answered_;
  std::set<std::string> poolNames_;
  std::map<std::string, std::vector<TemplateField>> poolFields_;
  std::set<std::string> missing_;
  // This list and blockTags_ belong to the region being scanned; the sets and maps above serve the
  // whole check.
  std::vector<TemplateRow> templateRows_;
  std::vector<BlockTag> blockTags_;
  std::vector<Finding> out_;
  std::vector<std::pair<std::size_t, std::size_t>> order_;  // region and offset of each finding
};

}  // namespace

std::string TextAround(const std::string& text, std::size_t start, std::size_t end) {
  // Characters counted as code points; the construct first, then what stands on both sides.
  auto back = [&](std::size_t at) {
    while (at > 0 && !IsLead(text[at])) --at;
    return at;
  };
  // A start inside a character moves back to its first byte, and the bounds are forced into the
  // text with end not before start, so offsets that do not fit cannot break the cut.
  start = back(std::min(start, text.size()));
  end = std::max(start, std::min(end, text.size()));
  std::size_t from = start, to = start, count = 0;
  // A construct longer than the limit is cut after its first 60 characters and gets nothing around
  // it. The inner loop takes in a character's remaining bytes, so to always ends between
  // characters.
  while (to < end && count < kAroundCharacters) {
    ++to;
    while (to < text.size() && !IsLead(text[to])) ++to;
    ++count;
  }
  bool grew = true;
  // Characters are added in turn on the left and the right until the limit is reached or both
  // sides are used up; when one side ends, the other gets the rest. In 100 ASCII characters, a
  // construct from 50 to 60 becomes the excerpt from 25 to 85, and one from 5 to 15 that from 0 to
  // 60.
  while (count < kAroundCharacters && grew) {
    grew = false;
    if (from > 0) {
      from = back(from - 1);
      ++count;
      grew = true;
    }
    if (count < kAroundCharacters && to < text.size()) {
      ++to;
      while (to < text.size() && !IsLead(text[to])) ++to;
      ++count;
      grew = true;
    }
  }
  std::string out = text.substr(from, to - from);
  // Control characters become blanks, which keeps the excerpt on one line. The cast matters where
  // char is signed: the bytes of non-ASCII letters would be negative and be blanked too.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

std::string PlaceMessage(const word::TextPlace& place) {
  if (place.name.story.empty()) return "";
  // A finding is filled only to carry the place, so that messages name places in the same words as
  // the check does.
  Finding f;
  SetPlace(f, place.name, place.paragraph, place.cells, TextAround(place.text, place.offset, place.offset));
  return PlaceText(f) + (f.text.empty() ? "" : " \"" + f.text + "\"");
}

void SetPlace(Finding& finding, const word::StoryName& story, long paragraph,
              const std::vector<word::CellPath>& cells, const std::string& text) {
  finding.story = story.story;
  // Zero in a number, section or paragraph means there is none. The optional ones are then left
  // empty and PlaceText omits them.
  if (story.number > 0) finding.story += " " + std::to_string(story.number);
  finding.section = story.section > 0 ? std::optional<long>(story.section) : std::nullopt;
  finding.paragraph = paragraph > 0 ? std::optional<long>(paragraph) : std::nullopt;
  // Cleared first, so that placing a finding again does not add to its earlier cells.
  finding.cells.clear();
  for (const word::CellPath& c : cells) finding.cells.push_back({c.table, c.row, c.cell});
  finding.text = text;
}

std::vector<Finding> CheckTemplate(const std::vector<word::OutlineStory>& outline,
                                   const TemplateCheckInputs& inputs) {
  return Checker(outline, inputs).Run();
}

std::string PlaceText(const Finding& finding) {
  // An example of the result: text box 2 (section 1), paragraph 4, table 1 row 2 cell 3. A nested
  // table adds one more table part for each level, in the order of the path.
  if (finding.story.empty()) return "";
  std::string out = finding.story;
  if (finding.section) out += " (section " + std::to_string(*finding.section) + ")";
  if (finding.paragraph) out += ", paragraph " + std::to_string(*finding.paragraph);
  for (const TableCell& c : finding.cells)
    out += ", table " + std::to_string(c.table) + " row " + std::to_string(c.row) + " cell " +
           std::to_string(c.cell);
  return out;
}

}  // namespace kestrane
