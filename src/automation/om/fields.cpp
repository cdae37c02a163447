// Fields: complex fields (begin, code, separator, result, end anchors) and simple fields (an inline
// container with its instruction) of a range's story. Update recomputes DATE, TIME and SEQ and
// writes the result where the old one stood, in the old result's formatting.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>

#include "automation/model/utf.h"
#include "automation/om/field_spans.h"
#include "automation/om/state.h"
#include "automation/om/toc.h"
#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/sysutils.h"
#include "util/ascii.h"

namespace kestrane::word {

using detail::FieldSpan;
using detail::RangeState;

namespace {

// Doc() is called before the range is handed out although its result is dropped here; callers that
// need the document itself call it again.
RangeState& FieldsRange(const std::shared_ptr<RangeState>& s) {
  if (!s) throw Exception("The object is not connected: empty Fields reference");
  s->Doc();
  return *s;
}

// The fields whose result starts in [start, end], in document order.
std::vector<FieldSpan> Collect(const model::Story& s, long start, long end) {
  // CollectFields files a field without a separator under the position where it begins, so such
  // fields come back from it too. They are dropped here because they have no place to write a
  // result, which is why Count, which calls CollectFields directly, can give a higher number.
  std::vector<FieldSpan> out;
  for (FieldSpan& f : detail::CollectFields(s, start, end))
    if (f.resultStart >= 0) out.push_back(std::move(f));
  return out;
}

// Word's date pictures: d dd ddd dddd M MM MMM MMMM yy yyyy H HH h hh m mm s ss am/pm.
std::string FormatWordDate(const std::string& pic, const std::tm& t) {
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string out;
  std::size_t i = 0;
  // Pads to two digits: 5 becomes "05", 12 stays "12".
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  while (i < pic.size()) {
    char c = pic[i];
    // The length of the run of one letter picks the form, so "dddd" is read as one item with n = 4
    // and not as four days.
    std::size_t n = 1;
    while (i + n < pic.size() && pic[i + n] == c) ++n;
    // Text between apostrophes is copied as it stands, so its letters are not read as date parts.
    // Without a closing apostrophe the rest of the picture is literal.
    if (c == '\'') {
      std::size_t e = pic.find('\'', i + 1);
      out += pic.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
      i = e == std::string::npos ? pic.size() : e + 1;
      continue;
    }
    // For Tuesday the 5th, d gives "5", dd "05", ddd "Tue", and four or more letters "Tuesday".
    // Months below follow the same steps.
    if (c == 'd') {
      out += n == 1 ? std::to_string(t.tm_mday) : n == 2 ? two(t.tm_mday)
             : n == 3 ? std::string(kDays[t.tm_wday]).substr(0, 3) : kDays[t.tm_wday];
    } else if (c == 'M') {
      // tm_mon counts from 0, so the numeric forms add one while the name table is indexed
      // directly.
      out += n == 1 ? std::to_string(t.tm_mon + 1) : n == 2 ? two(t.tm_mon + 1)
             : n == 3 ? std::string(kMonths[t.tm_mon]).substr(0, 3) : kMonths[t.tm_mon];
    } else if (c == 'y') {
      // tm_year counts from 1900: 124 is 2024, shown as "24" for one or two letters and "2024" for
      // more.
      out += n <= 2 ? two((t.tm_year + 1900) % 100) : std::to_string(t.tm_year + 1900);
    } else if (c == 'H') {
      out += n == 1 ? std::to_string(t.tm_hour) : two(t.tm_hour);
    } else if (c == 'h') {
      // On the twelve-hour clock both midnight and noon are 12: hour 0 gives 12, hour 15 gives 3.
      int h = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
      out += n == 1 ? std::to_string(h) : two(h);
    } else if (c == 'm') {
      out += n == 1 ? std::to_string(t.tm_min) : two(t.tm_min);
    } else if (c == 's') {
      out += n == 1 ? std::to_string(t.tm_sec) : two(t.tm_sec);
    } else if ((c == 'a' || c == 'A') && pic.compare(i, 5, c == 'a' ? "am/pm" : "AM/PM") == 0) {
      // The letter case of the marker in the picture decides that of the output. Its run length
      // was only 1, as an m follows the a, so n is set to 5 to step over the whole marker.
      out += t.tm_hour < 12 ? (c == 'a' ? "am" : "AM") : (c == 'a' ? "pm" : "PM");
      n = 5;
    } else {
      // Anything else, separators and spaces included, is copied as often as it was repeated.
      out.append(n, c);
    }
    i += n;
  }
  return out;
}



// Takes the largest value that still fits, again and again: 1994 gives m, cm, xc, iv. Having the
// pairs such as 900 and 4 in the table, in falling order, is what keeps four equal letters from
// appearing below 4000. Zero and negative numbers give an empty string.
std::string Roman(long n, bool upper) {
  static const std::pair<int, const char*> kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                        {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                        {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                        {1, "i"}};
  std::string out;
  for (const auto& [v, d] : kDigits)
    while (n >= v) out += d, n -= v;
  return upper ? AsciiUpper(out) : out;
}

// A number under a numeric picture: digits (0 shown, # when significant), a grouping comma, a
// decimal point, and literal text around them ("$#,##0.00", "0.0 %").
std::string FormatNumber(double v, const std::string& pic) {
  // The picture is cut at its first and last digit sign; what stands outside them is literal.
  // 1234.5 under "$#,##0.00" has the prefix "$", two decimals, grouping and one required digit,
  // and gives "$1,234.50". A picture without any digit sign is returned unchanged.
  std::size_t first = pic.find_first_of("#0");
  if (first == std::string::npos) return pic;
  std::size_t last = pic.find_last_of("#0");
  std::string prefix = pic.substr(0, first), suffix = pic.substr(last + 1), body = pic.substr(first, last - first + 1);
  std::size_t dot = body.find('.');
  int decimals = dot == std::string::npos ? 0 : static_cast<int>(body.size() - dot - 1);
  bool group = body.find(',') != std::string::npos;
  // Each 0 before the decimal point requires a digit there: 7 under "000" is padded to "007".
  int minInt = 0;
  for (std::size_t i = 0; i < (dot == std::string::npos ? body.size() : dot); ++i) if (body[i] == '0') ++minInt;
  bool negative = v < 0;
  // The sign is kept apart and put between prefix and digits at the end, so padding and grouping
  // work on bare digits: -5 under "$0" gives "$-5".
  double a = std::fabs(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, a);
  std::string digits = buf, frac;
  if (std::size_t d = digits.find('.'); d != std::string::npos) frac = digits.substr(d + 1), digits.resize(d);
  // With no required digit before the point a lone zero is left out: 0.5 under "#.00" gives ".50".
  if (digits == "0" && minInt == 0) digits.clear();
  while (static_cast<int>(digits.size()) < minInt) digits.insert(0, "0");
  // Commas go in from the right, so one insertion does not move the places still to come: 1234567
  // gets one at 4, then one at 1.
  if (group)
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  std::string out = prefix + (negative ? "-" : "") + digits + (decimals ? "." + frac : "") + suffix;
  return out;
}

// The text with the letter that starts at byte `at` (a UTF-8 sequence) in upper case.
std::string CapitalisedAt(const std::string& text, std::size_t at) {
  // A position at or past the end changes nothing, which covers the empty text that FIRSTCAP may
  // pass in.
  if (at >= text.size()) return text;
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte tells how many bytes the letter has; 0xC3, for example, starts a sequence of
  // two. The whole sequence must reach AnsiUpperCase together, as half a letter has no upper case.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // The min guards a sequence cut short by the end of the text: substr throws when its start lies
  // beyond the size.
  return text.substr(0, at) + AnsiUpperCase(text.substr(at, length)) +
         text.substr(std::min(at + length, text.size()));
}

// The \* switches that change a result's case or number form (every letter, as Word does, not
// only ASCII's).
std::string ApplyFormat(std::string text, const std::vector<std::string>& w) {
  // Switches apply from left to right, each to the outcome of the one before. Word 0 is the
  // field's name, and a \* that is the last word has no argument and is not looked at.
  for (std::size_t k = 1; k + 1 < w.size(); ++k) {
    if (w[k] != "\\*") continue;
    std::string f = AsciiUpper(w[k + 1]);
    char* endp = nullptr;
    // Read anew for each switch, since an earlier one may have changed the text: "12" is a number,
    // but the "xii" that ROMAN makes of it no longer is. Text after the digits, as in "12a", also
    // rules the number forms out.
    long n = std::strtol(text.c_str(), &endp, 10);
    bool number = !text.empty() && endp && *endp == 0;
    if (f == "UPPER") {
      text = AnsiUpperCase(text);
    } else if (f == "LOWER") {
      text = AnsiLowerCase(text);
    } else if (f == "FIRSTCAP") {
      text = CapitalisedAt(text, 0);
    } else if (f == "CAPS") {
      // A word starts at the beginning and after each space: in "annual report" the letters at 0
      // and 7 are raised. The other letters keep their case.
      for (std::size_t at = 0; at < text.size();) {
        text = CapitalisedAt(text, at);
        const std::size_t space = text.find(' ', at);
        at = space == std::string::npos ? text.size() : space + 1;
      }
    } else if (number && f == "ROMAN") {
      // The name was compared in upper case, so the switch's own first letter is consulted for the
      // case: Roman gives "XII", roman gives "xii".
      text = Roman(n, w[k + 1][0] == 'R');
    } else if (number && f == "ALPHABETIC" && n > 0) {
      // After z the letter is repeated and not combined: 26 is z, 27 is aa, 28 is bb (27 % 26 = 1
      // picks b, 27 / 26 + 1 = 2 of them). Zero and below are excluded by the test above and keep
      // their digits.
      char c = static_cast<char>((w[k + 1][0] == 'A' ? 'A' : 'a') + (n - 1) % 26);
      text = std::string(static_cast<std::size_t>((n - 1) / 26 + 1), c);
    } else if (number && f == "ARABIC") {
      // Writes the number back in plain form, so "007" becomes "7".
      text = std::to_string(n);
    }
  }
  return text;
}

// Gives the word after the first occurrence of the switch, or an empty string when the switch is
// absent or last. Callers treat empty as not given. The name must match in letter case, unlike in
// Has.
std::string Switch(const std::vector<std::string>& w, const char* name) {
  for (std::size_t k = 1; k + 1 < w.size(); ++k)
    if (w[k] == name) return w[k + 1];
  return "";
}

// For switches that take no argument. The search skips word 0, the field's name, and ignores
// letter case.
bool Has(const std::vector<std::string>& w, const char* name) {
  for (std::size_t k = 1; k < w.size(); ++k)
    if (AsciiUpper(w[k]) == AsciiUpper(name)) return true;
  return false;
}

// "2024-03-05T10:20:30Z" as a time.
std::optional<std::tm> IsoTime(const std::string& text) {
  std::tm t{};
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // Only the date is required: "2024-03-05" reads three numbers and leaves the time at midnight.
  // Fewer than three means no time at all.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec) < 3) return std::nullopt;
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = sec;
  // timegm works out the weekday but may also normalise the fields it is given, so it runs on a
  // copy and only tm_wday is taken over. As it reads the fields as UTC, the local zone cannot move
  // the day: 2024-03-05 gives 2, Tuesday.
  std::tm copy = t;
  timegm(&copy);
  t.tm_wday = copy.tm_wday;
  return t;
}

// Word's wildcard comparison of IF: ? one character, * any run of them.
bool Wildcard(const std::string& text, const std::string& pattern, std::size_t i = 0, std::size_t j = 0) {
  if (j == pattern.size()) return i == text.size();
  if (pattern[j] == '*') {
    // The star is tried against each possible run, from nothing to all that is left, until the
    // rest of the pattern fits: in "report" against "re*t" it has to take "por".
    for (std::size_t k = i; k <= text.size(); ++k)
      if (Wildcard(text, pattern, k, j + 1)) return true;
    return false;
  }
  return i < text.size() && (pattern[j] == '?' || pattern[j] == text[i]) && Wildcard(text, pattern, i + 1, j + 1);
}

// True only when the whole text is a number. v may be written even when the answer is false, as
// with "12a", so it is to be used only after true.
bool Numeric(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* e = nullptr;
  v = std::strtod(s.c_str(), &e);
  return e && *e == 0;
}

// The word an IF field's comparison picks; none when the words are no comparison.
std::optional<std::string> If(const std::vector<std::string>& w) {
  // Expects the field's words with IF at index 0 and at least four in all, since w[3] is read at
  // once; both callers check this first.
  static const char* kOps[] = {"=", "<>", "<=", ">=", "<", ">"};
  std::string a = w[1], op = w[2], b = w[3];
  // The index of the text for a true comparison, with the text for a false one right after it. In
  // the spaced form, IF x = 1 yes no, that is word 4.
  std::size_t next = 4;
  bool known = false;
  for (const char* o : kOps) known = known || op == o;
  if (!known) {
    // "a=b" written without spaces.
    for (const char* o : kOps)
      if (std::size_t at = w[1].find(o); at != std::string::npos && at > 0) {
        // With x=1 as a single word the texts begin at word 2, so next moves back. An operator at
        // position 0 is not accepted, as the left side would be empty.
        a = w[1].substr(0, at), op = o, b = w[1].substr(at + std::strlen(o)), next = 2, known = true;
        break;
      }
    if (!known) return std::nullopt;
  }
  double x, y;
  bool result;
  // Two numbers are compared by value, so 10 is greater than 9; compared as text it would come
  // first.
  if (Numeric(a, x) && Numeric(b, y)) {
    result = op == "=" ? x == y : op == "<>" ? x != y : op == "<=" ? x <= y : op == ">=" ? x >= y : op == "<" ? x < y : x > y;
  } else if (op == "=" || op == "<>") {
    // The right side is the pattern. Comparing the match with (op == "=") turns the answer round
    // for the unequal sign.
    result = Wildcard(a, b) == (op == "=");
  } else {
    int c = a.compare(b);
    result = op == "<=" ? c <= 0 : op == ">=" ? c >= 0 : op == "<" ? c < 0 : c > 0;
  }
  // A false comparison takes the next word. When that word is missing or is a switch, the answer
  // is an empty string and not none: the comparison was valid and its result is blank.
  std::size_t pick = next + (result ? 0 : 1);
  return pick < w.size() && w[pick].rfind('\\', 0) != 0 ? w[pick] : std::string();
}


// What a document knows for its fields: its properties, variables and bookmarks, and the
// counters of its sequences, which run through the story in order.
class FieldValues {
 public:
  // The clock is read once, so all DATE and TIME fields computed through this object show the same
  // moment, in local time.
  FieldValues(ooxml::OoxmlDocument& doc, model::Story& story) : doc_(doc), story_(story) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &now_);
  }

