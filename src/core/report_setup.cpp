// Render inputs made into a component's datasets and configuration (see report_setup.h).
#include "core/report_setup.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/pool_database.h"
#include "kestrane/data/datasource.h"
#include "kestrane/data/detail.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"
#include "kestrane/automation/outline.h"
#include "core/report_run.h"
#include "template/template_check.h"
#include "util/ascii.h"

namespace kestrane {
// Each character is replaced on its own, so the length stays the same and a "\r\n" pair becomes
// two spaces.
std::string OneLine(std::string message) {
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::replace(message.begin(), message.end(), '\r', ' ');
  return message;
}

// Both failures raise the same kind of error: a missing file gets a fixed message, and a file that
// exists but cannot be read gets the reader's own message, put on one line.
std::string ReadTemplateFile(const std::string& templateFile) {
  if (!FileExists(templateFile)) throw Error(Error::Kind::Template, "Template " + templateFile + " not found!");
  try {
    return ReadWholeFile(templateFile);
  } catch (const Exception& e) {
    throw Error(Error::Kind::Template, OneLine(e.Message()));
  }
}

// Splits at commas, then trims and lower-cases each item before comparing it with the table: "
// RS40_DataPool" and "datapool" both give rs40_DataPool.
TKestraneSteps ParseSteps(const std::string& list) {
  static const std::pair<const char*, TKestraneStepItem> kSteps[] = {
      {"rs10_custtagvalues", rs10_CustTagValues}, {"rs20_datasetlist", rs20_DatasetList},
      {"rs30_filltables", rs30_FillTables},       {"rs40_datapool", rs40_DataPool},
      {"rs50_conditions", rs50_Conditions},       {"rs60_numerators", rs60_Numerators},
      {"rs70_ontag", rs70_OnTag}};
  TKestraneSteps steps;
  std::size_t start = 0;
  // The bound is <= so that a list ending in a comma gets one more pass with an empty item. After
  // the last item, start is size + 1 and the loop ends.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string name = AsciiLower(Trim(list.substr(start, comma - start)));
    start = comma + 1;
    // Empty items are skipped, not refused: "ontag,,datapool" names two steps, and a list of
    // nothing but commas gives an empty set.
    if (name.empty()) continue;
    bool known = false;
    for (const auto& [full, item] : kSteps) {
      // 5 is the length of the "rsNN_" prefix, so a new table entry must keep a prefix of that
      // length for its short name to match.
      if (name == full || name == std::string(full).substr(5)) {
        steps.Include(item);
        known = true;
      }
    }
    if (!known) throw Error(Error::Kind::Template, "--steps", "unknown step: " + name);
  }
  return steps;
}

void CheckValueDeclarations(const RenderOptions& o) {
  // Does not return: the checks below rely on the throw and go on without an else.
  auto fail = [](const std::string& option, const std::string& text) {
    throw Error(Error::Kind::Template, option, text);
  };
  // Checks the DS.FIELD form and returns the dataset part in lower case, so that two fields can be
  // compared by dataset: "Orders.ID" gives "orders", while "ID", ".ID" and "Orders." are refused.
  auto field = [&](const std::string& option, const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
      fail(option, "not DS.FIELD: " + name);
    return AsciiLower(name.substr(0, dot));
  };
  // Looking for each HTML name among the Markdown ones finds every clash, so the Markdown loop
  // below checks only for empty names.
  for (const std::string& name : o.html) {
    if (Trim(name).empty()) fail("--html", "an empty name");
    for (const std::string& other : o.markdown)
      if (AnsiSameText(name, other)) fail("--html", "also declared --markdown: " + name);
  }
  for (const std::string& name : o.markdown)
    if (Trim(name).empty()) fail("--markdown", "an empty name");
  for (const auto& [name, url] : o.links)
    if (field("--link", name) != field("--link", url))
      fail("--link", "the URL field is not of the same dataset: " + name + "=" + url);
  // Called for its check alone; the dataset name it returns is not needed here.
  for (const std::string& name : o.mergeEqual) field("--merge-equal", name);
}

// ---- datasets ----

