// The builder both markup readers write through (see rich.h): block elements open and close
// paragraphs, list items number their first paragraph only, and tables come out as the model
// wants them: every cell ends in a cell mark, every row in a row-end unit, every row as wide as
// the widest. Nesting past the limits is read as the deepest level allowed.
#include "automation/formats/rich.h"

#include <algorithm>
#include <cctype>

#include "util/ascii.h"

namespace kestrane::word {

bool SafeLinkTarget(const std::string& url) {
  std::size_t at = 0;
  // Browsers skip leading blanks and controls, and ignore tabs and line breaks inside a scheme.
  while (at < url.size() && static_cast<unsigned char>(url[at]) <= ' ') ++at;
  std::string scheme;
  for (; at < url.size() && url[at] != ':'; ++at) {
    const unsigned char c = static_cast<unsigned char>(url[at]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    scheme += AsciiLower(static_cast<char>(c));
  }
  if (at == url.size()) return false;  // no scheme: relative, and nothing to resolve it against
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

RichBuilder::RichBuilder(bool collapse) : collapse_(collapse) {}

RichParagraph& RichBuilder::Current() {
  if (open_) return doc_.paragraphs.back();
  if (!tables_.empty() && !tables_.back().cellOpen) BeginCell();
  RichParagraph p;
  p.depth = static_cast<int>(tables_.size());
  p.tableStarts = pendingStarts_;
  pendingStarts_ = 0;
  p.heading = heading_;
  p.quote = quote_;
  p.code = code_ > 0;
  if (!lists_.empty()) {
    ListLevel& top = lists_.back();
    if (top.itemOpen && !top.numbered) {
      p.list = top.list;
      p.level = static_cast<int>(lists_.size()) - 1;
      top.numbered = true;
    } else {
      p.indent = static_cast<int>(lists_.size());
    }
  }
  doc_.paragraphs.push_back(std::move(p));
  open_ = true;
  space_ = true;
  return doc_.paragraphs.back();
}

void RichBuilder::Append(const std::string& text, const RichStyle& style, int link) {
  std::vector<RichRun>& runs = Current().runs;
  if (runs.empty() || !(runs.back().style == style) || runs.back().link != link || runs.back().picture >= 0)
    runs.push_back(RichRun{"", style, link});
  runs.back().text += text;
}

void RichBuilder::Text(const std::string& text, const RichStyle& style, int link) {
  if (!collapse_ || code_ > 0) {
    // Preformatted: line breaks stay line breaks, in one paragraph.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (c == '\r') continue;
      out += c == '\n' ? '\v' : c;
    }
    if (!out.empty()) Append(out, style, link);
    space_ = false;
    return;
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      if (!space_) out += ' ';
      space_ = true;
    } else {
      out += c;
      space_ = false;
    }
  }
  if (out.empty()) return;
  // White space alone does not open a paragraph; it only separates words inside one.
  if (!open_ && out == " ") return;
  const bool wasOpen = open_;
  Append(out, style, link);
  if (!wasOpen) space_ = out.back() == ' ';
}

void RichBuilder::Picture(std::string bytes, const RichStyle& style, int link) {
  if (bytes.empty()) return;
  doc_.pictures.push_back(std::move(bytes));
  Current().runs.push_back(RichRun{"\x01", style, link, static_cast<int>(doc_.pictures.size()) - 1});
  space_ = false;
}

void RichBuilder::LineBreak(const RichStyle& style) {
  Append("\v", style, -1);
  space_ = true;
}

int RichBuilder::Link(const std::string& url) {
  if (!SafeLinkTarget(url)) return -1;
  doc_.links.push_back(url);
  return static_cast<int>(doc_.links.size()) - 1;
}

void RichBuilder::Close() {
  if (!open_) return;
  open_ = false;
  RichParagraph& p = doc_.paragraphs.back();
  if (collapse_ && !p.code) {
    // Trailing white space of a paragraph is not shown.
    while (!p.runs.empty()) {
      std::string& t = p.runs.back().text;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (!t.empty()) break;
      p.runs.pop_back();
    }
    // Nor is leading white space (a run that began with a space after an empty one).
    if (!p.runs.empty() && !p.runs.front().text.empty() && p.runs.front().text.front() == ' ')
      p.runs.front().text.erase(0, 1);
  }
}

void RichBuilder::BreakParagraph() { Close(); }

void RichBuilder::BeginHeading(int level) {
  Close();
  heading_ = std::clamp(level, 1, 6);
}
void RichBuilder::EndHeading() {
  Close();
  heading_ = 0;
}

void RichBuilder::BeginQuote() {
  Close();
  if (quote_ < kMaxQuoteDepth)
    ++quote_;
  else
    ++quoteOver_;
}
void RichBuilder::EndQuote() {
  Close();
  if (quoteOver_ > 0)
    --quoteOver_;
  else if (quote_ > 0)
    --quote_;
}

void RichBuilder::BeginList(bool ordered) {
  Close();
  if (static_cast<int>(lists_.size()) > kMaxListLevel) {
    ++listOver_;
    return;
  }
  doc_.lists.push_back(ordered);
  lists_.push_back({static_cast<int>(doc_.lists.size()) - 1});
}
void RichBuilder::EndList() {
  Close();
  if (listOver_ > 0)
    --listOver_;
  else if (!lists_.empty())
    lists_.pop_back();
}

void RichBuilder::BeginItem() {
  Close();
  if (lists_.empty()) return;  // an item outside any list is a paragraph
  lists_.back().itemOpen = true;
  lists_.back().numbered = false;
}
void RichBuilder::EndItem() {
  Close();
  if (!lists_.empty() && listOver_ == 0) lists_.back().itemOpen = false;
}

void RichBuilder::BeginCode() {
  Close();
  ++code_;
}
void RichBuilder::EndCode() {
  Close();
  if (code_ > 0) --code_;
}

void RichBuilder::BeginTable() {
  Close();
  if (static_cast<int>(tables_.size()) >= kMaxTableDepth || tableOver_ > 0) {
    ++tableOver_;
    return;
  }
  if (!tables_.empty() && !tables_.back().cellOpen) BeginCell();
  TableLevel t;
  t.first = doc_.paragraphs.size();
  tables_.push_back(t);
  ++pendingStarts_;
}

void RichBuilder::BeginRow() {
  Close();
  if (tableOver_ > 0 || tables_.empty()) return;
  if (tables_.back().rowOpen) EndRow();
  tables_.back().rowOpen = true;
  tables_.back().cellsInRow = 0;
}

void RichBuilder::BeginCell() {
  Close();
  if (tableOver_ > 0 || tables_.empty()) return;
  TableLevel& t = tables_.back();
  if (t.cellOpen) EndCell();
  if (!t.rowOpen) BeginRow();
  t.cellOpen = true;
  t.cellFirst = doc_.paragraphs.size();
}

void RichBuilder::EndCell() {
  Close();
  if (tableOver_ > 0 || tables_.empty() || !tables_.back().cellOpen) return;
  TableLevel& t = tables_.back();
  const int depth = static_cast<int>(tables_.size());
  // The cell's last paragraph carries its mark; a cell that is empty, or ends with a table,
  // gets a paragraph of its own for it.
  const bool ownLast = doc_.paragraphs.size() > t.cellFirst &&
                       doc_.paragraphs.back().mark == RichParagraph::Mark::Paragraph &&
                       doc_.paragraphs.back().depth == depth;
  if (!ownLast) {
    const int heading = heading_;
    heading_ = 0;
    Current();
    Close();
    heading_ = heading;
    doc_.paragraphs.back().list = -1;
  }
  doc_.paragraphs.back().mark = RichParagraph::Mark::CellEnd;
  t.cellOpen = false;
  ++t.cellsInRow;
}

void RichBuilder::EndRow() {
  Close();
  if (tableOver_ > 0 || tables_.empty()) return;
  TableLevel& t = tables_.back();
  if (t.cellOpen) EndCell();
  if (!t.rowOpen) return;
  t.rowOpen = false;
  if (t.cellsInRow == 0) return;  // a row without cells is no row
  RichParagraph end;
  end.mark = RichParagraph::Mark::RowEnd;
  end.depth = static_cast<int>(tables_.size());
  doc_.paragraphs.push_back(std::move(end));
  t.columns = std::max(t.columns, t.cellsInRow);
  ++t.rows;
}

void RichBuilder::EndTable() {
  Close();
  if (tableOver_ > 0) {
    --tableOver_;
    return;
  }
  if (tables_.empty()) return;
  if (tables_.back().rowOpen) EndRow();
  const TableLevel t = tables_.back();
  tables_.pop_back();
  if (t.rows == 0) {
    // Nothing of it was written: its start goes to nothing.
    if (doc_.paragraphs.size() == t.first && pendingStarts_ > 0) --pendingStarts_;
    doc_.paragraphs.resize(t.first);
    return;
  }
  FinishTable(t.first, t.columns);
}

void RichBuilder::FinishTable(std::size_t first, int columns) {
  const int depth = static_cast<int>(tables_.size()) + 1;
  std::vector<RichParagraph> units;
  units.reserve(doc_.paragraphs.size() - first);
  int cells = 0;
  for (std::size_t i = first; i < doc_.paragraphs.size(); ++i) {
    RichParagraph& p = doc_.paragraphs[i];
    if (p.depth == depth && p.mark == RichParagraph::Mark::CellEnd) ++cells;
    if (p.depth == depth && p.mark == RichParagraph::Mark::RowEnd) {
      for (; cells < columns; ++cells) {
        RichParagraph pad;
        pad.mark = RichParagraph::Mark::CellEnd;
        pad.depth = depth;
        units.push_back(std::move(pad));
      }
      cells = 0;
      p.columns = columns;
    }
    units.push_back(std::move(p));
  }
  doc_.paragraphs.resize(first);
  std::move(units.begin(), units.end(), std::back_inserter(doc_.paragraphs));
}

RichDocument RichBuilder::Take() {
  Close();
  while (!tables_.empty() || tableOver_ > 0) EndTable();
  const auto& ps = doc_.paragraphs;
  doc_.inlineOnly = ps.size() <= 1 &&
                    std::all_of(ps.begin(), ps.end(), [](const RichParagraph& p) {
                      return p.mark == RichParagraph::Mark::Paragraph && p.heading == 0 && p.list < 0 &&
                             p.indent == 0 && p.quote == 0 && !p.code;
                    });
  return std::move(doc_);
}

}  // namespace kestrane::word