  // Fields whose value depends on how the pages fall. Compute gives none for them, and UpdateStory
  // uses this test to leave them out of its count of kept fields.
  static bool NeedsLayout(const std::string& name) {
    return name == "PAGE" || name == "NUMPAGES" || name == "SECTIONPAGES" || name == "PAGEREF" ||
           name == "SECTION";
  }

  // Gives the new result text. None means the old result stays, while an empty string replaces it
  // with nothing. The code must have at least one word, which UpdateStory checks. SEQ advances a
  // counter here, so call this once for each field and in document order.
  std::optional<std::string> Compute(const FieldSpan& f, long rs, long re) {
    std::vector<std::string> w = detail::FieldCodeWords(f.code);
    std::string name = AsciiUpper(w[0]);
    std::string picture = Switch(w, "\\@");
    std::string numeric = Switch(w, "\\#");
    std::optional<std::string> out;
    if (name == "DATE") {
      out = FormatWordDate(picture.empty() ? "yyyy-MM-dd" : picture, now_);
    } else if (name == "TIME") {
      out = FormatWordDate(picture.empty() ? "HH:mm" : picture, now_);
    } else if (name == "CREATEDATE" || name == "SAVEDATE" || name == "PRINTDATE") {
      std::string tag = name == "CREATEDATE" ? "dcterms:created" : name == "SAVEDATE" ? "dcterms:modified" : "cp:lastPrinted";
      // A missing or unreadable date ends in none, so the field keeps its old result.
      std::optional<std::tm> t = IsoTime(CoreProperty(tag).value_or(""));
      if (!t) return std::nullopt;
      out = FormatWordDate(picture.empty() ? "yyyy-MM-dd" : picture, *t);
    } else if (name == "SEQ" && w.size() >= 2) {
      // A counter seen for the first time starts at 0, so a plain SEQ gives 1. \r sets the number
      // and \c repeats the last one: SEQ Figure, SEQ Figure \r 5, SEQ Figure \c give 1, 5, 5.
      long& counter = seq_[w[1]];
      std::string reset = Switch(w, "\\r");
      if (!reset.empty()) counter = std::atol(reset.c_str());
      else if (!Has(w, "\\c")) ++counter;
      // A hidden field still had to move the counter, so it returns only now, with an empty result
      // that goes through no format.
      if (Has(w, "\\h")) return std::string();
      out = std::to_string(counter);
    } else if (name == "DOCPROPERTY" && w.size() >= 2) {
      out = Property(w[1]);
    } else if ((name == "TITLE" || name == "SUBJECT" || name == "AUTHOR" || name == "KEYWORDS" ||
                name == "COMMENTS" || name == "LASTSAVEDBY") && (w.size() == 1 || w[1].rfind('\\', 0) == 0)) {
      out = Property(name == "LASTSAVEDBY" ? "LastSavedBy" : name);
    } else if (name == "DOCVARIABLE" && w.size() >= 2) {
      out = Variable(w[1]);
    } else if (name == "REF" && w.size() >= 2) {
      if (Has(w, "\\n") || Has(w, "\\r") || Has(w, "\\w")) return std::nullopt;  // paragraph numbers
      out = BookmarkText(w[1]);
    } else if (name == "NOTEREF" && w.size() >= 2) {
      out = NoteNumber(w[1]);
    } else if (name == "IF") {
      // f.code holds only the field's own instruction, not the results of fields nested in it, so
      // an operand could be missing from the words. Such an IF keeps its old result.
      if (f.nested || w.size() < 4) return std::nullopt;
      out = If(w);
    } else if (!NeedsLayout(name) && (w.size() == 1 || w[1].rfind('\\', 0) == 0)) {
      out = BookmarkText(w[0]);  // a bare bookmark name is a reference to it
    }
    (void)rs, (void)re;
    if (!out) return std::nullopt;
    double v;
    // The numeric picture comes first and only touches text that is wholly a number; the \*
    // switches then work on what it produced.
    if (!numeric.empty() && Numeric(*out, v)) out = FormatNumber(v, numeric);
    return ApplyFormat(*out, w);
  }

