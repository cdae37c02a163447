// Word's mail-merge fields filled from the report's datasets. The fields of each story are taken
// in document order; a field whose code holds other fields (an IF over merge fields, a NEXTIF) is
// computed once those are filled, from its code as they leave it. NEXT, NEXTIF and SKIPIF move the
// merge dataset on for the fields after them; the dataset is back on its record when the step
// ends. A value is written as a field's result and is never read as a field or a tag.
#include "template/merge_fields.h"

#include <climits>
#include <ctime>
#include <optional>

#include "kestrane/host/sysutils.h"
#include "template/dataset_walk.h"
#include "template/field_tags.h"
#include "template/run_context.h"

namespace kestrane {
namespace {

std::string Upper(const std::string& s) { return AnsiUpperCase(s); }

bool IsTextField(TFieldType type) {
  return type == ftString || type == ftWideString || type == ftFixedChar || type == ftMemo;
}

// Word's field switches, as the words after the field's name hold them.
struct Switches {
  std::string before, after, date, number;
  bool mergeFormat = false;
};

Switches ReadSwitches(const std::vector<std::string>& w) {
  Switches s;
  for (std::size_t k = 1; k < w.size(); ++k) {
    const std::string sw = Upper(w[k]);
    const bool hasArg = k + 1 < w.size();
    if (sw == "\\B" && hasArg) s.before = w[++k];
    else if (sw == "\\F" && hasArg) s.after = w[++k];
    else if (sw == "\\@" && hasArg) s.date = w[++k];
    else if (sw == "\\#" && hasArg) s.number = w[++k];
    else if (sw == "\\*" && hasArg && Upper(w[k + 1]) == "MERGEFORMAT") s.mergeFormat = true, ++k;
  }
  return s;
}


// The field's value under the merge field's switches.
std::string MergeValue(RunContext& R, TField& F, const std::vector<std::string>& w) {
  const Switches s = ReadSwitches(w);
  std::string text = F.IsNull() ? std::string() : GetFieldValue(R, &F, false);
  const TFieldType type = F.DataType();
  if (!s.date.empty() && !F.IsNull()) {
    TDateTime when = 0;
    if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp)
      text = word::FormatFieldDate(s.date, FieldDate(F.AsDateTime()));
    else if (IsTextField(type) && TryParseIsoDateTime(Trim(text), when))
      text = word::FormatFieldDate(s.date, FieldDate(when));
  } else if (!s.number.empty() && !F.IsNull()) {
    char* end = nullptr;
    const std::string t = Trim(text);
    double v = std::strtod(t.c_str(), &end);
    if (!t.empty() && end && *end == 0) text = word::FormatFieldNumber(v, s.number);
  }
  text = word::FormatFieldCase(text, w);
  if (text.empty()) return text;
  return s.before + text + s.after;
}

// A condition of NEXTIF or SKIPIF (its words after the name) as an IF would decide it.
bool Holds(const std::vector<std::string>& w) {
  std::vector<std::string> asIf{"IF"};
  asIf.insert(asIf.end(), w.begin() + 1, w.end());
  asIf.push_back("1");
  asIf.push_back("");
  if (asIf.size() < 4) return false;
  std::optional<std::string> pick = word::ChooseIf(asIf);
  return pick && *pick == "1";
}

bool IsMergeKind(const std::string& name) {
  return name == "MERGEFIELD" || name == "MERGEREC" || name == "MERGESEQ" || name == "NEXT" ||
         name == "NEXTIF" || name == "SKIPIF";
}

// The state of one story's merge: where the merge dataset stands and whether the records ran out.
struct Cursor {
  TDataSet* Dataset = nullptr;
  bool PastEnd = false;
  void Next() {
    if (!Dataset || PastEnd) return;
    Dataset->Next();
    PastEnd = Dataset->Eof();
  }
};

class StoryMerge {
 public:
  StoryMerge(RunContext& R, word::Range story, Cursor& cursor) : R_(R), story_(story), cursor_(cursor) {}

