// Fields: complex fields (begin, code, separator, result, end anchors) and simple fields (an inline
// container with its instruction) of a range's story. Update recomputes DATE, TIME and SEQ and
// writes the result where the old one stood, in the old result's formatting.
#include <ctime>
#include <map>

#include "automation/model/utf.h"
#include "automation/om/state.h"
#include "automation/ooxml/anchor_markup.h"

namespace kestrane::word {

using detail::RangeState;

namespace {

// Count and Update both enter here, so a null reference ends in an exception instead of being
// dereferenced.
RangeState& FieldsRange(const std::shared_ptr<RangeState>& s) {
  if (!s) throw Exception("The object is not connected: empty Fields reference");
  s->Doc();
  return *s;
}

// A resultStart of -1 means no separator was met, and a resultEnd of -1 means the field's end was
// not reached. Update leaves both kinds alone.
struct FieldSpan {
  std::string code;
  long resultStart = -1;  // positions in the story
  long resultEnd = -1;
};

// The fields of [start, end) in document order (outer fields before the fields in their codes).
std::vector<FieldSpan> Collect(const model::Story& s, long start, long end) {
  std::vector<FieldSpan> out;
  // Holds an index into out rather than a pointer, because out may reallocate while fields are
  // still open.
  struct Open {
    std::size_t index;
    bool inCode;
    bool simple;
  };
  std::vector<Open> stack;
  const model::DocModel& m = s.Doc();
  long unitStart = 0;
  // The scan starts at the story's first unit, not at start, so a field that began before the
  // range is already on the stack when its separator turns up.
  for (std::size_t i = 0; i < s.Count(); ++i) {
    const model::Para& p = s.At(i);
    long base = unitStart;
    unitStart += p.Length();
    // A unit beginning exactly at end is still read, since a result starting at end counts as
    // inside.
    if (base > end) break;
    for (const model::Anchor& a : p.anchors) {
      long pos = base + static_cast<long>(a.offset);
      switch (a.kind) {
        case model::AnchorKind::FieldBegin:
          // out.size() is taken before the push below, so it names the entry about to be added.
          // Adding entries at the begin anchor puts an outer field first although its inner fields
          // close earlier.
          stack.push_back(Open{out.size(), true, false});
          out.push_back(FieldSpan{});
          break;
        case model::AnchorKind::FieldCode:
          // An instruction may be split over several code anchors, so the pieces are joined. While
          // a nested field is open it is on top of the stack and receives its own code.
          if (!stack.empty() && stack.back().inCode)
            out[stack.back().index].code += ooxml::FieldInstruction(m.Blob(a.blob));
          break;
        case model::AnchorKind::FieldSeparate:
          if (!stack.empty()) {
            stack.back().inCode = false;
            out[stack.back().index].resultStart = pos;
          }
          break;
        case model::AnchorKind::FieldEnd:
          if (!stack.empty() && !stack.back().simple) {
            FieldSpan& f = out[stack.back().index];
            if (f.resultStart >= 0) f.resultEnd = pos;
            stack.pop_back();
          }
          break;
        case model::AnchorKind::WrapOpen: {
          const std::string& b = m.Blob(a.blob);
          bool simple = ooxml::IsSimpleField(b);
          if (simple) {
            // A simple field carries its instruction in its opening markup and has no separator,
            // so its result starts at the opening anchor.
            out.push_back(FieldSpan{ooxml::FieldInstruction(b), pos, -1});
            stack.push_back(Open{out.size() - 1, false, true});
          } else {
            // Other containers are stacked too, with an index that names no field, so that the
            // close of one inside a simple field is not taken for the field's own.
            stack.push_back(Open{static_cast<std::size_t>(-1), false, false});
          }
          break;
        }
        case model::AnchorKind::WrapClose:
          if (!stack.empty() && (stack.back().simple || stack.back().index == static_cast<std::size_t>(-1))) {
            if (stack.back().simple) out[stack.back().index].resultEnd = pos;
            stack.pop_back();
          }
          break;
        default:
          break;
      }
    }
  }
  std::vector<FieldSpan> inRange;
  // Selection goes by where the result starts, with both bounds included: for 10 to 20, a result
  // starting at 20 is kept and one at 21 is not. A collapsed range can therefore still find a
  // field.
  for (FieldSpan& f : out)
    if (f.resultStart >= start && f.resultStart <= end) inRange.push_back(std::move(f));
  return inRange;
}

// Splits an instruction at white space, keeping quoted text as one word without its quotes: DATE
// \@ "d MMMM" gives DATE, \@ and d MMMM. An unclosed quote runs to the end.
std::vector<std::string> Words(const std::string& code) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < code.size()) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (i >= code.size()) break;
    std::string w;
    if (code[i] == '"') {
      ++i;
      while (i < code.size() && code[i] != '"') w += code[i++];
      ++i;
    } else {
      while (i < code.size() && !std::isspace(static_cast<unsigned char>(code[i]))) w += code[i++];
    }
    out.push_back(w);
  }
  return out;
}