 private:
  // Reads a package part once and keeps its text. The name is matched against the end of the part
  // names, so a leading slash or folder does not matter. The returned reference stays valid when
  // more parts are added, as a std::map does not move its elements.
  const std::string& PartText(const std::string& name) {
    auto it = parts_.find(name);
    if (it != parts_.end()) return it->second;
    Package& pkg = doc_.GetPackage();
    std::string text;
    for (const std::string& p : pkg.PartNames())
      if (p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0) text = pkg.Read(p);
    // A part that was not found is stored as empty text, so it is not searched for again. Parsing
    // it then fails, which the callers treat as having no value.
    return parts_[name] = text;
  }

  // A core property; none when the document does not have it.
  std::optional<std::string> CoreProperty(const std::string& tag) {
    pugi::xml_document d;
    const std::string& xml = PartText("docProps/core.xml");
    if (!d.load_buffer(xml.data(), xml.size())) return std::nullopt;
    pugi::xml_node n = d.document_element().child(tag.c_str());
    // A missing element gives none, and the field keeps its result; an element that is there but
    // empty gives an empty string, which clears it.
    if (!n) return std::nullopt;
    return std::string(n.child_value());
  }

  std::optional<std::string> Property(const std::string& name) {
    static const std::pair<const char*, const char*> kCore[] = {
        {"TITLE", "dc:title"},        {"SUBJECT", "dc:subject"}, {"AUTHOR", "dc:creator"},
        {"KEYWORDS", "cp:keywords"},  {"COMMENTS", "dc:description"}, {"LASTSAVEDBY", "cp:lastModifiedBy"},
        {"CATEGORY", "cp:category"}};
    std::string key = AsciiUpper(name);
    // A name from the core table is settled here, found or not, so a custom property called Title
    // is never consulted.
    for (const auto& [k, tag] : kCore)
      if (key == k) return CoreProperty(tag);
    pugi::xml_document d;
    const std::string& app = PartText("docProps/app.xml");
    // From this part only Company and Manager are taken; other names go on to the custom
    // properties.
    if (d.load_buffer(app.data(), app.size()))
      for (pugi::xml_node c : d.document_element().children())
        if (AsciiUpper(ooxml::LocalName(c)) == key && (key == "COMPANY" || key == "MANAGER")) return std::string(c.child_value());
    const std::string& custom = PartText("docProps/custom.xml");
    // A custom property holds its value in a typed child element, hence the text of the first
    // child and not of the property itself.
    if (d.load_buffer(custom.data(), custom.size()))
      for (pugi::xml_node c : d.document_element().children())
        if (AsciiUpper(c.attribute("name").value()) == key) return std::string(c.first_child().child_value());
    return std::nullopt;
  }