  void Run() {
    Refresh();
    // A story without merge fields is left at one look.
    bool any = false;
    for (const word::Fields::Entry& e : list_) {
      const std::vector<std::string> w = word::FieldCodeWords(e.Code);
      any = any || (!w.empty() && IsMergeKind(Upper(w[0])));
    }
    if (!any) return;
    for (std::size_t i = 0; i < list_.size();)
      if (!Process(i)) ++i;
  }

 private:
  // The fields of the whole story: a value written at the story's start would leave a live range
  // starting after it. The list is read once, and again after each field filled.
  word::Fields Fields() {
    story_.SetRange(0, LONG_MAX);
    return story_.Fields();
  }
  void Refresh() { list_ = Fields().List(); }
  void Put(std::size_t index, const std::string& text, bool codeFormatting) {
    Fields().SetResult(static_cast<long>(index) + 1, text, codeFormatting);
    // A field in no other's code takes itself and what stood inside it away, and changes no other
    // field's code: the list loses those entries. One in a code changes that code: read again.
    if (list_[index].CodeDepth > 0) {
      Refresh();
      return;
    }
    const auto first = list_.begin() + static_cast<std::ptrdiff_t>(index);
    list_.erase(first, first + 1 + list_[index].Inside);
  }

  // Fills the field at index (of the list), and first those of its code. True when the field is
  // gone (filled), false when it stays (a field of another kind, or a merge field naming nothing).
  bool Process(std::size_t index) {
    const long depth = list_[index].CodeDepth;
    const long filledBefore = filled_;
    // The fields of its code come next, deeper; each one filled leaves the next at index + 1.
    for (std::size_t next = index + 1; next < list_.size() && list_[next].CodeDepth > depth;)
      if (!Process(next)) ++next;
    const std::vector<std::string> w = word::FieldCodeWords(list_[index].Code);
    if (w.empty()) return false;
    const std::string name = Upper(w[0]);
    if (name == "MERGEFIELD" && w.size() >= 2) {
      const Switches s = ReadSwitches(w);
      MergeFieldUse use = ResolveMergeField(R_.Config.Datasets, R_.Config.MergeData, w[1]);
      TDataSet* ds = DatasetNamed(use.Dataset);
      if (!ds) {
        R_.Services.Warn("warning: the merge field " + w[1] + " names no field of the datasets given; it is kept");
        return false;
      }
      std::string value;
      const bool onRecord = !(ds == cursor_.Dataset && cursor_.PastEnd) && !ds->IsEmpty();
      if (onRecord) value = MergeValue(R_, *ds->FieldByName(use.Field), w);
      Put(index, value, !s.mergeFormat);
      ++filled_;
      return true;
    }
    if (name == "MERGEREC" || name == "MERGESEQ") {
      long n = 0;
      if (cursor_.Dataset && !cursor_.PastEnd) n = cursor_.Dataset->RecNo();
      if (name == "MERGESEQ" && R_.MergeSequence > 0) n = R_.MergeSequence;
      Put(index, n > 0 ? std::to_string(n) : std::string(), !ReadSwitches(w).mergeFormat);
      ++filled_;
      return true;
    }
    if (name == "NEXT") {
      cursor_.Next();
      Put(index, "", false);
      return true;
    }
    if (name == "NEXTIF" || name == "SKIPIF") {
      if (Holds(w)) {
        if (name == "SKIPIF" && R_.MergeSequence > 0) R_.MergeRecordSkipped = true;
        else cursor_.Next();
      }
      Put(index, "", false);
      return true;
    }
    // An IF over no merge field (over properties or bookmarks) is left to the field update.
    if (name == "IF" && filled_ > filledBefore) {
      std::optional<std::string> pick = word::ChooseIf(w);
      if (!pick) return false;
      Put(index, word::FormatFieldCase(*pick, w), !ReadSwitches(w).mergeFormat);
      return true;
    }
    return false;
  }