// Word's date pictures: d dd ddd dddd M MM MMM MMMM yy yyyy H HH h hh m mm s ss am/pm.
std::string FormatWordDate(const std::string& pic, const std::tm& t) {
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string out;
  std::size_t i = 0;
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  while (i < pic.size()) {
    char c = pic[i];
    // The length of the run of equal letters selects the form, so dd and dddd are each handled in
    // one pass.
    std::size_t n = 1;
    while (i + n < pic.size() && pic[i + n] == c) ++n;
    // Quoted text is copied literally, and a missing closing quote takes the rest of the picture.
    if (c == '\'') {
      std::size_t e = pic.find('\'', i + 1);
      out += pic.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
      i = e == std::string::npos ? pic.size() : e + 1;
      continue;
    }
    if (c == 'd') {
      out += n == 1 ? std::to_string(t.tm_mday) : n == 2 ? two(t.tm_mday)
             : n == 3 ? std::string(kDays[t.tm_wday]).substr(0, 3) : kDays[t.tm_wday];
    } else if (c == 'M') {
      // tm_mon counts from 0, so numbers need the + 1 while the name table is indexed directly: 5
      // gives 6, 06, Jun or June.
      out += n == 1 ? std::to_string(t.tm_mon + 1) : n == 2 ? two(t.tm_mon + 1)
             : n == 3 ? std::string(kMonths[t.tm_mon]).substr(0, 3) : kMonths[t.tm_mon];
    } else if (c == 'y') {
      out += n <= 2 ? two((t.tm_year + 1900) % 100) : std::to_string(t.tm_year + 1900);
    } else if (c == 'H') {
      out += n == 1 ? std::to_string(t.tm_hour) : two(t.tm_hour);
    } else if (c == 'h') {
      // Hours 0 and 12 both show as 12, and 15 shows as 3.
      int h = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
      out += n == 1 ? std::to_string(h) : two(h);
    } else if (c == 'm') {
      out += n == 1 ? std::to_string(t.tm_min) : two(t.tm_min);
    } else if (c == 's') {
      out += n == 1 ? std::to_string(t.tm_sec) : two(t.tm_sec);
    } else if ((c == 'a' || c == 'A') && pic.compare(i, 5, c == 'a' ? "am/pm" : "AM/PM") == 0) {
      out += t.tm_hour < 12 ? (c == 'a' ? "am" : "AM") : (c == 'a' ? "pm" : "PM");
      // The run length was 1 here; all five characters of the marker must be consumed.
      n = 5;
    } else {
      out.append(n, c);
    }
    i += n;
  }
  return out;
}

}  // namespace

// Answers without throwing, unlike the other methods: each link from range to story, document and
// application is tested before the next is followed.
bool Fields::IsDead() const {
  if (!state_ || !state_->span.story) return true;
  auto d = state_->doc.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

long Fields::Count() const {
  RangeState& r = FieldsRange(state_);
  return static_cast<long>(Collect(r.Story(), r.Start(), r.End()).size());
}

long Fields::Update() {
  RangeState& r = FieldsRange(state_);
  model::Story& s = r.Story();
  model::EditStep step(s.Doc());
  std::vector<FieldSpan> fields = Collect(s, r.Start(), r.End());
  std::map<std::string, long> seq;
  // The clock is read once, so all DATE and TIME fields of one update agree.
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  long shift = 0;  // results written so far change the positions after them
  for (FieldSpan& f : fields) {
    if (f.resultStart < 0 || f.resultEnd < f.resultStart) continue;
    std::vector<std::string> w = Words(f.code);
    if (w.empty()) continue;
    std::string name = w[0];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string result;
    bool known = true;
    std::string picture;
    // The bound guarantees a word after the switch; if the switch is repeated, the last picture
    // wins.
    for (std::size_t k = 1; k + 1 < w.size(); ++k)
      if (w[k] == "\\@") picture = w[k + 1];
    if (name == "DATE") {
      result = FormatWordDate(picture.empty() ? "yyyy-MM-dd" : picture, t);
    } else if (name == "TIME") {
      result = picture.empty() ? FormatWordDate("HH:mm", t) : FormatWordDate(picture, t);
    } else if (name == "SEQ" && w.size() >= 2) {
      std::string id = w[1];
      long& counter = seq[id];
      bool repeat = false, hidden = false;
      long reset = -1;
      for (std::size_t k = 2; k < w.size(); ++k) {
        if (w[k] == "\\c") repeat = true;
        if (w[k] == "\\h") hidden = true;
        if (w[k] == "\\r" && k + 1 < w.size()) reset = std::atol(w[k + 1].c_str());
      }
      // A reset wins over a repeat, and later fields count on from it: \r 5 gives 5, the next
      // plain field with that identifier 6.
      if (reset >= 0) counter = reset;
      else if (!repeat) ++counter;
      // A hidden number has already advanced the counter, so the fields after it skip that value.
      result = hidden ? "" : std::to_string(counter);
    } else {
      known = false;
    }
    // Unrecognised fields keep their old result and add nothing to shift.
    if (!known) continue;
    long start = f.resultStart + shift;
    long end = f.resultEnd + shift;
    std::u16string text = Utf8ToUtf16(result);
    long newEnd;
    if (start == end) {
      // An empty result: the new one goes after the separator (or the simple field's start).
      model::Location loc = s.Locate(start);
      const model::Para& p = s.At(loc.index);
      std::size_t hint = static_cast<std::size_t>(-1);
      // The last matching anchor at this offset wins, and k + 1 is the place just behind it.
      for (std::size_t k = 0; k < p.anchors.size(); ++k)
        if (static_cast<long>(p.anchors[k].offset) == loc.offset &&
            (p.anchors[k].kind == model::AnchorKind::FieldSeparate ||
             p.anchors[k].kind == model::AnchorKind::WrapOpen))
          hint = k + 1;
      newEnd = s.InsertText(start, text, detail::RunForInsertion(s, start, end), hint);
    } else {
      newEnd = detail::WriteText(r, start, end, text);
    }
    // Adds the growth of this result: 10 characters in place of 3 move later positions by 7.
    shift += (newEnd - start) - (end - start);
  }
  return 0;
}

Fields Document::Fields() const {
  if (!state_) throw Exception("The object is not connected: empty document reference");
  state_->Check();
  model::Story* main = state_->doc->Main();
  return word::Fields(RangeState::Make(state_, main, 0, main->Length()));
}

}  // namespace kestrane::word
