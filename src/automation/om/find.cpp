// Find: Word's literal search over one story, unit by unit from where the search begins, so that a
// search costs what it reads and never copies the story. Case folding is Unicode's simple folding;
// a match never crosses a cell or row mark. Where the search looks follows Word's wrap rules: a
// search from the previous hit of the same range (nothing edited since) continues after it, so
// loops move on; wdFindAsk starts at the range's start. While the document searches its own text
// only (a report's steps looking for their markers), a match that holds a value is no match.
#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "automation/model/utf.h"
#include "host/utf8.h"
#include "automation/om/state.h"

namespace kestrane::word {

using detail::RangeState;
using model::Story;

namespace {

RangeState& FindRange(const std::shared_ptr<RangeState>& s) {
  if (!s) throw Exception("The object is not connected: empty Find reference");
  s->Doc();
  return *s;
}

// Word's special codes in find and replace texts.
std::u16string Decode(const std::string& utf8) {
  std::u16string in = detail::NormalizeText(utf8);
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != u'^') {
      out += in[i];
      continue;
    }
    if (i + 1 >= in.size()) throw Exception("Not supported: a lone ^ at the end of a search text");
    char16_t c = in[++i];
    switch (c) {
      case u'p': case u'P': out += u'\r'; break;
      case u't': case u'T': out += u'\t'; break;
      case u'l': case u'L': out += u'\v'; break;
      case u'^': out += u'^'; break;
      default:
        throw Exception("Not supported: the special character ^" + Utf16ToUtf8(std::u16string(1, c)) +
                        " in a search");
    }
  }
  return out;
}

char16_t Fold(char16_t c) { return FoldCase(c); }

bool IsWordChar(char16_t c) { return c == u'_' || u_isalnum(c); }

// Does [ms, me) hold a character of value text?
bool HoldsValue(const Story& s, long ms, long me) {
  const model::DocModel& m = s.Doc();
  model::Location loc = s.Locate(ms);
  long pos = ms;
  for (std::size_t i = loc.index; i < s.Count() && pos < me; ++i) {
    const model::Para& p = s.At(i);
    for (std::size_t k = i == loc.index ? static_cast<std::size_t>(loc.offset) : 0;
         k < p.text.size() && pos < me; ++k, ++pos)
      if (m.IsValue(p.runs[k])) return true;
    ++pos;  // the mark
  }
  return false;
}

class Matcher {
 public:
  Matcher(std::u16string pattern, bool matchCase, bool wholeWord, bool skipValues)
      : pattern_(std::move(pattern)), matchCase_(matchCase), wholeWord_(wholeWord),
        skipValues_(skipValues) {
    if (!matchCase_)
      for (char16_t& c : pattern_) c = Fold(c);
  }

  long Length() const { return static_cast<long>(pattern_.size()); }

  // The first match within [from, to).
  std::optional<std::pair<long, long>> Search(const Story& s, long from, long to) const {
    long len = s.Length();
    to = std::min(to, len);
    long plen = static_cast<long>(pattern_.size());
    if (plen == 0 || from < 0 || to - from < plen) return std::nullopt;
    model::Location loc = s.Locate(from);
    if (WithinUnits()) return SearchUnits(s, loc, to);
    std::u16string buf;
    long bufPos = from;
    for (std::size_t i = loc.index; i < s.Count(); ++i) {
      const model::Para& p = s.At(i);
      std::size_t off = i == loc.index ? static_cast<std::size_t>(loc.offset) : 0;
      std::size_t keep = buf.size();
      std::size_t n = p.text.size() > off ? p.text.size() - off : 0;
      buf.resize(keep + n + 1);
      const char16_t* in = p.text.data() + off;
      char16_t* out = buf.data() + keep;
      if (matchCase_) {
        std::copy(in, in + n, out);
      } else {
        for (std::size_t k = 0; k < n; ++k) out[k] = Fold(in[k]);
      }
      // The mark: a paragraph mark matches ^p; cell and row marks match nothing.
      out[n] = p.mark == model::Mark::Paragraph ? u'\r' : u'\a';
      std::size_t searchFrom = keep >= pattern_.size() ? keep - pattern_.size() + 1 : 0;
      while (true) {
        std::size_t k = buf.find(pattern_, searchFrom);
        if (k == std::u16string::npos) break;
        long ms = bufPos + static_cast<long>(k);
        long me = ms + plen;
        if (me > to) return std::nullopt;
        if ((!wholeWord_ || WholeWord(s, ms, me)) && !(skipValues_ && HoldsValue(s, ms, me)))
          return std::make_pair(ms, me);
        searchFrom = k + 1;
      }
      if (bufPos + static_cast<long>(buf.size()) >= to) return std::nullopt;
      // Keep what a match that goes on into the next unit may start with.
      if (buf.size() > pattern_.size()) {
        std::size_t drop = buf.size() - (pattern_.size() - 1);
        buf.erase(0, drop);
        bufPos += static_cast<long>(drop);
      }
    }
    return std::nullopt;
  }