  std::optional<std::string> Variable(const std::string& name) {
    pugi::xml_document d;
    const std::string& xml = PartText("word/settings.xml");
    if (!d.load_buffer(xml.data(), xml.size())) return std::nullopt;
    // A missing w:docVars gives a null node without children, so the loop does not run and the
    // answer is none.
    for (pugi::xml_node v : d.document_element().child("w:docVars").children("w:docVar"))
      if (AsciiUpper(v.attribute("w:name").value()) == AsciiUpper(name)) return std::string(v.attribute("w:val").value());
    return std::nullopt;
  }

  // Where a bookmark stands: its story and positions.
  struct Mark {
    model::Story* story = nullptr;
    // end stays -1 until the closing anchor is met. Lookups refuse a mark whose end lies before
    // its start, which covers bookmarks that are never closed.
    long start = -1, end = -1;
  };
  // Runs at the first lookup only, so a story without references to bookmarks never pays for the
  // walk.
  void IndexBookmarks() {
    if (indexed_) return;
    indexed_ = true;
    const model::DocModel& m = story_.Doc();
    // The main text goes first because the first bookmark of a name wins: one in the body takes
    // precedence over one of the same name in a header or note.
    std::vector<model::Story*> order{doc_.Main()};
    for (const auto& st : m.Stories())
      if (st.get() != doc_.Main()) order.push_back(st.get());
    for (model::Story* st : order) {
      // A closing anchor carries only an id, so this map leads from it back to the name. It is
      // made anew for each story, so a bookmark is closed only by an anchor in its own story.
      std::map<std::string, std::string> open;  // id -> name
      long base = 0;
      for (std::size_t u = 0; u < st->Count(); ++u) {
        const model::Para& p = st->At(u);
        for (const model::Anchor& a : p.anchors) {
          if (a.kind != model::AnchorKind::Opaque) continue;
          const std::string& b = m.Blob(a.blob);
          // The trailing space in the compared text makes sure the element's whole name is
          // matched.
          if (b.compare(0, 17, "<w:bookmarkStart ") == 0) {
            pugi::xml_document d;
            d.load_buffer(b.data(), b.size());
            std::string nm = AsciiUpper(d.first_child().attribute("w:name").value());
            // Names are stored in upper case, and lookups raise theirs too. A repeated name is not
            // put in open either, so its closing anchor does not disturb the first one.
            if (!marks_.count(nm)) {
              marks_[nm] = Mark{st, base + static_cast<long>(a.offset), -1};
              open[d.first_child().attribute("w:id").value()] = nm;
            }
          } else if (b.compare(0, 15, "<w:bookmarkEnd ") == 0) {
            pugi::xml_document d;
            d.load_buffer(b.data(), b.size());
            auto it = open.find(d.first_child().attribute("w:id").value());
            if (it != open.end()) marks_[it->second].end = base + static_cast<long>(a.offset), open.erase(it);
          }
        }
        base += p.Length();
      }
    }
  }