std::string ParseMaster(const std::string& written, std::vector<std::pair<std::string, std::string>>& join) {
  join.clear();
  const std::size_t colon = written.find(':');
  if (colon == std::string::npos) return written;
  std::size_t start = colon + 1;
  // "ORDERS:CUST_ID=ID,YEAR=Y" gives the master ORDERS and the pairs (CUST_ID, ID) and (YEAR, Y).
  // With <= the text after the last colon or comma is looked at even when empty, so "ORDERS:" and
  // "ORDERS:A=B," are errors, unlike the empty items ParseSteps skips.
  while (start <= written.size()) {
    std::size_t comma = written.find(',', start);
    if (comma == std::string::npos) comma = written.size();
    const std::string pair = Trim(written.substr(start, comma - start));
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos || Trim(pair.substr(0, eq)).empty() || Trim(pair.substr(eq + 1)).empty())
      throw Error(Error::Kind::Data, "--master", "expected DETAIL_FIELD=MASTER_FIELD, got \"" + pair + "\" in " + written);
    join.emplace_back(Trim(pair.substr(0, eq)), Trim(pair.substr(eq + 1)));
    start = comma + 1;
  }
  return Trim(written.substr(0, colon));
}

// One named dataset in up to two layers: the source itself and, for a detail, a view in front of
// it. Entries are held by pointer, so their addresses, which `master` keeps, stay valid while the
// list grows.
struct ReportDatasets::Entry {
  // label goes in front of an error message that does not name the source itself; it is empty
  // where nothing is to be added.
  std::string name, source, label;
  Entry* master = nullptr;
  // A join named DETAIL_FIELD=MASTER_FIELD; empty for a query's parameters or the shared names.
  std::vector<std::pair<std::string, std::string>> join;
  // Null for a dataset the caller opened: that one is used but not owned.
  std::unique_ptr<TDataSet> owned;
  // Declared after `owned` so that it is destroyed first: the view refers to the dataset behind
  // it.
  std::unique_ptr<TDataSet> view;  // the detail's view of `owned` or of a caller's dataset
  // What the report is given: the source at first, then the view once Open has put one in front.
  TDataSet* dataset = nullptr;
  bool ready = false;  // open, and following its master
};

// Works in three passes: lists every entry, links details to masters, then opens. Linking waits
// until all names are known, so a detail may be listed before its master and the two may come from
// different kinds of input.
ReportDatasets::ReportDatasets(const RenderInputs& inputs, const std::vector<OpenDataset>& open) {
  sources_.maxLine = inputs.options.maxLine;
  warn_ = inputs.onWarning;
  // A strict render fails on the warning a join gives, as on every other.
  if (inputs.options.strict)
    warn_ = [](const std::string& message) { throw Error(Error::Kind::Data, "strict: " + message); };
  // Names are compared without regard to case across all three kinds of input, so "Orders" among
  // the records clashes with "ORDERS" among the data sources.
  auto add = [this](const std::string& name) -> Entry& {
    if (name.empty()) throw Error(Error::Kind::Data, "a dataset has no name");
    if (FindEntry(name) != nullptr) throw Error(Error::Kind::Data, "dataset named twice: " + name);
    entries_.push_back(std::make_unique<Entry>());
    entries_.back()->name = name;
    return *entries_.back();
  };
  for (const auto& [name, source] : inputs.datasets) {
    Entry& e = add(name);
    e.source = source;
    e.label = "Data source '" + source + "'";
  }
  for (const auto& [name, records] : inputs.records) {
    Entry& e = add(name);
    auto json = std::make_unique<TJsonDataSet>();
    json->SetText(records, "records of " + name);
    e.owned = std::move(json);
    e.dataset = e.owned.get();  // its errors name it already
  }
  for (const auto& [name, dataset] : open) {
    Entry& e = add(name);
    if (dataset == nullptr) throw Error(Error::Kind::Data, "dataset " + name + " is null");
    e.dataset = dataset;
    e.label = "Dataset " + name;
  }
  for (const auto& [detail, written] : inputs.masters) {
    std::vector<std::pair<std::string, std::string>> join;
    const std::string master = ParseMaster(written, join);
    Entry* d = FindEntry(detail);
    Entry* m = FindEntry(master);
    if (d == nullptr || m == nullptr)
      throw Error(Error::Kind::Data, "--master", "no -d dataset of that name: " + detail + "=" + written);
    d->master = m;
    // A later entry for the same detail replaces both the master and the join of an earlier one.
    d->join = std::move(join);
  }
  // Opening a JSON source may list its nested arrays as more entries, opened in their turn.
  for (std::size_t i = 0; i < entries_.size(); ++i) Open(*entries_[i], 0);
}

// Defined here, where Entry is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
ReportDatasets::~ReportDatasets() = default;