  TDataSet* DatasetNamed(const std::string& name) const {
    for (const RunDataset& d : R_.Config.Datasets)
      if (d.Name == name) return d.Dataset;
    return nullptr;
  }

  RunContext& R_;
  word::Range story_;
  Cursor& cursor_;
  long filled_ = 0;  // merge fields filled so far
  std::vector<word::Fields::Entry> list_;
};

}  // namespace

std::tm FieldDate(TDateTime when) {
  std::tm t{};
  int y, mo, d, h, mi, sec, ms;
  DecodeDate(when, y, mo, d);
  DecodeTime(when, h, mi, sec, ms);
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = sec;
  std::tm copy = t;
  timegm(&copy);
  t.tm_wday = copy.tm_wday;
  return t;
}

MergeFieldUse ResolveMergeName(const std::vector<std::string>& ADatasets,
                               const std::function<bool(const std::string&, const std::string&)>& AHas,
                               const std::string& AMergeData, const std::string& AName) {
  MergeFieldUse use{AName, "", AName};
  if (std::size_t dot = AName.find('.'); dot != std::string::npos) {
    const std::string ds = Upper(AName.substr(0, dot)), field = AName.substr(dot + 1);
    for (const std::string& d : ADatasets)
      if (d == ds && AHas(d, field)) return MergeFieldUse{AName, d, field};
  }
  if (!AMergeData.empty()) {
    for (const std::string& d : ADatasets)
      if (d == Upper(AMergeData) && AHas(d, AName)) use.Dataset = d;
    return use;
  }
  for (const std::string& d : ADatasets)
    if (AHas(d, AName)) {
      use.Dataset = d;
      break;
    }
  return use;
}

MergeFieldUse ResolveMergeField(const std::vector<RunDataset>& ADatasets, const std::string& AMergeData,
                                const std::string& AName) {
  std::vector<std::string> names;
  for (const RunDataset& d : ADatasets) names.push_back(d.Name);
  return ResolveMergeName(
      names,
      [&](const std::string& name, const std::string& field) {
        for (const RunDataset& d : ADatasets)
          if (d.Name == name && d.Dataset && d.Dataset->Active() && d.Dataset->FindField(field)) return true;
        return false;
      },
      AMergeData, AName);
}

TDataSet* MergeDataset(const std::vector<RunDataset>& ADatasets, const std::string& AMergeData) {
  if (!AMergeData.empty()) {
    for (const RunDataset& d : ADatasets)
      if (d.Name == Upper(AMergeData)) return d.Dataset;
    return nullptr;
  }
  return ADatasets.size() == 1 ? ADatasets.front().Dataset : nullptr;
}

namespace {

// Every story with fields: text boxes, headers and footers, notes, the main text.
void WalkFieldStories(RunContext& R, const std::function<void(word::Range)>& AOperation) {
  const long count = R.WDoc.Shapes().Count();
  for (long i = 1; i <= count && i <= R.WDoc.Shapes().Count(); ++i)
    if (R.SelectShape(R.WDoc.Shapes().Item(i))) AOperation(R.W.Selection().Range());
  for (bool header : {true, false})
    for (int k = 1; R.SelectHeaderFooter(header, k); ++k) AOperation(R.W.Selection().Range());
  for (int k = 1; R.SelectNote(k); ++k) AOperation(R.W.Selection().Range());
  R.WDoc.Content().Select();
  AOperation(R.WDoc.Content());
}


}  // namespace

void ParseMergeFields(RunContext& R) {
  TDataSet* merge = MergeDataset(R.Config.Datasets, R.Config.MergeData);
  WalkFieldStories(R, [&](word::Range story) {
    // Each story starts on the record the report is on, as each page of a merged letter does.
    Cursor cursor{merge && merge->Active() ? merge : nullptr, false};
    std::optional<DatasetWalk> walk;
    if (cursor.Dataset) walk.emplace(*cursor.Dataset);
    StoryMerge(R, story, cursor).Run();
  });
}

}  // namespace kestrane

