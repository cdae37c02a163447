// The fields of a story one by one: the walk that finds their codes, results and opening anchors,
// and the Field object over one of them (its code, its result, Unlink and the engine's SetResult,
// which writes a result and leaves it as plain text). A field is found again from the position of
// its opening anchor and its place among the fields that open there, so edits elsewhere never
// leave a handle stale.
#include "automation/model/utf.h"
#include "automation/om/field_spans.h"
#include "automation/om/state.h"
#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word {

namespace detail {

std::vector<FieldSpan> CollectFields(const model::Story& s, long start, long end, bool fromStart) {
  std::vector<FieldSpan> out;
  struct Open {
    std::size_t index;  // SIZE_MAX: an inline container that is not a field
    bool inCode;
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Open> stack;
  const model::DocModel& m = s.Doc();
  // Characters count to the code of the innermost field still in its code, unless a field
  // nested deeper is in its own code (then they are that field's).
  auto codeOwner = [&]() -> FieldSpan* {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (it->index == kNone) continue;
      if (it->inCode) return &out[it->index];
    }
    return nullptr;
  };
  auto depthNow = [&] {
    int n = 0;
    for (const Open& o : stack) n += o.index != kNone && o.inCode;
    return n;
  };
  std::size_t first = 0;
  long unitStart = 0;
  if (fromStart) {
    model::Location loc = s.Locate(start);
    first = loc.index;
    unitStart = loc.unitStart;
  }
  for (std::size_t i = first; i < s.Count(); ++i) {
    const model::Para& p = s.At(i);
    long base = unitStart;
    unitStart += p.Length();
    if (base > end && stack.empty()) break;
    std::size_t done = 0;  // characters already given to a code
    auto takeChars = [&](std::size_t upTo) {
      if (upTo <= done) return;
      if (FieldSpan* f = codeOwner()) f->codeText += Utf16ToUtf8(p.text.substr(done, upTo - done));
      done = upTo;
    };
    for (std::size_t k = 0; k < p.anchors.size(); ++k) {
      const model::Anchor& a = p.anchors[k];
      takeChars(a.offset);
      long pos = base + static_cast<long>(a.offset);
      switch (a.kind) {
        case model::AnchorKind::FieldBegin: {
          if (!stack.empty() && stack.back().index != kNone && stack.back().inCode) out[stack.back().index].nested = true;
          stack.push_back(Open{out.size(), true});
          FieldSpan f;
          f.begin = pos, f.unit = i, f.anchor = k;
          f.codeDepth = depthNow() - 1;
          out.push_back(std::move(f));
          break;
        }
        case model::AnchorKind::FieldCode:
          if (!stack.empty() && stack.back().index != kNone && stack.back().inCode) {
            FieldSpan& f = out[stack.back().index];
            std::string instr = ooxml::FieldInstruction(m.Blob(a.blob));
            f.code += instr;
            f.codeText += instr;
            if (!f.codeBlob) f.codeBlob = a.blob;
          }
          break;
        case model::AnchorKind::FieldSeparate:
          if (!stack.empty() && stack.back().index != kNone) {
            stack.back().inCode = false;
            out[stack.back().index].resultStart = pos;
          }
          break;
        case model::AnchorKind::FieldEnd:
          if (!stack.empty() && stack.back().index != kNone && !out[stack.back().index].simple) {
            FieldSpan& f = out[stack.back().index];
            if (f.resultStart >= 0) f.resultEnd = pos;
            f.end = pos;
            f.inside = out.size() - stack.back().index - 1;
            stack.pop_back();
          }
          break;
        case model::AnchorKind::WrapOpen: {
          const std::string& b = m.Blob(a.blob);
          if (ooxml::IsSimpleField(b)) {
            FieldSpan f;
            f.code = f.codeText = ooxml::FieldInstruction(b);
            f.simple = true;
            f.codeDepth = depthNow();
            f.begin = f.resultStart = pos, f.unit = i, f.anchor = k;
            out.push_back(std::move(f));
            stack.push_back(Open{out.size() - 1, false});
          } else {
            stack.push_back(Open{kNone, false});
          }
          break;
        }
        case model::AnchorKind::WrapClose:
          if (!stack.empty() && (stack.back().index == kNone || out[stack.back().index].simple)) {
            if (stack.back().index != kNone) {
              FieldSpan& f = out[stack.back().index];
              f.resultEnd = f.end = pos;
              f.inside = out.size() - stack.back().index - 1;
            }
            stack.pop_back();
          }
          break;
        default:
          break;
      }
    }
    takeChars(p.text.size());
  }
  std::vector<FieldSpan> inRange;
  for (FieldSpan& f : out) {
    long key = f.resultStart >= 0 ? f.resultStart : f.begin;
    if (key >= start && key <= end) inRange.push_back(std::move(f));
  }
  return inRange;
}

}  // namespace detail