ReportDatasets::Entry* ReportDatasets::FindEntry(const std::string& name) const {
  for (const auto& e : entries_)
    if (AnsiSameText(e->name, name)) return e.get();
  return nullptr;
}

// For a detail with a view this returns the view, not the whole source behind it.
TDataSet* ReportDatasets::Find(const std::string& name) const {
  const Entry* e = FindEntry(name);
  return e == nullptr ? nullptr : e->dataset;
}

// Arrays nested in JSON records count as details too, since ListNested gives them a master.
bool ReportDatasets::IsDetail(const std::string& name) const {
  const Entry* e = FindEntry(name);
  return e != nullptr && e->master != nullptr;
}

std::vector<std::string> ReportDatasets::Names() const {
  std::vector<std::string> names;
  for (const auto& e : entries_) names.push_back(e->name);
  return names;
}

void ReportDatasets::List(TKestrane& k) const {
  for (const auto& e : entries_) k.DataSetList().Add(e->dataset, e->name);
}

// Opens the master first, because the detail is tied to the master's dataset. Without a loop, n
// entries allow a depth of at most n - 1. With two entries that are each other's master, A at 0
// leads to B at 1, A at 2 and B at 3, and 3 > 2 raises the error at B.
void ReportDatasets::Open(Entry& e, std::size_t depth) {
  // A master already opened on behalf of a detail is passed over when the constructor's loop
  // reaches it.
  if (e.ready) return;
  if (depth > entries_.size())
    throw Error(Error::Kind::Data, "--master", "masters form a loop at " + e.name);
  if (e.master != nullptr) Open(*e.master, depth + 1);
  try {
    if (e.dataset == nullptr) {
      e.owned = CreateDataSource(e.source, sources_);
      e.dataset = e.owned.get();
    }
    // The nested arrays at the end are looked for in this one, as a view in front would hide the
    // TJsonDataSet.
    TDataSet* const base = e.dataset;  // before a view is put in front of it
    if (e.master != nullptr) {
      // A query follows its master through its parameters; any other dataset through a view
      // that keeps the records sharing the master's values.
      // A named join keeps the records of any source, a query's too, by the fields it names.
      if (auto* query = dynamic_cast<TQueryDataSet*>(e.dataset); query != nullptr && e.join.empty()) {
        // Set before the query is opened below, so that its parameters have a master to follow
        // from the start.
        query->SetMasterSource(e.master->dataset);
      } else if (e.view == nullptr) {
        auto view = std::make_unique<TDetailDataSet>(*e.dataset);
        view->SetJoin(e.join);
        view->SetMasterSource(e.master->dataset);
        e.dataset = view.get();
        e.view = std::move(view);
      }
    }
    // A caller's dataset may come already open and is then left as it is.
    if (!e.dataset->Active()) e.dataset->Open();
    e.ready = true;
    // A join on the names two datasets happen to share that finds nothing for any master record
    // is most likely not the join meant.
    if (auto* view = dynamic_cast<TDetailDataSet*>(e.view.get()); view != nullptr && e.join.empty() && warn_ &&
                                                                     !view->AnyMasterMatches()) {
      // Names the shared fields for the message, as in "ID, YEAR". In a strict render warn_
      // throws, so the warning ends the construction.
      std::string names;
      for (const std::string& name : view->JoinFields()) names += (names.empty() ? "" : ", ") + name;
      warn_("warning: " + e.name + " follows " + e.master->name + " on the fields they share (" + names +
            ") and no record of " + e.master->name + " has one of " + e.name + "; name the join with --master " +
            e.name + "=" + e.master->name + ":DETAIL_FIELD=MASTER_FIELD");
    }
    if (auto* json = dynamic_cast<TJsonDataSet*>(base); json != nullptr && !json->Nested().empty())
      ListNested(e, *json);
  } catch (const Error&) {
    // Passed on untouched: an Error already has its kind and option, which wrapping it below would
    // lose.
    throw;
  } catch (const Exception& error) {
    const std::string message = OneLine(error.Message());
    // The label is added only when the message does not name the source: for orders.csv, "no
    // header" becomes "Data source 'orders.csv': no header", while "orders.csv: no header" stays
    // as it is.
    if (e.label.empty() || (!e.source.empty() && message.find(e.source) != std::string::npos))
      throw Error(Error::Kind::Data, message);
    throw Error(Error::Kind::Data, e.label + ": " + message);
  }
}

