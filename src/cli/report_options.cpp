// The report options shared by `render` and `batch`: their command-line form, the datasets they
// open and the component set up from them (see report_options.h).
#include "cli/report_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "cli/pool_database.h"
#include "cli/save_format.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/data/cached.h"
#include "kestrane/data/datasource.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane::cli {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Step names as the component names them, with or without their "rsNN_" prefix, in any case.
TKestraneSteps ParseSteps(const std::string& list) {
  static const std::pair<const char*, TKestraneStepItem> kSteps[] = {
      {"rs10_custtagvalues", rs10_CustTagValues}, {"rs20_datasetlist", rs20_DatasetList},
      {"rs30_filltables", rs30_FillTables},       {"rs40_datapool", rs40_DataPool},
      {"rs50_conditions", rs50_Conditions},       {"rs60_numerators", rs60_Numerators},
      {"rs70_ontag", rs70_OnTag}};
  TKestraneSteps steps;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string name = Lower(Trim(list.substr(start, comma - start)));
    start = comma + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const auto& [full, item] : kSteps) {
      if (name == full || name == std::string(full).substr(5)) {
        steps.Include(item);
        known = true;
      }
    }
    if (!known) throw CLI::ValidationError("--steps", "unknown step: " + name);
  }
  return steps;
}

std::string Now(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[128];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace

std::string NameOf(const std::string& assignment, const char* option) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0)
    throw CLI::ValidationError(option, "expected NAME=VALUE, got: " + assignment);
  return assignment.substr(0, eq);
}

std::string OneLine(std::string message) {
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::replace(message.begin(), message.end(), '\r', ' ');
  return message;
}

void AddReportOptions(CLI::App& cmd, ReportOptions& o) {
  // One value per occurrence, so that "-p A=1 template.docx" leaves the template alone.
  cmd.add_option("-p", o.params, "a custom tag value NAME=VALUE (repeatable)")->allow_extra_args(false);
  cmd.add_option("--params", o.paramsFile,
                 "a file of NAME=VALUE lines (blank lines and lines starting with # skipped)");
  cmd.add_option("--tag", o.tags, "an answer for a tag left at the end, NAME=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("-d", o.datasets, "a dataset NAME=SOURCE, SOURCE as `kestrane data` takes it (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--master", o.masters,
                 "DETAIL=MASTER: the detail query's :FIELD parameters take the master's current "
                 "record (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--db", o.db,
                 "run the data pool's queries on this database: sqlite:FILE or "
                 "postgresql:CONNECTION (read-only)");
  cmd.add_flag("--db-write", o.dbWrite, "let the data pool's statements (<EXEC…>) change the --db database");
  cmd.add_option("--steps", o.steps, "the steps to run, a comma list (default: all)");
  cmd.add_option("--marks", o.marks, "tag prefix and postfix (default: <# and >)")
      ->expected(2)
      ->allow_extra_args(false);
  cmd.add_flag("--header-footer", o.headerFooter, "also fill headers and footers");
  cmd.add_flag("--text-tables", o.textTables, "fill text tables");
  cmd.add_flag("--no-auto-tables", o.noAutoTables, "no automatic tables");
  cmd.add_flag("--no-aggregation", o.noAggregation, "no SUM and COUNT tags");
  cmd.add_flag("--no-caption-bold", o.noCaptionBold, "automatic table captions not bold");
  cmd.add_flag("--run-macro", o.runMacro, "allow macros named in the data pool");
  cmd.add_option("--format", o.format, "docx, txt, unicode, html, pdf, odt, rtf or Word's save-format number");
  AddDataSourceOptions(cmd, o.sources);
}

void AddDataSourceOptions(CLI::App& cmd, DataSourceOptions& o) {
  cmd.add_option("--max-line", o.maxLine,
                 "the longest line a CSV source may have, in bytes or with a unit (64MiB, the default)")
      ->transform(CLI::AsSizeValue(false));
}

int ReportSaveFormat(const ReportOptions& options, const std::string& output) {
  std::string format = options.format;
  if (format.empty()) {
    format = std::filesystem::path(output).extension().string();
    if (format.empty()) throw CLI::ValidationError("-o", "no --format and no extension to take it from");
  }
  return SaveFormatFor(format);
}

std::vector<std::string> ReportInputFiles(const ReportOptions& options) {
  std::vector<std::string> files{options.paramsFile, DataSourceFile(options.db)};
  for (const std::string& d : options.datasets) {
    const std::size_t eq = d.find('=');
    if (eq != std::string::npos) files.push_back(DataSourceFile(d.substr(eq + 1)));
  }
  return files;
}

// ---- datasets ----

struct ReportDatasets::Entry {
  std::string name, source;
  Entry* master = nullptr;
  std::unique_ptr<TDataSet> dataset;
};

ReportDatasets::ReportDatasets(const ReportOptions& options, const std::vector<std::string>& own)
    : sources_(options.sources) {
  std::vector<std::string> all = own;
  all.insert(all.end(), options.datasets.begin(), options.datasets.end());
  for (const std::string& d : all) {
    const std::string name = NameOf(d, "-d");
    if (FindEntry(name) != nullptr) throw CLI::ValidationError("-d", "dataset named twice: " + name);
    auto e = std::make_unique<Entry>();
    e->name = name;
    e->source = d.substr(name.size() + 1);
    entries_.push_back(std::move(e));
  }
  for (const std::string& m : options.masters) {
    const std::string detail = NameOf(m, "--master");
    Entry* d = FindEntry(detail);
    Entry* master = FindEntry(m.substr(detail.size() + 1));
    if (d == nullptr || master == nullptr)
      throw CLI::ValidationError("--master", "no -d dataset of that name: " + m);
    d->master = master;
  }
  for (auto& e : entries_) Open(*e, 0);
}

ReportDatasets::~ReportDatasets() = default;

ReportDatasets::Entry* ReportDatasets::FindEntry(const std::string& name) const {
  for (const auto& e : entries_)
    if (AnsiSameText(e->name, name)) return e.get();
  return nullptr;
}

TDataSet* ReportDatasets::Find(const std::string& name) const {
  const Entry* e = FindEntry(name);
  return e == nullptr ? nullptr : e->dataset.get();
}

bool ReportDatasets::IsDetail(const std::string& name) const {
  const Entry* e = FindEntry(name);
  return e != nullptr && e->master != nullptr;
}

void ReportDatasets::List(TKestrane& k) const {
  for (const auto& e : entries_) k.DataSetList().Add(e->dataset.get(), e->name);
}

void ReportDatasets::Open(Entry& e, std::size_t depth) {
  if (e.dataset && e.dataset->Active()) return;
  if (depth > entries_.size()) throw CLI::ValidationError("--master", "masters form a loop at " + e.name);
  if (e.master != nullptr) Open(*e.master, depth + 1);
  try {
    if (!e.dataset) e.dataset = CreateDataSource(e.source, sources_);
    if (e.master != nullptr) {
      auto* query = dynamic_cast<TQueryDataSet*>(e.dataset.get());
      if (query == nullptr) throw Exception("only a query (sqlite, postgresql) can be a detail");
      query->SetMasterSource(e.master->dataset.get());
    }
    e.dataset->Open();
  } catch (const Exception& error) {
    const std::string message = OneLine(error.Message());
    if (message.find(e.source) != std::string::npos) throw Exception(message);
    throw Exception("Data source '" + e.source + "': " + message);
  }
}

// ---- the component ----

struct ReportSetup::State {
  const ReportOptions& options;
  std::string templateFile;
  std::vector<std::string> paramLines;
  std::map<std::string, std::string> tagValues;  // by upper-case name
  bool hasSteps = false;
  TKestraneSteps steps;
  std::unique_ptr<PoolDatabase> database;
};

ReportSetup::ReportSetup(const ReportOptions& o, const std::string& templateFile)
    : state_(new State{o, templateFile, {}, {}, false, {}, nullptr}) {
  State& s = *state_;
  if (o.dbWrite && o.db.empty()) throw CLI::ValidationError("--db-write", "needs --db");
  if (!o.db.empty()) s.database = std::make_unique<PoolDatabase>(o.db, o.dbWrite);
  for (const std::string& p : o.params) {
    NameOf(p, "-p");
    s.paramLines.push_back(p);
  }
  if (!o.paramsFile.empty()) {
    std::ifstream in(o.paramsFile);
    if (!in) throw Exception("Cannot read the parameters file " + o.paramsFile);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (Trim(line).empty() || line[0] == '#') continue;
      s.paramLines.push_back(line);
    }
  }
  for (const std::string& t : o.tags) {
    const std::string name = NameOf(t, "--tag");
    s.tagValues.emplace(AnsiUpperCase(name), t.substr(name.size() + 1));
  }
  if (!o.steps.empty()) {
    s.steps = ParseSteps(o.steps);
    s.hasSteps = true;
  }
  if (!o.marks.empty() && (o.marks[0].empty() || o.marks[1].empty()))
    throw CLI::ValidationError("--marks", "the prefix and the postfix must not be empty");
}