  std::optional<std::string> BookmarkText(const std::string& name) {
    IndexBookmarks();
    auto it = marks_.find(AsciiUpper(name));
    if (it == marks_.end() || it->second.end < it->second.start) return std::nullopt;
    std::u16string text = it->second.story->Text(it->second.start, it->second.end);
    std::u16string out;
    // Paragraph and cell marks become one space, but not at the start or after another space;
    // other control characters except the tab are dropped. With the trimming below, A, two
    // paragraph marks, B and a third mark give "A B".
    for (char16_t c : text)
      if (c == u'\r' || c == u'\a') out += out.empty() || out.back() == u' ' ? u"" : u" ";
      else if (c >= 0x20 || c == u'\t') out += c;
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return Utf16ToUtf8(out);
  }

  // The number of the note whose reference the bookmark holds, as the notes are numbered in order.
  std::optional<std::string> NoteNumber(const std::string& name) {
    // Counts note references from the start of the bookmark's story and stops at the first one
    // that lies inside the bookmark, so the answer is that note's place in its own sequence.
    IndexBookmarks();
    auto it = marks_.find(AsciiUpper(name));
    if (it == marks_.end() || it->second.end < it->second.start) return std::nullopt;
    model::Story& st = *it->second.story;
    const model::DocModel& m = st.Doc();
    long pos = 0, found = -1;
    std::string kind;
    // Endnotes count at index 1, all else at 0, so a footnote between two endnotes does not change
    // their numbers.
    long counts[2] = {0, 0};
    for (std::size_t u = 0; u < st.Count() && found < 0; ++u) {
      const model::Para& p = st.At(u);
      for (std::size_t i = 0; i < p.text.size(); ++i, ++pos) {
        if (p.text[i] != u'\x02') continue;
        const std::string& obj = m.Run(p.runs[i]).object;
        int k = obj.find("endnoteReference") != std::string::npos ? 1 : 0;
        // A reference with a mark of its own takes no number, so it neither advances the count nor
        // can be the answer.
        if (obj.find("w:customMarkFollows") != std::string::npos) continue;
        ++counts[k];
        if (pos >= it->second.start && pos < it->second.end) {
          found = counts[k];
          break;
        }
      }
      // The paragraph's end takes up a position as well, though it is not in p.text; without this
      // step pos would fall behind by one for each paragraph.
      if (found < 0) ++pos;
    }
    if (found < 0) return std::nullopt;
    return std::to_string(found);
  }