 private:
  // A pattern without marks matches inside one unit's text, so a unit without a character that
  // could begin a match is passed over without folding it.
  bool WithinUnits() const {
    if (pattern_[0] >= 0x80) return false;
    return pattern_.find_first_of(u"\r\a") == std::u16string::npos;
  }

  // Could the text hold the pattern's first character? Any non-ASCII character might fold to it.
  bool MayStart(const char16_t* text, std::size_t n) const {
    const char16_t a = pattern_[0];
    const char16_t b = !matchCase_ && a >= u'a' && a <= u'z' ? static_cast<char16_t>(a - 32) : a;
    // Blocks without an early exit inside, which the compiler turns into vector compares.
    constexpr std::size_t kBlock = 16;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
      unsigned hit = 0;
      for (std::size_t j = 0; j < kBlock; ++j) {
        const char16_t c = text[k + j];
        hit |= static_cast<unsigned>(c == a) | static_cast<unsigned>(c == b) |
               static_cast<unsigned>(c >= 0x80);
      }
      if (hit) return true;
    }
    for (; k < n; ++k) {
      const char16_t c = text[k];
      if (c == a || c == b || c >= 0x80) return true;
    }
    return false;
  }

  std::optional<std::pair<long, long>> SearchUnits(const Story& s, model::Location loc,
                                                   long to) const {
    const long plen = static_cast<long>(pattern_.size());
    std::u16string buf;
    long unitStart = loc.unitStart;
    const std::size_t count = s.Count();
    for (std::size_t i = loc.index; i < count; ++i) {
      const model::Para& p = s.At(i);
      // Units and their texts lie apart in memory; fetching ahead hides most of the wait.
      if (i + 2 < count) __builtin_prefetch(&s.At(i + 2));
      if (i + 1 < count) __builtin_prefetch(s.At(i + 1).text.data());
      const std::size_t off = i == loc.index ? static_cast<std::size_t>(loc.offset) : 0;
      const std::size_t n = p.text.size() > off ? p.text.size() - off : 0;
      const char16_t* in = p.text.data() + off;
      if (n >= pattern_.size() && MayStart(in, n - pattern_.size() + 1)) {
        buf.resize(n);
        if (matchCase_) {
          std::copy(in, in + n, buf.data());
        } else {
          for (std::size_t k = 0; k < n; ++k) buf[k] = Fold(in[k]);
        }
        for (std::size_t k = buf.find(pattern_); k != std::u16string::npos;
             k = buf.find(pattern_, k + 1)) {
          long ms = unitStart + static_cast<long>(off + k);
          long me = ms + plen;
          if (me > to) return std::nullopt;
          if (skipValues_ && ValueAt(s.Doc(), p, off + k)) continue;
          if (!wholeWord_ || WholeWord(s, ms, me)) return std::make_pair(ms, me);
        }
      }
      unitStart += p.Length();
      if (unitStart >= to) return std::nullopt;
    }
    return std::nullopt;
  }

  // Within one unit: does the match at offset k hold a character of value text?
  bool ValueAt(const model::DocModel& m, const model::Para& p, std::size_t k) const {
    for (std::size_t j = k; j < k + pattern_.size(); ++j)
      if (m.IsValue(p.runs[j])) return true;
    return false;
  }

  static bool WholeWord(const Story& s, long ms, long me) {
    if (ms > 0 && IsWordChar(s.CharAt(ms - 1))) return false;
    if (me < s.Length() && IsWordChar(s.CharAt(me))) return false;
    return true;
  }

  std::u16string pattern_;
  bool matchCase_;
  bool wholeWord_;
  bool skipValues_;
};

}  // namespace