ReportSetup::~ReportSetup() = default;

void ReportSetup::Apply(TKestrane& k) const {
  const State& s = *state_;
  const ReportOptions& o = s.options;
  k.SetFilename(s.templateFile);
  for (const std::string& line : s.paramLines) k.CustTagValues().Add(line);
  const auto* tagValues = &s.tagValues;
  const std::string prefix = o.marks.empty() ? "<#" : o.marks[0];
  k.SetOnTag([tagValues, prefix](TObject*, std::string& TagValue) {
    const std::string name = AnsiUpperCase(TagValue);
    if (const std::size_t end = TagValue.find_first_of("\r\a"); end != std::string::npos) {
      // Not a tag: a start mark never closed in its paragraph or cell, which stays as it is.
      std::cerr << "warning: \"" << prefix << "\" is not closed in its paragraph or cell, left as it stands: \""
                << prefix << TagValue.substr(0, end) << "\"\n";
    } else if (auto it = tagValues->find(name); it != tagValues->end()) {
      TagValue = it->second;
    } else if (name == "NOWDATE") {
      TagValue = Now("%x");
    } else if (name == "NOWTIME") {
      TagValue = Now("%X");
    } else {
      std::cerr << "unresolved tag: " << TagValue << "\n";
      TagValue.clear();
    }
  });
  if (s.database) {
    PoolDatabase* database = s.database.get();
    k.SetOnNeedSQL([database](TObject*, std::string SQLstring, TDataSet*& ResultDataset) {
      database->Answer(SQLstring, ResultDataset);
    });
  }
  if (s.hasSteps) k.SetSteps(s.steps);
  if (!o.marks.empty()) {
    k.Marks().SetPrefix(o.marks[0]);
    k.Marks().SetPostfix(o.marks[1]);
  }
  k.SetNeedHeaderFooterProc(o.headerFooter);
  k.SetTextTables(o.textTables);
  k.SetAutoTables(!o.noAutoTables);
  k.SetAggregation(!o.noAggregation);
  k.SetTableCaptionsBold(!o.noCaptionBold);
  k.SetRunMacro(o.runMacro);
}

void ReportSetup::EndReport() const {
  if (state_->database) state_->database->EndReport();
}

}  // namespace kestrane::cli
