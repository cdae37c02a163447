// Content controls of a story: inline ones (an sdt container among a paragraph's anchors) and
// block, row and cell ones (an sdt container event between units). A ContentControl reads its
// properties from the container's w:sdtPr and changes them by replacing that blob: the checked
// state of a checkbox, a date's full date, the placeholder flag; Delete takes the container away
// and keeps its content, as Word's "remove content control" does. A control is found again from
// the position where it opens and its place among the controls that open there.
#include <cstring>

#include "automation/model/utf.h"
#include "automation/om/state.h"
#include "automation/ooxml/anchor_markup.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word {

using detail::RangeState;

namespace {

// Where one control stands: its opening (an anchor or a block event) and its span.
struct ControlSpan {
  bool block = false;
  std::size_t openUnit = 0, openIndex = 0;  // unit; anchor index, or event index in `before`/`after`
  bool openAfter = false;                    // block: the event is in the unit's `after` list
  std::size_t closeUnit = 0, closeIndex = 0;
  bool closeAfter = false;
  long start = -1, end = -1;  // the content, in positions
  std::uint32_t blob = 0;
};

// The controls that open in [from, to], in document order, from a walk that starts at the unit
// holding `from` (controls open before it are not seen).
std::vector<ControlSpan> CollectControls(const model::Story& s, long from, long to) {
  std::vector<ControlSpan> out;
  struct Open {
    std::size_t index;  // SIZE_MAX: a container that is not a control
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Open> inlineStack, blockStack;
  const model::DocModel& m = s.Doc();
  model::Location loc = s.Locate(from);
  long unitStart = loc.unitStart;
  auto event = [&](const model::BlockEvent& e, std::size_t unit, std::size_t k, bool after, long pos) {
    if (e.kind == model::BlockEvent::Open) {
      if (ooxml::IsContentControl(m.Blob(e.blob)) && pos >= from && pos <= to) {
        ControlSpan c;
        c.block = true, c.openUnit = unit, c.openIndex = k, c.openAfter = after, c.start = pos, c.blob = e.blob;
        blockStack.push_back(Open{out.size()});
        out.push_back(c);
      } else {
        blockStack.push_back(Open{kNone});
      }
    } else if (e.kind == model::BlockEvent::Close && !blockStack.empty()) {
      if (blockStack.back().index != kNone) {
        ControlSpan& c = out[blockStack.back().index];
        c.closeUnit = unit, c.closeIndex = k, c.closeAfter = after;
        // The content ends before the mark of its last paragraph: the mark stays when text is put.
        c.end = std::max(c.start, pos - 1);
      }
      blockStack.pop_back();
    }
  };
  for (std::size_t i = loc.index; i < s.Count(); ++i) {
    const model::Para& p = s.At(i);
    const long base = unitStart;
    unitStart += p.Length();
    if (base > to && inlineStack.empty() && blockStack.empty()) break;
    for (std::size_t k = 0; k < p.before.size(); ++k) event(p.before[k], i, k, false, base);
    for (std::size_t k = 0; k < p.anchors.size(); ++k) {
      const model::Anchor& a = p.anchors[k];
      const long pos = base + static_cast<long>(a.offset);
      if (a.kind == model::AnchorKind::WrapOpen) {
        if (ooxml::IsContentControl(m.Blob(a.blob)) && pos >= from && pos <= to) {
          ControlSpan c;
          c.openUnit = i, c.openIndex = k, c.start = pos, c.blob = a.blob;
          inlineStack.push_back(Open{out.size()});
          out.push_back(c);
        } else {
          inlineStack.push_back(Open{kNone});
        }
      } else if (a.kind == model::AnchorKind::WrapClose && !inlineStack.empty()) {
        if (inlineStack.back().index != kNone) {
          ControlSpan& c = out[inlineStack.back().index];
          c.closeUnit = i, c.closeIndex = k, c.end = pos;
        }
        inlineStack.pop_back();
      }
    }
    for (std::size_t k = 0; k < p.after.size(); ++k) event(p.after[k], i, k, true, base + p.Length());
  }
  std::vector<ControlSpan> closed;
  for (ControlSpan& c : out)
    if (c.end >= 0) closed.push_back(c);
  return closed;
}

ControlSpan Locate(const detail::ControlRef& ref) {
  if (!ref.at) throw Exception("The object is not connected: empty ContentControl reference");
  RangeState& r = *ref.at;
  r.Doc();
  int seen = 0;
  for (ControlSpan& c : CollectControls(r.Story(), r.Start(), r.Start()))
    if (c.start == r.Start() && seen++ == ref.ordinal) return c;
  throw Exception("The object is not connected: the content control no longer exists");
}

std::string Shell(const RangeState& r, const ControlSpan& c) { return r.Story().Doc().Blob(c.blob); }

// The control's properties, parsed.
struct Props {
  pugi::xml_document doc;
  pugi::xml_node pr;
  explicit Props(const std::string& shell) {
    doc.load_buffer(shell.data(), shell.size());
    pr = ooxml::FindLocal(doc.first_child(), "sdtPr");
  }
  pugi::xml_node Child(const char* local) const {
    for (pugi::xml_node c : pr.children())
      if (ooxml::LocalName(c) == local) return c;
    return pugi::xml_node();
  }
  static std::string Val(pugi::xml_node n) {
    for (pugi::xml_attribute a : n.attributes())
      if (std::strcmp(ooxml::LocalName(a.name()), "val") == 0) return a.value();
    return "";
  }
};

// An attribute of the control's data binding ("" when it has none).
std::string BindingAttribute(const std::string& shell, const char* local) {
  const Props props(shell);  // the nodes below are its
  for (pugi::xml_attribute a : props.Child("dataBinding").attributes())
    if (std::strcmp(ooxml::LocalName(a.name()), local) == 0) return a.value();
  return "";
}

void SetBlob(model::Story& s, const ControlSpan& c, const std::string& shell) {
  model::Para p = s.At(c.openUnit);
  const std::uint32_t blob = s.Doc().AddBlob(shell);
  if (!c.block) p.anchors[c.openIndex].blob = blob;
  else if (c.openAfter) p.after[c.openIndex].blob = blob;
  else p.before[c.openIndex].blob = blob;
  std::vector<model::Para> one;
  one.push_back(std::move(p));
  s.ReplaceUnits(c.openUnit, 1, std::move(one), s.StartOf(c.openUnit), 0, 0);
}

template <class List>
void Erase(List& list, std::size_t index) {
  std::vector<typename std::decay_t<decltype(list[0])>> kept;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (k != index) kept.push_back(list[k]);
  list.clear();
  for (auto& x : kept) list.push_back(x);
}

// Takes the control's container away: its opening and closing anchors or events.
void Unwrap(model::Story& s, const ControlSpan& c) {
  // The closing one first: when both stand in one unit, the opening one's index stays good.
  auto remove = [&](std::size_t unit, std::size_t index, bool after) {
    model::Para p = s.At(unit);
    if (!c.block) Erase(p.anchors, index);
    else if (after) Erase(p.after, index);
    else Erase(p.before, index);
    std::vector<model::Para> one;
    one.push_back(std::move(p));
    s.ReplaceUnits(unit, 1, std::move(one), s.StartOf(unit), 0, 0);
  };
  remove(c.closeUnit, c.closeIndex, c.closeAfter);
  remove(c.openUnit, c.openIndex, c.openAfter);
}

}  // namespace

bool ContentControl::IsDead() const { return !state_ || !state_->at || word::Range(state_->at).IsDead(); }

std::string ContentControl::Tag() const {
  ControlSpan c = Locate(*state_);
  return Props::Val(Props(Shell(*state_->at, c)).Child("tag"));
}

std::string ContentControl::Title() const {
  ControlSpan c = Locate(*state_);
  return Props::Val(Props(Shell(*state_->at, c)).Child("alias"));
}

int ContentControl::Type() const {
  ControlSpan c = Locate(*state_);
  Props p(Shell(*state_->at, c));
  static const std::pair<const char*, int> kKinds[] = {
      {"text", wdContentControlText},           {"richText", wdContentControlRichText},
      {"picture", wdContentControlPicture},     {"comboBox", wdContentControlComboBox},
      {"dropDownList", wdContentControlDropdownList}, {"docPartObj", wdContentControlBuildingBlockGallery},
      {"date", wdContentControlDate},           {"group", wdContentControlGroup},
      {"checkbox", wdContentControlCheckBox},   {"repeatingSection", wdContentControlRepeatingSection},
      {"repeatingSectionItem", wdContentControlRepeatingSectionItem}};
  for (pugi::xml_node n : p.pr.children())
    for (const auto& [name, kind] : kKinds)
      if (ooxml::LocalName(n) == name) return kind;
  return wdContentControlRichText;
}

bool ContentControl::ShowingPlaceholderText() const {
  ControlSpan c = Locate(*state_);
  return static_cast<bool>(Props(Shell(*state_->at, c)).Child("showingPlcHdr"));
}

Range ContentControl::Range() const {
  ControlSpan c = Locate(*state_);
  return word::Range(RangeState::Make(state_->at->Doc(), &state_->at->Story(), c.start, c.end));
}

bool ContentControl::Checked() const {
  ControlSpan c = Locate(*state_);
  const Props props(Shell(*state_->at, c));  // the nodes below are its
  pugi::xml_node box = props.Child("checkbox");
  pugi::xml_node checked = ooxml::FindLocal(box, "checked");
  const std::string v = Props::Val(checked);
  return checked && (v == "1" || v == "true");
}

std::string ContentControl::CheckboxStateSymbol(bool checked) const {
  ControlSpan c = Locate(*state_);
  const Props props(Shell(*state_->at, c));  // the nodes below are its
  pugi::xml_node box = props.Child("checkbox");
  return Props::Val(ooxml::FindLocal(box, checked ? "checkedState" : "uncheckedState"));
}

std::string ContentControl::DateDisplayFormat() const {
  ControlSpan c = Locate(*state_);
  return Props::Val(ooxml::FindLocal(Props(Shell(*state_->at, c)).Child("date"), "dateFormat"));
}

std::vector<ContentControl::ListEntry> ContentControl::DropdownListEntries() const {
  ControlSpan c = Locate(*state_);
  Props p(Shell(*state_->at, c));
  std::vector<ListEntry> out;
  pugi::xml_node list = p.Child("dropDownList");
  if (!list) list = p.Child("comboBox");
  for (pugi::xml_node item : list.children()) {
    if (ooxml::LocalName(item) != "listItem") continue;
    ListEntry e;
    for (pugi::xml_attribute a : item.attributes()) {
      if (std::strcmp(ooxml::LocalName(a.name()), "displayText") == 0) e.Text = a.value();
      if (std::strcmp(ooxml::LocalName(a.name()), "value") == 0) e.Value = a.value();
    }
    if (e.Text.empty()) e.Text = e.Value;
    out.push_back(e);
  }
  return out;
}

std::string ContentControl::XMLMappingXPath() const {
  return BindingAttribute(Shell(*state_->at, Locate(*state_)), "xpath");
}

std::string ContentControl::XMLMappingStoreItemID() const {
  return BindingAttribute(Shell(*state_->at, Locate(*state_)), "storeItemID");
}

std::string ContentControl::XMLMappingPrefixMappings() const {
  return BindingAttribute(Shell(*state_->at, Locate(*state_)), "prefixMappings");
}

void ContentControl::SetText(const std::string& text) {
  ControlSpan c = Locate(*state_);
  RangeState& at = *state_->at;
  model::Story& s = at.Story();
  model::DocModel& m = s.Doc();
  model::EditStep step(m);
  Props p(Shell(at, c));
  // The control's own run formatting; a placeholder's (its style) is not the value's.
  std::uint32_t run = 0;
  if (pugi::xml_node rpr = p.Child("rPr")) {
    pugi::xml_document d;
    pugi::xml_node r = d.append_child("w:r");
    r.append_copy(rpr);
    run = m.InternRun(ooxml::NodeXml(r));
  } else if (!p.Child("showingPlcHdr")) {
    run = detail::RunForInsertion(s, c.start, c.end);
  }
  if (pugi::xml_node flag = p.Child("showingPlcHdr")) {
    p.pr.remove_child(flag);
    SetBlob(s, c, ooxml::NodeXml(p.doc.first_child()));
  }
  const std::u16string value = detail::NormalizeText(text);
  if (c.end > c.start) s.ReplaceText(c.start, c.end, value, run);
  else s.InsertText(c.start, value, run);
}

void ContentControl::ShowContent() {
  ControlSpan c = Locate(*state_);
  RangeState& at = *state_->at;
  Props p(Shell(at, c));
  pugi::xml_node flag = p.Child("showingPlcHdr");
  if (!flag) return;
  model::EditStep step(at.Story().Doc());
  p.pr.remove_child(flag);
  SetBlob(at.Story(), c, ooxml::NodeXml(p.doc.first_child()));
}

void ContentControl::SetProperty(const std::string& local, const std::string& attribute, const std::string& value) {
  ControlSpan c = Locate(*state_);
  RangeState& at = *state_->at;
  model::Story& s = at.Story();
  model::EditStep step(s.Doc());
  Props p(Shell(at, c));
  // "checkbox/checked": a child of a child.
  pugi::xml_node n = p.pr;
  std::size_t from = 0;
  while (from <= local.size()) {
    std::size_t slash = local.find('/', from);
    const std::string part = local.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    pugi::xml_node child;
    for (pugi::xml_node k : n.children())
      if (ooxml::LocalName(k) == part) child = k;
    if (!child) return;
    n = child;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  pugi::xml_attribute a;
  for (pugi::xml_attribute x : n.attributes())
    if (std::strcmp(ooxml::LocalName(x.name()), ooxml::LocalName(attribute.c_str())) == 0) a = x;
  if (!a) a = n.append_attribute(attribute.c_str());
  a.set_value(value.c_str());
  SetBlob(s, c, ooxml::NodeXml(p.doc.first_child()));
}

void ContentControl::Delete(bool deleteContents) {
  ControlSpan c = Locate(*state_);
  model::Story& s = state_->at->Story();
  model::EditStep step(s.Doc());
  if (deleteContents && c.end > c.start) {
    s.Delete(c.start, c.end);
    c = Locate(*state_);
  }
  Unwrap(s, c);
}

long ContentControls::Count() const {
  if (!state_) throw Exception("The object is not connected: empty ContentControls reference");
  state_->Doc();
  return static_cast<long>(CollectControls(state_->Story(), state_->Start(), state_->End()).size());
}

std::vector<ContentControls::Entry> ContentControls::List() const {
  if (!state_) throw Exception("The object is not connected: empty ContentControls reference");
  state_->Doc();
  std::vector<Entry> out;
  for (const ControlSpan& c : CollectControls(state_->Story(), state_->Start(), state_->End())) {
    Props p(Shell(*state_, c));
    Entry e{Props::Val(p.Child("tag")), Props::Val(p.Child("alias")), ""};
    for (pugi::xml_attribute a : p.Child("dataBinding").attributes())
      if (std::strcmp(ooxml::LocalName(a.name()), "xpath") == 0) e.XPath = a.value();
    out.push_back(std::move(e));
  }
  return out;
}

ContentControl ContentControls::Item(long index) const {
  if (!state_) throw Exception("The object is not connected: empty ContentControls reference");
  auto d = state_->Doc();
  std::vector<ControlSpan> all = CollectControls(state_->Story(), state_->Start(), state_->End());
  if (index < 1 || index > static_cast<long>(all.size()))
    throw Exception("The requested member of the collection does not exist");
  const ControlSpan& c = all[static_cast<std::size_t>(index - 1)];
  int ordinal = 0;
  for (long k = 0; k + 1 < index; ++k)
    if (all[static_cast<std::size_t>(k)].start == c.start) ++ordinal;
  auto ref = std::make_shared<detail::ControlRef>();
  ref->at = RangeState::Make(d, &state_->Story(), c.start, c.start);
  ref->ordinal = ordinal;
  return ContentControl(ref);
}

ContentControls Range::ContentControls() const {
  if (!state_) throw Exception("The object is not connected: empty range reference");
  state_->Doc();
  return word::ContentControls(state_);
}

}  // namespace kestrane::word
