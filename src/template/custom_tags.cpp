// Tags filled with a text the application gives directly: custom tag values (name=value lines
// of CustTagValues, replaced everywhere in the document and in the data pool text) and the tags
// still left at the end, which the OnTag event answers one at a time.
//
// In the data pool's text a custom value is one SQL literal (pool_text.h); whether it is template
// code that later lines fill in follows ExpandParams, as in the document.
//
// An OnTag answer is never searched again: the loop goes on after the text just written, so an
// answer that holds a tag cannot keep the loop going; such a tag stays in the report as text.
//
// A start mark with no end mark before the next paragraph or cell mark (a stray "<#" in running
// text) is not a tag: the handler is still asked (so that it can warn), but nothing is deleted or
// written over the paragraph and cell marks up to the next end mark. The text stays as it stands,
// marks included, and the search goes on after the start mark, so later tags are still found.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "template/custom_tags.h"

#include "host/utf8.h"

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/util/text.h"
#include "template/rich_values.h"
#include "template/word_text.h"
#include "util/ascii.h"

namespace kestrane {

namespace {

// What a pair writes into the document: short values trimmed, long ones and those holding "^"
// as they are (the rule of the replacement primitive).
std::string WrittenValue(const std::string& value) {
  std::string trimmed = Trim(value);
  if (WordLength(trimmed) > kMaxReplaceAllLength ||
      trimmed.find('^') != std::string::npos)
    return value;
  return trimmed;
}

// The first occurrence of an ASCII mark at or after from, letters compared without regard to case.
std::size_t FindMark(std::string_view text, std::string_view mark, std::size_t from) {
  if (mark.empty()) return std::string_view::npos;
  auto same = [](char a, char b) {
    return AsciiLower(a) == AsciiLower(b);
  };
  for (; from + mark.size() <= text.size(); ++from) {
    if (!same(text[from], mark[0])) continue;
    if (std::equal(mark.begin(), mark.end(), text.begin() + static_cast<std::ptrdiff_t>(from), same))
      return from;
  }
  return std::string_view::npos;
}

// A parameter's text under a picture: a plain number by FormatFloat, an ISO date or time by
// FormatDateTime; any other text as it is.
std::string FormatTextValue(const std::string& AText, const std::string& APicture, const TFormatSettings& AFormats) {
  try {
    TDateTime when = 0;
    if (TryParseIsoDateTime(Trim(AText), when)) return FormatDateTime(APicture, when, AFormats);
    const std::string number = Trim(AText);
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (!number.empty() && end == number.c_str() + number.size()) return FormatFloat(APicture, v, AFormats);
  } catch (const std::exception&) {
  }
  return AText;
}

}  // namespace

bool CrossesMark(std::string_view AName) {
  return AName.find_first_of("\r\a") != std::string_view::npos;
}

bool NextTag(std::string_view AText, std::size_t AFrom, std::string_view APrefix,
             std::string_view APostfix, TagSpan& ATag) {
  const std::size_t start = FindMark(AText, APrefix, AFrom);
  if (start == std::string_view::npos) return false;
  ATag.start = start;
  ATag.nameStart = start + APrefix.size();
  const std::size_t post = FindMark(AText, APostfix, ATag.nameStart);
  ATag.closed = post != std::string_view::npos &&
                !CrossesMark(AText.substr(ATag.nameStart, post - ATag.nameStart));
  ATag.nameEnd = ATag.closed ? post : AText.size();
  ATag.end = ATag.closed ? post + APostfix.size() : AText.size();
  return true;
}

// Each line's tag is replaced everywhere, in the order of the lines. Done pair by pair, that is
// one pass over the whole document per line; instead one pass per region replaces every known
// tag it meets, and a value that holds tags of later lines gets them filled from those lines
// before it is written, as the later passes would have done (when the component expands its
// parameters; otherwise a value is data, written as it stands). Names that the one pass could
// read differently (holding a mark) go pair by pair.
void ParseCustTagValues(RunContext& R) {
  const RunConfig& k = R.Config;
  const TStrings& values = k.CustTagValues;
  const std::string& prefix = k.Prefix;
  const std::string& postfix = k.Postfix;
  const int count = values.Count();
  if (count == 0) return;

  struct Pair {
    std::string tag, written;
    const std::string* value;  // the value of the first line of this name
    ValueKind kind;
  };
  struct Entry {
    int index;
    std::string value;  // the line's value as given
    std::string text;   // what is written for the tag, later lines' tags filled in
    bool expanded = false;
    bool rich = false;  // declared HTML or Markdown: not written by the one pass
  };
  std::vector<Pair> pairs;
  pairs.reserve(count);
  std::unordered_map<std::u16string, Entry> byName;  // by folded name: the first line wins
  long maxNameLength = 0;
  const std::string upperPrefix = AnsiUpperCase(prefix);
  bool onePass = !prefix.empty() && !postfix.empty();
  for (int i = 0; i < count && onePass; ++i) {
    const std::string name = values.Names(i);
    if (AnsiUpperCase(name).find(upperPrefix) != std::string::npos ||
        name.find(postfix[0]) != std::string::npos)
      onePass = false;
    // The list's own lookup by name would make this loop quadratic in the lines.
    // A line without "=" has an empty name; the value of that name is the first "=..." line's.
    const bool named = values.Get(i).find('=') != std::string::npos;
    auto [it, first] = byName.try_emplace(
        RunContext::FoldedTagName(name), Entry{i, named ? values.ValueFromIndex(i) : values.Values(name), ""});
    if (first) it->second.text = WrittenValue(it->second.value);
    pairs.push_back({prefix + name + postfix, it->second.text, &it->second.value, TagValueKind(k, name)});
    // Formatted values are written pair by pair, after the one pass.
    if (pairs.back().kind != ValueKind::Plain) it->second.rich = true;
    maxNameLength = std::max(maxNameLength, static_cast<long>(WordLength(name)));
  }
  if (!onePass) {
    ParseCustTagValuesPairByPair(R);
    return;
  }
  // With tag formats, NAME:PICTURE is the value of NAME under a number or date picture.
  constexpr long kLongestPicture = 64;
  if (k.TagFormats) maxNameLength += kLongestPicture;
  std::unordered_map<std::u16string, std::string> formatted;  // by the tag's folded name

  auto lookup = [&](const std::u16string& name) -> const std::string* {
    auto it = byName.find(name);
    if (it == byName.end() && k.TagFormats) {
      if (auto done = formatted.find(name); done != formatted.end()) return &done->second;
      const std::size_t colon = name.find(u':');
      if (colon == std::u16string::npos || colon + 1 == name.size()) return nullptr;
      const auto base = byName.find(name.substr(0, colon));
      if (base == byName.end() || base->second.rich) return nullptr;
      std::string picture;
      AppendUtf16AsUtf8(picture, std::u16string_view(name).substr(colon + 1));
      return &formatted.emplace(name, FormatTextValue(base->second.text, picture, k.Formats)).first->second;
    }
    if (it == byName.end() || it->second.rich) return nullptr;
    Entry& e = it->second;
    if (!e.expanded) {
      // Values that are data keep the tags they hold as text.
      if (k.ExpandParams && AnsiUpperCase(e.text).find(upperPrefix) != std::string::npos)
        for (int j = e.index + 1; j < count; ++j)
          e.text = ReplaceUpStr(e.text, pairs[j].tag, pairs[j].written);
      e.expanded = true;
    }
    return &e.text;
  };
  R.WalkRegions([&] {
    const bool onePassDone = R.ReplaceTagsCurSelection(prefix, postfix, maxNameLength, lookup);
    for (const Pair& pair : pairs) {
      if (onePassDone && pair.kind == ValueKind::Plain) continue;
      R.W.Selection().WholeStory();
      if (pair.kind == ValueKind::Plain)
        R.ReplaceCurSelection(nullptr, pair.tag, *pair.value, false);
      else
        ReplaceCurSelectionValue(R, pair.tag, *pair.value, pair.kind);
    }
  });

  ParseCustTagValuesInPool(R);
}

void ParseCustTagValuesPairByPair(RunContext& R) {
  const RunConfig& k = R.Config;
  const TStrings& values = k.CustTagValues;
  const int count = values.Count();
  for (int i = 0; i < count; ++i) {
    const std::string name = values.Names(i);
    const std::string value = values.Values(name);  // the first line of that name
    const std::string tag = k.Prefix + name + k.Postfix;
    if (const ValueKind kind = TagValueKind(k, name); kind != ValueKind::Plain) {
      R.WalkRegions([&] {
        R.W.Selection().WholeStory();
        ReplaceCurSelectionValue(R, tag, value, kind);
      });
    } else {
      R.ReplaceWholeDoc(tag, value, false);
    }
  }
  ParseCustTagValuesInPool(R);
}

void ParseCustTagValuesInPool(RunContext& R) {
  if (R.Temp_pool.empty()) return;
  const RunConfig& k = R.Config;
  const TStrings& values = k.CustTagValues;
  const int count = values.Count();
  std::vector<std::string> tags, texts;
  for (int i = 0; i < count; ++i) {
    const std::string name = values.Names(i);
    tags.push_back(k.Prefix + name + k.Postfix);
    texts.push_back(values.Values(name));  // the first line of that name
  }
  // Composed as the lines would compose one after the other: a value's tags of later lines are
  // filled by them. The whole is still one literal, and no marker.
  if (k.ExpandParams)
    for (int i = 0; i < count; ++i)
      if (AnsiUpperCase(texts[i]).find(AnsiUpperCase(k.Prefix)) != std::string::npos)
        for (int j = i + 1; j < count; ++j) texts[i] = ReplaceUpStr(texts[i], tags[j], texts[j]);
  R.Temp_pool.ReplaceTags(tags, [&](int i) { return SqlValue{SqlValue::Kind::Text, texts[i]}; }, R.PoolPlace);
}

void ParseFoundTags(RunContext& R) {
  if (!R.Services.OnTag()) return;
  R.WalkRegions([&R] { xParseFoundTags(R); });
}

void xParseFoundTags(RunContext& R) {
  const RunConfig& k = R.Config;
  RunServices& events = R.Services;
  word::Selection selection = R.W.Selection();
  while (R.SearchMarker(k.Prefix)) {
    if (!events.OnTag()) return;
    const long markStart = selection.Start();
    const long nameStart = selection.End();
    if (!R.SearchMarker(k.Postfix)) {
      // No end mark anywhere after it: the start mark goes, as a tag's marks do.
      word::Range mark = selection.Range();
      mark.SetRange(markStart, nameStart);
      mark.SetText("");
      return;
    }
    const long nameEnd = selection.Start();
    const long markEnd = selection.End();
    word::Range name = selection.Range();
    name.SetRange(nameStart, nameEnd);
    std::string tagValue = name.Text();
    if (CrossesMark(tagValue)) {
      events.OnTag()(events.EventSender(), tagValue);  // asked, but nothing is written over the marks
      selection.SetRange(nameStart, nameStart);
      continue;
    }
    // The marks go before the handler is asked; its answer takes the name's place and format.
    word::Range mark = selection.Range();
    mark.SetRange(nameEnd, markEnd);
    mark.SetText("");
    mark.SetRange(markStart, nameStart);
    mark.SetText("");
    name.SetRange(markStart, markStart + (nameEnd - nameStart));
    const ValueKind kind = TagValueKind(k, tagValue);
    events.OnTag()(events.EventSender(), tagValue);
    PutValue(name, tagValue, kind);
    selection.SetRange(name.End(), name.End());
  }
}

}  // namespace kestrane
