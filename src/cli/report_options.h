// How a report is made from a template, as `render` and `batch` take it on the command line:
// parameters (-p, --params), tag answers (--tag), datasets (-d, --master), the data pool's
// database (--db, --db-write), steps, marks, the component's switches and the output format. Both commands add these options with
// AddReportOptions and set up their component with ReportSetup, so they read them alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestrane/data/datasource.h"

namespace CLI {
class App;
}

namespace kestrane {
class TDataSet;
class TKestrane;
}  // namespace kestrane

namespace kestrane::cli {

struct ReportOptions {
  DataSourceOptions sources;
  std::string format, paramsFile, steps, db;
  std::vector<std::string> params, tags, marks, datasets, masters;
  bool headerFooter = false, textTables = false, noAutoTables = false, noAggregation = false,
       noCaptionBold = false, runMacro = false, dbWrite = false;
};

// Adds the options (all but the template and the output) to a command.
void AddReportOptions(CLI::App& command, ReportOptions& options);
// Adds the options of the data sources a command opens (--max-line); AddReportOptions adds them too.
void AddDataSourceOptions(CLI::App& command, DataSourceOptions& options);

// Word's save-format number for the output: --format, else the output's extension. Raises a
// usage error when neither names a format.
int ReportSaveFormat(const ReportOptions& options, const std::string& output);

// The files the options read (the parameters file, the files of -d sources and of --db), which a
// report must never be written over.
std::vector<std::string> ReportInputFiles(const ReportOptions& options);

// "NAME" of "NAME=VALUE"; raises a usage error naming the option otherwise.
std::string NameOf(const std::string& assignment, const char* option);

// Messages of the engine can span lines; the commands report one.
std::string OneLine(std::string message);

// The datasets of -d (and a command's own, listed first), opened in command-line order with a
// detail after its master, and owned here.
class ReportDatasets {
 public:
  // `own` holds NAME=SOURCE entries of the command itself, listed before those of -d.
  ReportDatasets(const ReportOptions& options, const std::vector<std::string>& own = {});
  ~ReportDatasets();
  ReportDatasets(const ReportDatasets&) = delete;
  ReportDatasets& operator=(const ReportDatasets&) = delete;

  // The open dataset of that name (any letter case); nullptr for none.
  TDataSet* Find(const std::string& name) const;
  // Whether --master made the named dataset a detail.
  bool IsDetail(const std::string& name) const;
  // Adds every dataset to the component's dataset list, in order.
  void List(TKestrane& k) const;

 private:
  struct Entry;
  DataSourceOptions sources_;
  std::vector<std::unique_ptr<Entry>> entries_;
  Entry* FindEntry(const std::string& name) const;
  void Open(Entry& e, std::size_t depth);
};

// The component's configuration from the options: the template, parameters, the OnTag handler
// (--tag answers, NOWDATE, NOWTIME; any other tag is named on stderr and removed), the OnNeedSQL
// handler of --db, steps, marks and switches. Lives as long as the components it set up (their
// handlers refer to it).
class ReportSetup {
 public:
  ReportSetup(const ReportOptions& options, const std::string& templateFile);
  ~ReportSetup();
  ReportSetup(const ReportSetup&) = delete;
  ReportSetup& operator=(const ReportSetup&) = delete;

  void Apply(TKestrane& k) const;
  // Frees what the last report's data pool queries returned, once it is saved.
  void EndReport() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrane::cli
