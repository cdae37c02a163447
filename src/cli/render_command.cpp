// `kestrane render TEMPLATE -o OUT [options]`: fills a template with the report component and
// saves the report. Parameters (-p, --params) become custom tag values; the command's own OnTag
// handler answers --tag values, NOWDATE and NOWTIME, and removes every other tag it is asked
// about, naming it on stderr. Datasets (-d NAME=SOURCE) are opened from data-source strings and
// listed in command-line order; --master DETAIL=MASTER makes a detail query take its :FIELD
// parameters from its master's current record. With --db SOURCE (an SQLite file or a PostgreSQL
// connection) the queries of the template's data pool run on that database, read-only; entries
// whose SQL is a statement (anything but a query) change it only with --db-write. A failing entry
// is named on stderr with the database's message and skipped. An existing OUT is overwritten with
// --force, or when the user says so on a terminal; without one the command refuses.
// OUT is never the template or the parameters file, and "-" writes the report to standard output.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/save_format.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/data/cached.h"
#include "kestrane/data/datasource.h"
#include "kestrane/data/postgres.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"

namespace kestrane::cli {
namespace {

struct RenderArgs {
  std::string templateFile, out, format, paramsFile, steps;
  std::vector<std::string> params, tags, marks, datasets, masters;
  std::string db;
  bool dbWrite = false;
  bool headerFooter = false, textTables = false, noAutoTables = false, noAggregation = false,
       noCaptionBold = false, runMacro = false, force = false;
};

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

std::string NameOf(const std::string& assignment, const char* option) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0)
    throw CLI::ValidationError(option, "expected NAME=VALUE, got: " + assignment);
  return assignment.substr(0, eq);
}