  ooxml::OoxmlDocument& doc_;
  model::Story& story_;
  std::tm now_{};
  // Keyed by the sequence's name as written. The counters live as long as this object, so they
  // start afresh for each story.
  std::map<std::string, long> seq_;
  std::map<std::string, std::string> parts_;
  std::map<std::string, Mark> marks_;
  bool indexed_ = false;
};

// Replaces the result or, where it was empty, inserts one, in the formatting RunForInsertion picks
// for the old span. The returned position is what UpdateStory takes as the new result's end.
long WriteResult(model::Story& s, long start, long end, const std::u16string& text) {
  if (start != end) return s.ReplaceText(start, end, text, detail::RunForInsertion(s, start, end));
  // An empty result: the new one goes after the separator (or the simple field's start).
  model::Location loc = s.Locate(start);
  const model::Para& p = s.At(loc.index);
  std::size_t hint = static_cast<std::size_t>(-1);
  // Several anchors can share one offset, so the position alone does not say on which side of the
  // separator the text lands. The hint points just behind the last separator or opening wrapper
  // there; before it, the text would stand in the code.
  for (std::size_t k = 0; k < p.anchors.size(); ++k)
    if (static_cast<long>(p.anchors[k].offset) == loc.offset &&
        (p.anchors[k].kind == model::AnchorKind::FieldSeparate || p.anchors[k].kind == model::AnchorKind::WrapOpen))
      hint = k + 1;
  return s.InsertText(start, text, detail::RunForInsertion(s, start, end), hint);
}
}  // namespace