using detail::FieldSpan;
using detail::RangeState;

namespace {

// The field a handle stands for, found again from where it opens.
FieldSpan Locate(const detail::FieldRef& ref) {
  if (!ref.at) throw Exception("The object is not connected: empty Field reference");
  RangeState& r = *ref.at;
  r.Doc();
  model::Story& s = r.Story();
  int seen = 0;
  for (FieldSpan& f : detail::CollectFields(s, r.Start(), s.Length(), true)) {
    if (f.begin != r.Start()) continue;
    if (seen++ == ref.ordinal) return f;
  }
  throw Exception("The object is not connected: the field no longer exists");
}

bool IsFieldAnchor(const model::Anchor& a) {
  switch (a.kind) {
    case model::AnchorKind::FieldBegin:
    case model::AnchorKind::FieldCode:
    case model::AnchorKind::FieldSeparate:
    case model::AnchorKind::FieldEnd:
      return true;
    default:
      return false;
  }
}

// Takes the field's anchors out of the story: the opening anchor and all that follows it up to its
// separator (the code's own anchors, those of fields nested in the code) and its closing anchor,
// and with withResultFields the complex fields nested in its result (whose text is being
// replaced). The characters of the code are already gone.
void RemoveAnchors(model::Story& s, const FieldSpan& f, bool withResultFields) {
  int depth = 0;
  bool inCode = !f.simple;
  bool done = false;
  for (std::size_t u = f.unit; u < s.Count() && !done; ++u) {
    model::Para p = s.At(u);
    std::vector<model::Anchor> kept;
    bool changed = false;
    for (std::size_t k = 0; k < p.anchors.size(); ++k) {
      const model::Anchor& a = p.anchors[k];
      bool drop = false;
      if (done || (u == f.unit && k < f.anchor)) {
      } else if (u == f.unit && k == f.anchor) {
        drop = true;
      } else if (f.simple) {
        if (a.kind == model::AnchorKind::WrapOpen) ++depth;
        if (a.kind == model::AnchorKind::WrapClose && depth-- == 0) drop = done = true;
      } else {
        if (a.kind == model::AnchorKind::FieldBegin) ++depth;
        bool closes = a.kind == model::AnchorKind::FieldEnd && depth == 0;
        if (a.kind == model::AnchorKind::FieldEnd && depth > 0) --depth;
        if (a.kind == model::AnchorKind::FieldSeparate && depth == 0) {
          inCode = false;
          drop = true;
        } else {
          drop = inCode || closes || (withResultFields && IsFieldAnchor(a));
        }
        done = closes;
      }
      if (drop) changed = true;
      else kept.push_back(a);
    }
    if (!changed) continue;
    p.anchors.clear();
    for (const model::Anchor& a : kept) p.anchors.push_back(a);
    std::vector<model::Para> one;
    one.push_back(std::move(p));
    s.ReplaceUnits(u, 1, std::move(one), s.StartOf(u), 0, 0);
  }
}

// Unlinks the field; returns the span of what was its result and where among the anchors at its
// start new text belongs (where the field's opening anchor was).
struct Unlinked {
  long start, end;
  std::size_t hint;
};

Unlinked UnlinkSpan(model::Story& s, FieldSpan f, bool withResultFields) {
  long resultLength = f.resultStart >= 0 ? f.resultEnd - f.resultStart : 0;
  // A field without a separator is all code.
  const long codeEnd = f.resultStart >= 0 ? f.resultStart : f.end;
  if (!f.simple && codeEnd > f.begin) {
    s.Delete(f.begin, codeEnd);
    // The walk is made again: the deletion may have joined paragraphs.
    for (FieldSpan& g : detail::CollectFields(s, f.begin, s.Length(), true))
      if (g.begin == f.begin && g.code == f.code) {
        f = g;
        break;
      }
  }
  RemoveAnchors(s, f, withResultFields);
  return {f.begin, f.begin + resultLength, f.anchor};
}

}  // namespace

