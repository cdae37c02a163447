// How a report is made from a template, as `render` and `batch` take it on the command line:
// parameters (-p, --params), tag answers (--tag), datasets (-d, --master), the data pool's
// database (--db, --db-write), steps, marks, the component's switches, the locale of dates and
// numbers (--locale) and the output format. Both commands add these options with
// AddReportOptions and set up their component with ReportSetup, so they read them alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

#include "core/report_setup.h"
#include "kestrane/data/datasource.h"
#include "kestrane/kestrane.h"

namespace kestrane {
class TDataSet;
class TKestrane;
class ReportDatasets;
class ReportSetup;
}  // namespace kestrane

namespace kestrane::cli {

struct ReportOptions {
  DataSourceOptions sources;
  long long maxPicturePixels = 50'000'000;
  std::string conditions = "values";
  std::string format, paramsFile, steps, db, locale;
  std::vector<std::string> params, tags, marks, datasets, masters;
  std::vector<std::string> html, markdown, links, mergeEqual;
  std::string mergeData, merge;
  bool keepControls = false;
  std::string xmlData;  // a file
  bool noHeaderFooter = false, noTextTables = false, noAutoTables = false, noAggregation = false,
       noCaptionBold = false, runMacro = false, dbWrite = false, expandParams = false, strict = false;
};

// Adds the options (all but the template and the output) to a command.
void AddReportOptions(CLI::App& command, ReportOptions& options);

// How the PDFs a command makes are written: PDF/A ("1b", "2b", "3b"; "" for none) and tagged.
struct PdfArgs {
  std::string pdfA;
  bool tagged = true;
  // LibreOffice's export filter options that say so.
  std::string FilterOptions() const;
  int PdfA() const { return pdfA.empty() ? 0 : pdfA[0] - '0'; }
};
void AddPdfOptions(CLI::App& command, PdfArgs& pdf);
// Adds the options of the data sources a command opens (--max-line); AddReportOptions adds them too.
void AddDataSourceOptions(CLI::App& command, DataSourceOptions& options);

// Word's save-format number for the output: --format, else the output's extension. Raises a
// usage error when neither names a format.
int ReportSaveFormat(const ReportOptions& options, const std::string& output);

// The files the options read (the parameters file, -p value files, the files of -d sources and of --db), which a
// report must never be written over.
std::vector<std::string> ReportInputFiles(const ReportOptions& options);

// "NAME" of "NAME=VALUE"; raises a usage error naming the option otherwise.
std::string NameOf(const std::string& assignment, const char* option);

// Messages of the engine can span lines; the commands report one (the library's OneLine).
using kestrane::OneLine;

// The engine of --locale: dates, times and numbers in that locale's formats, for these reports
// only (the process's locale is never changed). nullptr without --locale: the process's engine
// serves. Raises a usage error for a locale the system does not have.
std::unique_ptr<Engine> LocaleEngine(const ReportOptions& options);

// The render inputs the options give: parameters (the file's lines after -p's), datasets (a
// command's own NAME=SOURCE entries first, then -d's), masters, tag answers, the data pool's
// database, steps, marks and switches; warnings go to stderr. Every usage fault raises a usage
// error naming the option, before anything is opened. Without datasets, -d and --master are left
// out (and unchecked).
RenderInputs ReportInputs(const ReportOptions& options, const std::vector<std::string>& own = {},
                          bool withDatasets = true);

// The datasets of the options, opened in order with a detail after its master, and owned here.
class ReportDatasets {
 public:
  ReportDatasets(const ReportOptions& options, const std::vector<std::string>& own = {});
  ~ReportDatasets();

  TDataSet* Find(const std::string& name) const;  // nullptr for none
  bool IsDetail(const std::string& name) const;
  void List(TKestrane& k) const;

 private:
  RenderInputs inputs_;
  std::unique_ptr<kestrane::ReportDatasets> datasets_;
};

// The component's configuration from the options (see ReportInputs) and the template. Lives as
// long as the components it set up (their handlers refer to it).
class ReportSetup {
 public:
  ReportSetup(const ReportOptions& options, const std::string& templateFile);
  ~ReportSetup();

  void Apply(TKestrane& k) const;
  // Frees what the last report's data pool queries returned, once it is saved.
  void EndReport() const;

 private:
  RenderInputs inputs_;
  std::string templateFile_;
  std::unique_ptr<kestrane::ReportSetup> setup_;
  std::unique_ptr<Engine> engine_;  // of --locale
};

}  // namespace kestrane::cli