// Answers without throwing: a document or application that is gone or no longer alive makes the
// collection dead, as does an empty reference.
bool Fields::IsDead() const {
  if (!state_ || !state_->span.story) return true;
  auto d = state_->doc.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

long Fields::Count() const {
  RangeState& r = FieldsRange(state_);
  // Fields without a result (no separator) count too, as Item reaches them.
  return static_cast<long>(detail::CollectFields(r.Story(), r.Start(), r.End()).size());
}

namespace {

// Recomputes the fields of [start, end) of one story; returns how many it had to keep as they were.
long UpdateStory(ooxml::OoxmlDocument& doc, model::Story& s, long start, long end) {
  model::EditStep step(s.Doc());
  long kept = 0;
  // The range's end is held as its distance from the story's end, which stays true while tables
  // grow or shrink before it. With length 100 and end 80 the tail is 20; if a table adds 15, the
  // end is found again at 95.
  const long tail = s.Length() - end;
  // Tables of contents first: their entries change the positions of everything after them, so
  // the fields are collected again after each one (and once only when there is none).
  std::vector<FieldSpan> fields = Collect(s, start, s.Length() - tail);
  auto isToc = [](const FieldSpan& f) {
    if (f.resultStart < 0 || f.resultEnd < f.resultStart) return false;
    // The field's name is its code's first word, "TOC" in any letter case.
    const std::size_t at = f.code.find_first_not_of(" \t\r\n");
    if (at == std::string::npos || f.code.size() - at < 3) return false;
    // The character after the three letters must end the word, so a name that merely begins with
    // TOC is not taken for one.
    const std::size_t after = at + 3;
    return AsciiLower(std::string_view(f.code).substr(at, 3)) == "toc" &&
           (after == f.code.size() || f.code[after] == ' ' || f.code[after] == '\t' || f.code[after] == '\\' ||
            f.code[after] == '\r' || f.code[after] == '\n');
  };
  const auto tocs = static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), isToc));
  // Each round handles the table whose turn it is: seen++ < done passes over those already
  // rebuilt. Tables are told apart by order alone, because their positions change from round to
  // round.
  for (std::size_t done = 0; done < tocs; ++done) {
    if (done > 0) fields = Collect(s, start, s.Length() - tail);
    std::size_t seen = 0;
    for (FieldSpan& f : fields) {
      if (!isToc(f) || seen++ < done) continue;
      if (!detail::RebuildToc(doc, s, f.code, f.resultStart, f.resultEnd)) ++kept;
      break;
    }
  }
  // The spans from before the last rebuild no longer fit the text, so they must be read again
  // before anything is written.
  if (tocs > 0) fields = Collect(s, start, s.Length() - tail);
  // One object serves the whole pass, which lets the SEQ counters run on from field to field.
  FieldValues values(doc, s);
  long shift = 0;  // results written so far change the positions after them
  for (FieldSpan& f : fields) {
    // A field that was never closed has a result start but no end; it is left alone.
    if (f.resultStart < 0 || f.resultEnd < f.resultStart) continue;
    std::vector<std::string> w = detail::FieldCodeWords(f.code);
    if (w.empty()) continue;
    std::string name = AsciiUpper(w[0]);
    if (name == "TOC") continue;
    std::optional<std::string> computed = values.Compute(f, f.resultStart + shift, f.resultEnd + shift);
    if (!computed) {
      // Page-dependent fields keep their result too but are not reported; the count is for fields
      // that could not be computed for other reasons.
      if (!values.NeedsLayout(name)) ++kept;
      continue;
    }
    long rs = f.resultStart + shift;
    long re = f.resultEnd + shift;
    // An equal result is not written again, so its text and formatting stay untouched.
    if (Utf16ToUtf8(s.Text(rs, re)) == *computed) continue;
    long newEnd = WriteResult(s, rs, re, Utf8ToUtf16(*computed));
    // Adds the change in length: a "9" that becomes "10" moves all later positions by one.
    // Document order matters here, as each shift applies to the fields that follow.
    shift += (newEnd - rs) - (re - rs);
  }
  return kept;
}

}  // namespace