bool Field::IsDead() const {
  if (!state_ || !state_->at) return true;
  return Range(state_->at).IsDead();
}

std::string Field::Code() const { return Locate(*state_).codeText; }

long Field::CodeDepth() const { return Locate(*state_).codeDepth; }

Range Field::Result() const {
  FieldSpan f = Locate(*state_);
  auto d = state_->at->Doc();
  long start = f.resultStart >= 0 ? f.resultStart : f.end;
  long end = f.resultStart >= 0 ? f.resultEnd : f.end;
  return Range(RangeState::Make(d, &state_->at->Story(), start, end));
}

void Field::Unlink() {
  FieldSpan f = Locate(*state_);
  model::Story& s = state_->at->Story();
  model::EditStep step(s.Doc());
  UnlinkSpan(s, f, false);
}

namespace {

// Writes text as the field's result and unlinks it (Field::SetResult).
void WriteResult(model::Story& s, const FieldSpan& f, const std::string& text, bool codeFormatting) {
  model::DocModel& m = s.Doc();
  model::EditStep step(m);
  std::uint32_t run = 0;
  if (codeFormatting && f.codeBlob) {
    pugi::xml_document d;
    const std::string& b = m.Blob(f.codeBlob);
    d.load_buffer(b.data(), b.size());
    pugi::xml_node r = d.first_child();
    for (pugi::xml_node c = r.first_child(), next; c; c = next) {
      next = c.next_sibling();
      if (ooxml::LocalName(c) != "rPr") r.remove_child(c);
    }
    run = m.InternRun(ooxml::NodeXml(r));
  } else {
    long at = f.resultStart >= 0 ? f.resultStart : f.begin;
    run = detail::RunForInsertion(s, at, f.resultStart >= 0 ? f.resultEnd : at);
  }
  const Unlinked u = UnlinkSpan(s, f, true);
  std::u16string value = detail::NormalizeText(text);
  if (u.start == u.end) s.InsertText(u.start, value, run, u.hint);
  else s.ReplaceText(u.start, u.end, value, run);
}

}  // namespace

void Field::SetResult(const std::string& text, bool codeFormatting) {
  FieldSpan f = Locate(*state_);
  WriteResult(state_->at->Story(), f, text, codeFormatting);
}

void Fields::SetResult(long index, const std::string& text, bool codeFormatting) {
  if (!state_) throw Exception("The object is not connected: empty Fields reference");
  RangeState& r = *state_;
  r.Doc();
  std::vector<FieldSpan> all = detail::CollectFields(r.Story(), r.Start(), r.End());
  if (index < 1 || index > static_cast<long>(all.size()))
    throw Exception("The requested member of the collection does not exist");
  WriteResult(r.Story(), all[static_cast<std::size_t>(index - 1)], text, codeFormatting);
}

std::vector<Fields::Entry> Fields::List() const {
  if (!state_) throw Exception("The object is not connected: empty Fields reference");
  RangeState& r = *state_;
  r.Doc();
  std::vector<Entry> out;
  for (const FieldSpan& f : detail::CollectFields(r.Story(), r.Start(), r.End()))
    out.push_back(Entry{f.codeText, f.codeDepth, static_cast<long>(f.inside)});
  return out;
}

Field Fields::Item(long index) const {
  if (!state_) throw Exception("The object is not connected: empty Fields reference");
  RangeState& r = *state_;
  auto d = r.Doc();
  std::vector<FieldSpan> all = detail::CollectFields(r.Story(), r.Start(), r.End());
  if (index < 1 || index > static_cast<long>(all.size()))
    throw Exception("The requested member of the collection does not exist");
  const FieldSpan& f = all[static_cast<std::size_t>(index - 1)];
  int ordinal = 0;
  for (long k = 0; k + 1 < index; ++k)
    if (all[static_cast<std::size_t>(k)].begin == f.begin) ++ordinal;
  auto ref = std::make_shared<detail::FieldRef>();
  ref->at = RangeState::Make(d, &r.Story(), f.begin, f.begin);
  ref->ordinal = ordinal;
  return Field(ref);
}

}  // namespace kestrane::word