// The arrays inside a JSON source's records: each a detail dataset named by its path under the
// source's name (C.ORDERS, C.ORDERS.LINES), following the record that holds it.
void ReportDatasets::ListNested(Entry& top, TJsonDataSet& json) {
  // Two maps by path, with "" for the top: byPath finds the entry to follow, whose dataset may be
  // a view, and rowsOf the rows behind it, which the nested view is also built on.
  std::map<std::string, Entry*> byPath{{"", &top}};
  std::map<std::string, TDataSet*> rowsOf{{"", &json}};
  for (TJsonDataSet::NestedRecords& n : json.Nested()) {
    const std::string name = top.name + "." + n.path;
    if (FindEntry(name) != nullptr)
      throw Error(Error::Kind::Data, "dataset named twice: " + name + " (an array of " + top.name + ")");
    // This may move the list's storage, which is why the constructor's loop goes by index. `top`
    // and the pointers in byPath stay good, as the entries themselves do not move.
    entries_.push_back(std::make_unique<Entry>());
    Entry& e = *entries_.back();
    e.name = name;
    // at() throws for an unknown path, so a parent array must come before the arrays inside it:
    // ORDERS before ORDERS.LINES.
    e.master = byPath.at(n.parent);
    e.owned = std::move(n.rows);
    // Built only after the rows have moved into the entry, since the view refers to them there.
    auto view = std::make_unique<TNestedDataSet>(*e.owned, std::move(n.first), *rowsOf.at(n.parent));
    view->SetMasterSource(e.master->dataset);
    view->Open();
    e.dataset = view.get();
    e.view = std::move(view);
    // Opened just above, so the constructor's loop passes over this entry when it gets there.
    e.ready = true;
    byPath[n.path] = &e;
    rowsOf[n.path] = e.owned.get();
  }
  // The rows now belong to the entries; what is left in the list has been moved from.
  json.Nested().clear();
}

// ---- the component ----

struct ReportSetup::State {
  // A reference, not a copy: Apply reads it again, so the inputs must outlive the ReportSetup.
  const RenderInputs& inputs;
  std::map<std::string, std::string> tagValues;  // by upper-case name
  // Tells an empty set of steps from none given; in the latter case the component keeps its own.
  bool hasSteps = false;
  TKestraneSteps steps;
  std::unique_ptr<PoolDatabase> database;
  // Where the render's warnings go: the caller's onWarning, or with strict the list that fails it.
  std::function<void(const std::string&)> warning;
  std::vector<std::string> strictFaults;
};

// State is filled by position, so a field added to it needs its value at the same place in this
// list.
ReportSetup::ReportSetup(const RenderInputs& in) : state_(new State{in, {}, false, {}, nullptr, {}, {}}) {
  State& s = *state_;
  const RenderOptions& o = in.options;
  if (o.strict) {
    // Collects the faults instead of throwing, so the render goes on and StrictFaults can give
    // them all. The pointer stays good because State lives on the heap.
    s.warning = [faults = &s.strictFaults](const std::string& message) { faults->push_back(message); };
  } else {
    s.warning = in.onWarning;
  }
  if (o.dbWrite && o.db.empty()) throw Error(Error::Kind::Data, "--db-write", "needs --db");
  // Comes after the choice of s.warning above, which the database is given here.
  if (!o.db.empty()) s.database = std::make_unique<PoolDatabase>(o.db, o.dbWrite, s.warning);
  // emplace keeps the first value: of "City" and "CITY", the one that comes later is dropped.
  for (const auto& [name, value] : in.tags) s.tagValues.emplace(AnsiUpperCase(name), value);
  if (!o.steps.empty()) {
    s.steps = ParseSteps(o.steps);
    s.hasSteps = true;
  }
  if (o.prefix.empty() || o.postfix.empty())
    throw Error(Error::Kind::Template, "--marks", "the prefix and the postfix must not be empty");
  CheckValueDeclarations(o);
}

// Defined here for the same reason as the ReportDatasets destructor: State is complete only in
// this file.
ReportSetup::~ReportSetup() = default;