long Fields::Update() {
  RangeState& r = FieldsRange(state_);
  auto d = r.Doc();
  ooxml::OoxmlDocument& doc = *d->doc;
  model::Story& s = r.Story();
  long kept = UpdateStory(doc, s, r.Start(), r.End());
  // The whole main text brings the other stories (headers, footers, notes, text boxes) along.
  if (&s == doc.Main() && r.Start() == 0 && r.End() >= s.Length() - 1)
    for (const auto& other : doc.Model().Stories())
      if (other.get() != &s && other->Length() > 1) kept += UpdateStory(doc, *other, 0, other->Length());
  // The return value is 0 in all cases; the number of fields left as they were is stored on the
  // document, where Kept reads it.
  d->fieldsKept = kept;
  return 0;
}

// The count of the latest Update on this document, whichever Fields object ran it.
long Fields::Kept() const {
  RangeState& r = FieldsRange(state_);
  return r.Doc()->fieldsKept;
}

// Spans the whole main story, the range for which Update goes on to the other stories as well.
Fields Document::Fields() const {
  if (!state_) throw Exception("The object is not connected: empty document reference");
  state_->Check();
  model::Story* main = state_->doc->Main();
  return word::Fields(RangeState::Make(state_, main, 0, main->Length()));
}

namespace detail {

// Splits at white space; a word that opens with a quotation mark runs to the next one and loses
// both. DATE \@ "d MMM yyyy" gives three words, the last with its spaces. An empty pair of marks
// gives an empty word, and a missing closing mark takes in all the rest.
std::vector<std::string> FieldCodeWords(const std::string& code) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < code.size()) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (i >= code.size()) break;
    std::string w;
    if (code[i] == '"') {
      ++i;
      while (i < code.size() && code[i] != '"') w += code[i++];
      // Steps over the closing mark. If there was none, i ends up past the size, which the loop
      // conditions allow for.
      ++i;
    } else {
      while (i < code.size() && !std::isspace(static_cast<unsigned char>(code[i]))) w += code[i++];
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace detail

std::vector<std::string> FieldCodeWords(const std::string& code) { return detail::FieldCodeWords(code); }
std::string FormatFieldDate(const std::string& picture, const std::tm& t) { return FormatWordDate(picture, t); }
std::string FormatFieldNumber(double value, const std::string& picture) { return FormatNumber(value, picture); }
std::string FormatFieldCase(std::string text, const std::vector<std::string>& words) {
  return ApplyFormat(std::move(text), words);
}
std::optional<std::string> ChooseIf(const std::vector<std::string>& words) {
  // If reads words 1 to 3 without a check of its own, so shorter input has to be turned away here.
  if (words.size() < 4) return std::nullopt;
  return If(words);
}

}  // namespace kestrane::word