std::string Now(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[128];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

// Messages of the engine can span lines; the command reports one.
std::string OneLine(std::string message) {
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::replace(message.begin(), message.end(), '\r', ' ');
  return message;
}

// The datasets of -d, opened in command-line order (a detail after its master), owned here.
class RenderDatasets {
 public:
  explicit RenderDatasets(const RenderArgs& args) {
    for (const std::string& d : args.datasets) {
      const std::string name = NameOf(d, "-d");
      if (Find(name) != nullptr) throw CLI::ValidationError("-d", "dataset named twice: " + name);
      entries_.push_back({name, d.substr(name.size() + 1), nullptr, nullptr, false});
    }
    for (const std::string& m : args.masters) {
      const std::string detail = NameOf(m, "--master");
      Entry* d = Find(detail);
      Entry* master = Find(m.substr(detail.size() + 1));
      if (d == nullptr || master == nullptr)
        throw CLI::ValidationError("--master", "no -d dataset of that name: " + m);
      d->master = master;
    }
    for (Entry& e : entries_) Open(e, 0);
  }

  void List(TKestrane& k) const {
    for (const Entry& e : entries_) k.DataSetList().Add(e.dataset.get(), e.name);
  }

 private:
  struct Entry {
    std::string name, source;
    Entry* master;
    std::unique_ptr<TDataSet> dataset;
    bool opening;
  };

  Entry* Find(const std::string& name) {
    for (Entry& e : entries_)
      if (AnsiSameText(e.name, name)) return &e;
    return nullptr;
  }

  void Open(Entry& e, std::size_t depth) {
    if (e.dataset && e.dataset->Active()) return;
    if (depth > entries_.size())
      throw CLI::ValidationError("--master", "masters form a loop at " + e.name);
    if (e.master != nullptr) Open(*e.master, depth + 1);
    try {
      if (!e.dataset) e.dataset = CreateDataSource(e.source);
      if (e.master != nullptr) {
        auto* query = dynamic_cast<TQueryDataSet*>(e.dataset.get());
        if (query == nullptr)
          throw Exception("only a query (sqlite, postgresql) can be a detail");
        query->SetMasterSource(e.master->dataset.get());
      }
      e.dataset->Open();
    } catch (const Exception& error) {
      const std::string message = OneLine(error.Message());
      if (message.find(e.source) != std::string::npos) throw Exception(message);
      throw Exception("Data source '" + e.source + "': " + message);
    }
  }

  std::vector<Entry> entries_;
};

// The database of --db, answering the data pool's SQL text. Queries run read-only (SQLite opened
// read-only, PostgreSQL in read-only transactions), so a query entry can never change the
// database; SQL that is not a query is a statement and runs, writable, only when allowed.
class PoolDatabase {
 public:
  PoolDatabase(const std::string& source, bool allowWrites) : allowWrites_(allowWrites) {
    const std::size_t colon = source.find(':');
    const std::string kind = Lower(source.substr(0, colon == std::string::npos ? 0 : colon));
    location_ = colon == std::string::npos ? std::string() : source.substr(colon + 1);
    if ((kind != "sqlite" && kind != "postgresql") || location_.empty())
      throw CLI::ValidationError("--db", "expected sqlite:FILE or postgresql:CONNECTION, got: " + source);
    postgres_ = kind == "postgresql";
    if (!postgres_ && !std::filesystem::is_regular_file(location_))
      throw CLI::ValidationError("--db", "no database file " + location_);
  }

  // OnNeedSQL: the dataset of a query, nil for a statement or a failure (named on stderr).
  void Answer(const std::string& sql, TDataSet*& result) {
    result = nullptr;
    try {
      if (IsQuery(sql)) {
        auto query = NewQuery(sql, false);
        query->Open();
        result = query.get();
        results_.push_back(std::move(query));
      } else if (!allowWrites_) {
        std::cerr << "statement not run (it may change the database; allow that with --db-write): "
                  << OneLine(sql) << "\n";
      } else if (postgres_) {
        static_cast<TPgQuery&>(*NewQuery(sql, true)).ExecSQL();
      } else {
        static_cast<TSQLiteQuery&>(*NewQuery(sql, true)).ExecSQL();
      }
    } catch (const Exception& error) {
      std::cerr << "data pool entry failed: " << OneLine(sql) << ": " << OneLine(error.Message())
                << "\n";
      result = nullptr;
    }
  }

 private:
  // A query by its first word; whatever else is a statement.
  static bool IsQuery(const std::string& sql) {
    std::size_t start = 0;
    // Leading blanks and parentheses, as in "(SELECT ...) UNION ...".
    while (start < sql.size() && (std::isspace(static_cast<unsigned char>(sql[start])) || sql[start] == '('))
      ++start;
    std::size_t end = start;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
    const std::string word = Lower(sql.substr(start, end - start));
    return word == "select" || word == "with" || word == "values" || word == "table";
  }

  // The connection with every transaction read-only, in keyword or URI form.
  static std::string ReadOnlyConnection(const std::string& connection) {
    if (connection.rfind("postgres://", 0) == 0 || connection.rfind("postgresql://", 0) == 0)
      return connection + (connection.find('?') == std::string::npos ? "?" : "&") +
             "options=-c%20default_transaction_read_only%3Don";
    return connection + " options='-c default_transaction_read_only=on'";
  }

  std::unique_ptr<TQueryDataSet> NewQuery(const std::string& sql, bool writable) const {
    if (postgres_) {
      auto query = std::make_unique<TPgQuery>();
      // Every transaction of a query's connection is read-only, whatever its SQL says.
      query->SetConnectionString(writable ? location_ : ReadOnlyConnection(location_));
      query->SetSQL(sql);
      return query;
    }
    auto query = std::make_unique<TSQLiteQuery>();
    query->SetDatabaseName(location_);
    query->SetReadOnly(!writable);
    query->SetSQL(sql);
    return query;
  }

  bool allowWrites_;
  bool postgres_ = false;
  std::string location_;
  std::vector<std::unique_ptr<TQueryDataSet>> results_;  // the report's, until it is saved
};

void Render(const RenderArgs& args) {
  std::string format = args.format;
  if (format.empty()) {
    format = std::filesystem::path(args.out).extension().string();
    if (format.empty()) throw CLI::ValidationError("-o", "no --format and no extension to take it from");
  }
  const int saveFormat = SaveFormatFor(format);

  // Opened before the component: a source that fails ends the command before any report.
  const RenderDatasets datasets(args);
  if (args.dbWrite && args.db.empty()) throw CLI::ValidationError("--db-write", "needs --db");
  std::unique_ptr<PoolDatabase> database;
  if (!args.db.empty()) database = std::make_unique<PoolDatabase>(args.db, args.dbWrite);
  TKestrane k;
  k.SetFilename(args.templateFile);
  datasets.List(k);
  if (database)
    k.SetOnNeedSQL([&database](TObject*, std::string SQLstring, TDataSet*& ResultDataset) {
      database->Answer(SQLstring, ResultDataset);
    });
  for (const std::string& p : args.params) {
    NameOf(p, "-p");
    k.CustTagValues().Add(p);
  }
  if (!args.paramsFile.empty()) {
    std::ifstream in(args.paramsFile);
    if (!in) throw Exception("Cannot read the parameters file " + args.paramsFile);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (Trim(line).empty() || line[0] == '#') continue;
      k.CustTagValues().Add(line);
    }
  }
  std::map<std::string, std::string> tagValues;  // by upper-case name
  for (const std::string& t : args.tags) {
    const std::string name = NameOf(t, "--tag");
    tagValues.emplace(AnsiUpperCase(name), t.substr(name.size() + 1));
  }
  const std::string prefix = args.marks.empty() ? "<#" : args.marks[0];
  k.SetOnTag([&tagValues, prefix](TObject*, std::string& TagValue) {
    const std::string name = AnsiUpperCase(TagValue);
    if (const std::size_t end = TagValue.find_first_of("\r\a"); end != std::string::npos) {
      // Not a tag: a start mark never closed in its paragraph or cell, which stays as it is.
      std::cerr << "warning: \"" << prefix << "\" is not closed in its paragraph or cell, left as it stands: \""
                << prefix << TagValue.substr(0, end) << "\"\n";
    } else if (auto it = tagValues.find(name); it != tagValues.end()) {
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
  if (!args.steps.empty()) k.SetSteps(ParseSteps(args.steps));
  if (!args.marks.empty()) {
    if (args.marks[0].empty() || args.marks[1].empty())
      throw CLI::ValidationError("--marks", "the prefix and the postfix must not be empty");
    k.Marks().SetPrefix(args.marks[0]);
    k.Marks().SetPostfix(args.marks[1]);
  }
  k.SetNeedHeaderFooterProc(args.headerFooter);
  k.SetTextTables(args.textTables);
  k.SetAutoTables(!args.noAutoTables);
  k.SetAggregation(!args.noAggregation);
  k.SetTableCaptionsBold(!args.noCaptionBold);
  k.SetRunMacro(args.runMacro);

  // Settled once, before any work: the component's own question then has its answer.
  CheckOutput(args.out, {args.templateFile, args.paramsFile}, args.force);
  SetConfirmDialog([](const std::string&) { return true; });

  try {
    k.Parse();
  } catch (const Exception& e) {
    // The component names the template when it is missing; other errors get its name here.
    if (e.Message().rfind("Template ", 0) == 0) throw;
    throw Exception(args.templateFile + ": " + OneLine(e.Message()));
  }
  if ((saveFormat == 0 || saveFormat == 12 || saveFormat == 16) && !IsStandardOutput(args.out)) {
    k.SaveDoc(args.out);
    return;
  }
  TMemoryStream bytes;
  k.SaveDocToStream(bytes, saveFormat);
  WriteOutput(args.out, bytes.Bytes());
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("render", "fill a template and save the report");
  auto args = std::make_shared<RenderArgs>();
  cmd->add_option("template", args->templateFile, "the template (.docx, .dotx, .odt, .rtf, .txt…)")
      ->required();
  cmd->add_option("-o,--output", args->out, "the report to write (- for standard output)")->required();
  // One value per occurrence, so that "-p A=1 template.docx" leaves the template alone.
  cmd->add_option("-p", args->params, "a custom tag value NAME=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--params", args->paramsFile,
                  "a file of NAME=VALUE lines (blank lines and lines starting with # skipped)");
  cmd->add_option("--tag", args->tags, "an answer for a tag left at the end, NAME=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("-d", args->datasets,
                  "a dataset NAME=SOURCE, SOURCE as `kestrane data` takes it (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--master", args->masters,
                  "DETAIL=MASTER: the detail query's :FIELD parameters take the master's current "
                  "record (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--db", args->db,
                  "run the data pool's queries on this database: sqlite:FILE or "
                  "postgresql:CONNECTION (read-only)");
  cmd->add_flag("--db-write", args->dbWrite,
                "let the data pool's statements (<EXEC…>) change the --db database");
  cmd->add_option("--steps", args->steps, "the steps to run, a comma list (default: all)");
  cmd->add_option("--marks", args->marks, "tag prefix and postfix (default: <# and >)")
      ->expected(2)
      ->allow_extra_args(false);
  cmd->add_flag("--header-footer", args->headerFooter, "also fill headers and footers");
  cmd->add_flag("--text-tables", args->textTables, "fill text tables");
  cmd->add_flag("--no-auto-tables", args->noAutoTables, "no automatic tables");
  cmd->add_flag("--no-aggregation", args->noAggregation, "no SUM and COUNT tags");
  cmd->add_flag("--no-caption-bold", args->noCaptionBold, "automatic table captions not bold");
  cmd->add_flag("--run-macro", args->runMacro, "allow macros named in the data pool");
  cmd->add_option("--format", args->format,
                  "docx, txt, unicode, html, pdf, odt, rtf or Word's save-format number");
  cmd->add_flag("--force", args->force, "overwrite an existing report");
  cmd->callback([args]() {
    std::setlocale(LC_TIME, "");  // NOWDATE and NOWTIME in the user's locale
    Render(*args);
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