void ReportSetup::Apply(TKestrane& k) const {
  const State& s = *state_;
  const RenderInputs& in = s.inputs;
  const RenderOptions& o = in.options;
  // An unnamed entry is a line of the component's list as it stands.
  for (const auto& [name, value] : in.params) k.CustTagValues().Add(name.empty() ? value : name + "=" + value);
  // The handlers below hold plain pointers into State, not copies.
  const auto* tagValues = &s.tagValues;
  const auto* warn = &s.warning;
  const std::string prefix = o.prefix;
  // The caller's tag values are looked up before the built-in names, so a caller's own NOWDATE
  // replaces today's date. The name is upper-cased because the map's keys are.
  k.SetOnTag([tagValues, warn, prefix](TObject* sender, std::string& TagValue) {
    // Where the tag stands, for a warning: the selection covers its name.
    auto at = [sender] {
      const std::string place =
          PlaceMessage(word::PlaceOf(static_cast<TKestrane*>(sender)->Run().W.Selection().Range()));
      return place.empty() ? std::string() : " (at " + place + ")";
    };
    const std::string name = AnsiUpperCase(TagValue);
    // "\r" ends a paragraph and "\a" a table cell in Word's text, so either one inside a tag means
    // the end mark was not found in time. TagValue is left unchanged here, which keeps the text.
    if (const std::size_t end = TagValue.find_first_of("\r\a"); end != std::string::npos) {
      // Not a tag: a start mark never closed in its paragraph or cell, which stays as it is.
      if (*warn)
        (*warn)("warning: \"" + prefix + "\" is not closed in its paragraph or cell, left as it stands: \"" +
                prefix + TagValue.substr(0, end) + "\"");
    } else if (auto it = tagValues->find(name); it != tagValues->end()) {
      TagValue = it->second;
    } else if (name == "NOWDATE") {
      // In the formats of the report's engine.
      TagValue = DateToStr(Date(), static_cast<TKestrane*>(sender)->Run().Config.Formats);
    } else if (name == "NOWTIME") {
      TagValue = TimeToStr(Now(), static_cast<TKestrane*>(sender)->Run().Config.Formats);
    } else {
      // The warning has to be built before the clear below, as it quotes the tag.
      if (*warn) (*warn)("unresolved tag: " + TagValue + at());
      // An unresolved tag gives empty text whether or not anyone receives the warning.
      TagValue.clear();
    }
  });
  if (s.database) {
    PoolDatabase* database = s.database.get();
    // Set only with a database; the handler uses it through a plain pointer, while State owns it.
    k.SetOnNeedSQL([database](TObject* sender, std::string SQLstring, TDataSet*& ResultDataset) {
      const ReportRun& run = static_cast<TKestrane*>(sender)->Run();
      database->Answer(SQLstring, ResultDataset, run.PoolPlace, run.PoolEntryName);
    });
  }
  if (s.hasSteps) k.SetSteps(s.steps);
  k.Marks().SetPrefix(o.prefix);
  k.Marks().SetPostfix(o.postfix);
  k.SetNeedHeaderFooterProc(o.headerFooter);
  k.SetTextTables(o.textTables);
  k.SetAutoTables(o.autoTables);
  k.SetMaxPicturePixels(o.maxPicturePixels);
  k.SetConditions(o.conditions == RenderOptions::Conditions::Classic ? TKestraneConditions::Classic
                                                                    : TKestraneConditions::Values);
  // A picture after a field's name: the plain entry point reads it everywhere.
  k.SetTagFormats(true);
  // Tested at each call, as a caller may give no onWarning and calling an empty std::function
  // throws.
  k.SetOnWarning([warn](const std::string& message) {
    if (*warn) (*warn)(message);
  });
  k.SetAggregation(o.aggregation);
  // Parameters come from outside: data, like every other value, unless the caller composes them.
  k.SetExpandParams(o.expandParams);
  k.SetTableCaptionsBold(o.captionBold);
  k.SetRunMacro(o.runMacro);
  for (const std::string& name : o.html) k.HtmlValues().Add(name);
  for (const std::string& name : o.markdown) k.MarkdownValues().Add(name);
  for (const auto& [name, url] : o.links) k.LinkFields().Add(name + "=" + url);
  for (const std::string& name : o.mergeEqual) k.MergeEqualFields().Add(name);
  k.SetMergeData(o.mergeData);
  k.SetMerge(o.merge);
  k.SetKeepControls(o.keepControls);
  k.SetXmlData(o.xmlData);
}

const std::vector<std::string>& ReportSetup::StrictFaults() const { return state_->strictFaults; }

// Does nothing without a database, so callers need not ask whether there is one.
void ReportSetup::EndReport() const {
  if (state_->database) state_->database->EndReport();
}

}  // namespace kestrane