bool Find::IsDead() const {
  if (!state_ || !state_->span.story) return true;
  auto d = state_->doc.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

bool Find::Found() const { return FindRange(state_).found; }

bool Find::Execute(const std::string& findText, bool matchCase, bool matchWholeWord,
                   bool matchWildcards, bool matchSoundsLike, bool matchAllWordForms,
                   bool forward, int wrap, bool format, const std::string& replaceWith,
                   int replace) {
  RangeState& r = FindRange(state_);
  if (matchWildcards) throw Exception("Not supported: wildcard search");
  if (matchSoundsLike) throw Exception("Not supported: sounds-like search");
  if (matchAllWordForms) throw Exception("Not supported: search for all word forms");
  if (!forward) throw Exception("Not supported: backward search");
  if (format) throw Exception("Not supported: format search");
  if (wrap != wdFindStop && wrap != wdFindContinue && wrap != wdFindAsk)
    throw Exception("Bad parameter: Wrap " + std::to_string(wrap));
  if (replace != wdReplaceNone && replace != wdReplaceOne && replace != wdReplaceAll)
    throw Exception("Bad parameter: Replace " + std::to_string(replace));

  Story& s = r.Story();
  const model::DocModel& m = s.Doc();
  Matcher matcher(Decode(findText), matchCase, matchWholeWord, m.searchTemplateOnly && m.HasValues());
  std::u16string replacement = replace == wdReplaceNone ? std::u16string() : Decode(replaceWith);
  long len = s.Length();
  long start = r.Start(), end = r.End();
  bool previousHit = start < end && r.hitStory == &s && r.hitStart == start && r.hitEnd == end &&
                     r.hitStamp == s.EditStamp();
  long from = start, to = len;
  if (wrap == wdFindStop && start < end && !previousHit) to = end;
  if (wrap == wdFindStop && previousHit) from = end;

  if (replace == wdReplaceAll) {
    if (wrap == wdFindContinue) {
      from = 0;
      to = len;
    }
    model::EditStep step(s.Doc());
    bool any = false;
    long pos = from;
    while (auto hit = matcher.Search(s, pos, to)) {
      long newEnd = detail::WriteText(r, hit->first, hit->second, replacement);
      to += (newEnd - hit->first) - (hit->second - hit->first);
      pos = newEnd;  // what the replacement brought in is not searched again
      any = true;
    }
    r.found = any;
    return any;
  }

  auto hit = matcher.Search(s, from, to);
  if (!hit && wrap == wdFindContinue && from > 0)
    hit = matcher.Search(s, 0, std::min(len, from + matcher.Length() - 1));
  if (!hit) {
    r.found = false;
    return false;
  }
  if (replace == wdReplaceOne) {
    model::EditStep step(s.Doc());
    long newEnd = detail::WriteText(r, hit->first, hit->second, replacement);
    r.Set(hit->first, newEnd);
  } else {
    r.Set(hit->first, hit->second);
  }
  r.activeEnd = true;
  r.found = true;
  r.hitStory = &s;
  r.hitStart = r.Start();
  r.hitEnd = r.End();
  r.hitStamp = s.EditStamp();
  return true;
}

}  // namespace kestrane::word
