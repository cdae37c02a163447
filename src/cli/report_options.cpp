// The report options shared by `render` and `batch`: their command-line form, the datasets they
// open and the component set up from them (see report_options.h).
#include "cli/report_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "core/report_setup.h"
#include "kestrane/host/streams.h"
#include "cli/save_format.h"
#include "kestrane/automation/services.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/data/cached.h"
#include "kestrane/data/datasource.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/ascii.h"
#include "util/json_reader.h"

namespace kestrane::cli {
namespace {

// Turns the strings of the command line into the RenderInputs that the library's own classes are
// built from. AddReportOptions binds the options to a ReportOptions, which CLI11 fills while it
// parses; ReportInputs later splits and checks those strings. ReportDatasets and ReportSetup each
// keep the resulting RenderInputs beside the library object made from it, the first with the
// datasets and the second without them. Library errors that trace back to an option are rethrown
// as CLI::ValidationError, while others pass through as they are.
void PrintWarning(const std::string& message) { std::cerr << message << "\n"; }

// The usage error of the option an error of the library names.
CLI::ValidationError UsageError(const Error& e) { return CLI::ValidationError(e.part(), e.detail()); }

}  // namespace

// Cuts at the first "=", so a value may hold more of them: "A=x=y" gives "A". "=x" is refused, but
// "A=" passes with an empty value. The name comes back untrimmed, and callers rely on that when
// they take the value from name.size() + 1.
std::string NameOf(const std::string& assignment, const char* option) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0)
    throw CLI::ValidationError(option, "expected NAME=VALUE, got: " + assignment);
  return assignment.substr(0, eq);
}

void AddPdfOptions(CLI::App& cmd, PdfArgs& pdf) {
  // PdfArgs::PdfA() turns the first character into a number without a check of its own ("2b" gives
  // 2), so whatever is added to this list must begin with a digit.
  cmd.add_option("--pdf-a", pdf.pdfA, "a PDF for archives: PDF/A-1b, 2b or 3b (fonts embedded, XMP identification)")
      ->check(CLI::IsMember({"1b", "2b", "3b"}));
  // The "!" makes CLI11 store false for --no-tagged-pdf, so both spellings write the same field
  // and it keeps its default of true when neither is given.
  cmd.add_flag("--tagged-pdf,!--no-tagged-pdf", pdf.tagged,
               "a tagged PDF: headings, tables, lists and pictures' alternative text for readers that read aloud "
               "(the default)");
}

std::string PdfArgs::FilterOptions() const { return word::PdfFilterOptions(PdfA(), tagged); }

// CLI11 keeps references to the fields of o and writes them during parsing, so o must outlive the
// command's parse.
void AddReportOptions(CLI::App& cmd, ReportOptions& o) {
  // One value per occurrence, so that "-p A=1 template.docx" leaves the template alone.
  cmd.add_option("-p", o.params,
                 "a custom tag value NAME=VALUE, or NAME=@FILE for the text of a file (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--params", o.paramsFile,
                 "a file of NAME=VALUE lines (blank lines and lines starting with # skipped), or a .json "
                 "file of one object {\"NAME\": value}");
  cmd.add_option("--tag", o.tags, "an answer for a tag left at the end, NAME=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("-d", o.datasets, "a dataset NAME=SOURCE, SOURCE as `kestrane data` takes it (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--master", o.masters,
                 "DETAIL=MASTER: the detail follows the master's current record: a query through "
                 "its :FIELD parameters, any other source keeping the records whose fields named "
                 "like the master's hold its values; DETAIL=MASTER:DETAIL_FIELD=MASTER_FIELD[,...] "
                 "keeps those of any source whose named fields hold the master's (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--db", o.db,
                 "run the data pool's queries on this database: sqlite:FILE or "
                 "postgresql:CONNECTION (read-only)");
  cmd.add_flag("--db-write", o.dbWrite, "let the data pool's statements (<EXEC…>) change the --db database");
  cmd.add_option("--steps", o.steps, "the steps to run, a comma list (default: all)");
  // ReportInputs reads marks[0] and marks[1] whenever marks is not empty, which rests on
  // expected(2) demanding both values.
  cmd.add_option("--marks", o.marks, "tag prefix and postfix (default: <# and >)")
      ->expected(2)
      ->allow_extra_args(false);
  cmd.add_flag("--no-header-footer", o.noHeaderFooter, "leave headers and footers as they stand");
  cmd.add_flag("--no-text-tables", o.noTextTables, "leave text tables as they stand");
  // Headers, footers and text tables are filled by default; the switches that asked for them
  // are still taken.
  cmd.add_flag("--header-footer")->description("headers and footers are filled (the default; kept for older scripts)");
  // Neither this flag nor --header-footer is bound to a variable, so giving one beside its --no-
  // form changes nothing: the --no- form still holds.
  cmd.add_flag("--text-tables")->description("text tables are filled (the default; kept for older scripts)");
  cmd.add_flag("--no-auto-tables", o.noAutoTables, "no automatic tables");
  cmd.add_flag("--no-aggregation", o.noAggregation, "no SUM and COUNT tags");
  cmd.add_flag("--no-caption-bold", o.noCaptionBold, "automatic table captions not bold");
  cmd.add_flag("--run-macro", o.runMacro, "allow macros named in the data pool");
  cmd.add_option("--max-picture-pixels", o.maxPicturePixels,
                 "the most pixels a field's picture may have; a larger one is left out with a warning "
                 "(default 50000000; 0: any)")
      ->check(CLI::NonNegativeNumber);
  cmd.add_option("--conditions", o.conditions,
                 "how %IF conditions are read: values (default: numbers, dates and text compared with = <> < "
                 "<= > >=, and, or, not, parentheses, %ELSE optional) or classic (whole numbers only)")
      ->check(CLI::IsMember({"values", "classic"}));
  cmd.add_flag("--strict", o.strict,
               "every warning fails the render, with its place, and no report is written: a dataset or "
               "field the data lacks, a tag no value answers, a construct that cannot work");
  cmd.add_flag("--expand-params", o.expandParams,
               "custom tag values are template text: tags in a -p/--params value are filled by "
               "later steps (by default a value is printed as it stands)");
  cmd.add_option("--html", o.html,
                 "the values of the custom tag NAME or the field DS.FIELD are HTML, written as native "
                 "formatting (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--markdown", o.markdown,
                 "the values of NAME or DS.FIELD are Markdown (CommonMark with tables), written as native "
                 "formatting (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--link", o.links,
                 "DS.FIELD=DS.URLFIELD: the field is written as a hyperlink to the other field's URL "
                 "(http, https, mailto; repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--merge-equal", o.mergeEqual,
                 "DS.FIELD: equal values in consecutive rows of a table merge into one cell (repeatable)")
      ->allow_extra_args(false);
  cmd.add_option("--merge-data", o.mergeData,
                 "DS: Word's merge fields are filled from this dataset (default: the only one, else the one "
                 "that has the field)");
  cmd.add_option("--merge", o.merge,
                 "DS: the template's body once per record of DS, each in a section of its own on a new page, "
                 "as Word's merge to a new document");
  cmd.add_flag("--keep-controls", o.keepControls,
               "content controls filled from a value stay controls (by default the control goes and its content stays)");
  cmd.add_option("--xml-data", o.xmlData,
                 "FILE: XML that replaces the template's custom XML part of the same root namespace, for the content "
                 "controls bound to it")
      ->check(CLI::ExistingFile);
  cmd.add_option("--locale", o.locale,
                 "format dates, times and numbers as this locale does, e.g. de_DE.UTF-8 (default: the environment's)");
  cmd.add_option("--format", o.format, "docx, txt, unicode, html, pdf, odt, rtf or Word's save-format number");
  AddDataSourceOptions(cmd, o.sources);
}

void AddDataSourceOptions(CLI::App& cmd, DataSourceOptions& o) {
  // The transform rewrites the text to a number of bytes before it is converted. With false, KB
  // counts 1024 like KiB, so "4KB" becomes 4096.
  cmd.add_option("--max-line", o.maxLine,
                 "the longest line a CSV source may have, in bytes or with a unit (64MiB, the default)")
      ->transform(CLI::AsSizeValue(false));
}

// --format wins over the extension. For "out.PDF" the extension is ".PDF", whose dot and case
// SaveFormatFor takes care of; a bare ".docx" counts as a file name without an extension and
// raises the -o error. An extension that is not known is reported under --format.
int ReportSaveFormat(const ReportOptions& options, const std::string& output) {
  std::string format = options.format;
  if (format.empty()) {
    format = std::filesystem::path(output).extension().string();
    if (format.empty()) throw CLI::ValidationError("-o", "no --format and no extension to take it from");
  }
  return SaveFormatFor(format);
}

// Collects paths without validating: entries that lack "=" are skipped here and left for
// ReportInputs to refuse. The list may hold empty strings, for example when --params was not
// given, and may repeat a path.
std::vector<std::string> ReportInputFiles(const ReportOptions& options) {
  std::vector<std::string> files{options.paramsFile, DataSourceFile(options.db)};
  for (const std::string& p : options.params) {
    const std::size_t eq = p.find('=');
    // Follows the same "@" rule as ReportInputs, and the two must change together. "A=@v.txt"
    // gives "v.txt", while "A=@@x" is a literal value and names no file. For "A=" the comparison
    // starts at the end of the string, which compare allows.
    if (eq != std::string::npos && p.compare(eq + 1, 1, "@") == 0 && p.compare(eq + 1, 2, "@@") != 0)
      files.push_back(p.substr(eq + 2));
  }
  for (const std::string& d : options.datasets) {
    const std::size_t eq = d.find('=');
    if (eq != std::string::npos) files.push_back(DataSourceFile(d.substr(eq + 1)));
  }
  return files;
}

// ---- render inputs ----

RenderInputs ReportInputs(const ReportOptions& o, const std::vector<std::string>& own, bool withDatasets) {
  // The sections below depend on their order: masters are looked up among the datasets already
  // collected, and the loop check walks the masters already accepted. Repeated -p, --params and
  // --tag names are passed on in the order given, without a check here.
  RenderInputs in;
  for (const std::string& p : o.params) {
    const std::string name = NameOf(p, "-p");
    std::string value = p.substr(name.size() + 1);
    if (value.rfind('@', 0) == 0) {
      // NAME=@FILE: the file's text, every line of it (HTML, Markdown); "@@" starts a value with "@".
      if (value.rfind("@@", 0) == 0) {
        // Drops one of the two signs, so "@@home" becomes the value "@home".
        value.erase(0, 1);
      } else {
        const std::string file = value.substr(1);
        // This stream hides the RenderInputs of the same name until the block ends; the
        // emplace_back further down reaches the outer one again.
        std::ifstream in(file, std::ios::binary);
        if (!in) throw CLI::ValidationError("-p", "cannot read the value file of " + name + ": " + file);
        value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A byte order mark left in place would become part of the value and so of the report's
        // text.
        if (value.rfind("\xEF\xBB\xBF", 0) == 0) value.erase(0, 3);
      }
    }
    in.params.emplace_back(name, std::move(value));
  }
  if (!o.paramsFile.empty() && AsciiLower(std::filesystem::path(o.paramsFile).extension().string()) == ".json") {
    std::ifstream file(o.paramsFile, std::ios::binary);
    if (!file) throw Exception("Cannot read the parameters file " + o.paramsFile);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function called text.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // A file that cannot be opened stays a plain Exception, raised above. An Exception about its
    // content becomes a --params usage error, brought to one line.
    try {
      JsonReader json(text, o.paramsFile);
      if (json.PeekChar() != '{') json.Fail("expected an object of tag names and values");
      json.BeginObject();
      std::string name;
      while (json.NextMember(name)) {
        // Stricter than the text form below, where a line such as "=x" passes with an empty name.
        if (name.empty()) json.Fail("a tag name is empty");
        in.params.emplace_back(name, json.ReadScalar("the value of \"" + name + "\" is not a string, number, boolean or null"));
      }
      json.ExpectEnd();
    } catch (const Exception& e) {
      throw CLI::ValidationError("--params", OneLine(e.Message()));
    }
  } else if (!o.paramsFile.empty()) {
    std::ifstream file(o.paramsFile);
    if (!file) throw Exception("Cannot read the parameters file " + o.paramsFile);
    std::string line;
    for (bool first = true; std::getline(file, line); first = false) {
      // Editors that save UTF-8 with a byte order mark put it before the first name.
      if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      // getline leaves the carriage return of a CRLF line ending, which would otherwise end up in
      // the value.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Trim serves the blank test alone, so spaces round names and values are kept: "A = 1" gives
      // "A " and " 1". A "#" marks a comment in the first column only; after an indent it is part
      // of an entry.
      if (Trim(line).empty() || line[0] == '#') continue;
      // A line without "=" goes to the component as it stands (an unnamed entry).
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos)
        in.params.emplace_back(std::string(), line);
      else
        in.params.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  // A command's own entries come first, so when a -d repeats one of their names, the -d entry is
  // the one refused as named twice.
  std::vector<std::string> all = own;
  all.insert(all.end(), o.datasets.begin(), o.datasets.end());
  if (!withDatasets) all.clear();
  for (const std::string& d : all) {
    const std::string name = NameOf(d, "-d");
    for (const auto& [known, source] : in.datasets)
      if (AnsiSameText(known, name)) throw CLI::ValidationError("-d", "dataset named twice: " + name);
    in.datasets.emplace_back(name, d.substr(name.size() + 1));
  }
  // The conditional yields a temporary copy of the list, which the range-based for keeps alive
  // until the loop ends.
  for (const std::string& m : withDatasets ? o.masters : std::vector<std::string>()) {
    const std::string detail = NameOf(m, "--master");
    std::vector<std::pair<std::string, std::string>> join;
    std::string master;
    try {
      // For "D=M:X=Y" NameOf has cut off "D", and "M:X=Y" is parsed here for the master's name and
      // to raise its faults early. The field pairs in join are dropped: in.masters stores the
      // unparsed text, which is parsed again where it is needed.
      master = kestrane::ParseMaster(m.substr(detail.size() + 1), join);
    } catch (const Error& e) {
      throw UsageError(e);
    }
    auto known = [&in](const std::string& name) {
      for (const auto& [n, source] : in.datasets)
        if (AnsiSameText(n, name)) return true;
      return false;
    };
    if (!known(detail) || !known(master))
      throw CLI::ValidationError("--master", "no -d dataset of that name: " + m);
    in.masters.emplace_back(detail, m.substr(detail.size() + 1));
  }
  // A chain of masters longer than the datasets goes round in a loop.
  for (const auto& [detail, master] : in.masters) {
    std::string at = detail;
    for (std::size_t steps = 0; !at.empty(); ++steps) {
      // A chain without a loop ends after at most masters.size() + 1 names, so steps never exceeds
      // the size. With A=B and B=A the size is 2: the walk goes A, B, A, B and throws at steps 3.
      if (steps > in.masters.size()) throw CLI::ValidationError("--master", "masters form a loop at " + detail);
      std::string next;
      for (const auto& [d, m] : in.masters) {
        std::vector<std::pair<std::string, std::string>> join;
        // No try is needed, as this same text was parsed without error above. When a detail is
        // listed twice, the last entry decides. A dataset without a master leaves next empty,
        // which ends the walk.
        if (AnsiSameText(d, at)) next = kestrane::ParseMaster(m, join);
      }
      at = next;
    }
  }
  for (const std::string& t : o.tags) {
    const std::string name = NameOf(t, "--tag");
    in.tags.emplace_back(name, t.substr(name.size() + 1));
  }
  RenderOptions& r = in.options;
  if (o.dbWrite && o.db.empty()) throw CLI::ValidationError("--db-write", "needs --db");
  r.db = o.db;
  r.dbWrite = o.dbWrite;
  if (!o.steps.empty()) {
    try {
      // Called for its errors alone; the string itself is passed on. Without --steps, r.steps
      // keeps its own default.
      ParseSteps(o.steps);
    } catch (const Error& e) {
      throw UsageError(e);
    }
    r.steps = o.steps;
  }
  if (!o.marks.empty()) {
    if (o.marks[0].empty() || o.marks[1].empty())
      throw CLI::ValidationError("--marks", "the prefix and the postfix must not be empty");
    r.prefix = o.marks[0];
    r.postfix = o.marks[1];
  }
  // The command line names what to switch off and RenderOptions what to switch on, hence the
  // negations; the switches after captionBold are copied as they are.
  r.headerFooter = !o.noHeaderFooter;
  r.textTables = !o.noTextTables;
  r.autoTables = !o.noAutoTables;
  r.aggregation = !o.noAggregation;
  r.captionBold = !o.noCaptionBold;
  r.runMacro = o.runMacro;
  r.expandParams = o.expandParams;
  r.strict = o.strict;
  r.maxPicturePixels = o.maxPicturePixels;
  // Anything but "classic" means Values here, so a misspelt word is caught by the IsMember check
  // of the option and not by this line.
  r.conditions = o.conditions == "classic" ? RenderOptions::Conditions::Classic : RenderOptions::Conditions::Values;
  r.maxLine = o.sources.maxLine;
  r.html = o.html;
  r.markdown = o.markdown;
  for (const std::string& link : o.links) {
    const std::string name = NameOf(link, "--link");
    r.links.emplace_back(name, link.substr(name.size() + 1));
  }
  r.mergeEqual = o.mergeEqual;
  r.mergeData = o.mergeData;
  r.merge = o.merge;
  r.keepControls = o.keepControls;
  // Holds the file's bytes and not its path, so later changes to the file do not reach these
  // inputs.
  if (!o.xmlData.empty()) r.xmlData = ReadFileBytes(o.xmlData);
  try {
    // Gets nothing but r, so it has to stay below the assignments of the declarations it checks.
    CheckValueDeclarations(r);
  } catch (const Error& e) {
    throw UsageError(e);
  }
  in.onWarning = PrintWarning;
  return in;
}

// ---- datasets ----

namespace {

// A loop of masters is a fault of the command line.
std::unique_ptr<kestrane::ReportDatasets> DatasetsOf(const RenderInputs& inputs) {
  try {
    return std::make_unique<kestrane::ReportDatasets>(inputs);
  } catch (const Error& e) {
    // An error of any other part goes on unchanged, and the bare throw keeps its type.
    if (e.part() == "--master") throw UsageError(e);
    throw;
  }
}

}  // namespace

// Members are built in the order the class declares them, whatever the order written here. inputs_
// must stay declared before datasets_, which is made from it and, in reverse order, destroyed
// before it.
ReportDatasets::ReportDatasets(const ReportOptions& options, const std::vector<std::string>& own)
    : inputs_(ReportInputs(options, own)), datasets_(DatasetsOf(inputs_)) {}

// Defined in this file, where the library's class is complete, as the deleter of the unique_ptr
// requires.
ReportDatasets::~ReportDatasets() = default;

TDataSet* ReportDatasets::Find(const std::string& name) const { return datasets_->Find(name); }

bool ReportDatasets::IsDetail(const std::string& name) const { return datasets_->IsDetail(name); }

void ReportDatasets::List(TKestrane& k) const { datasets_->List(k); }

// ---- the component ----

namespace {

// The database's usage faults, told as those of --db.
std::unique_ptr<kestrane::ReportSetup> SetupOf(const RenderInputs& inputs) {
  try {
    return std::make_unique<kestrane::ReportSetup>(inputs);
  } catch (const Error& e) {
    if (e.part() == "--db") throw UsageError(e);
    throw;
  }
}

}  // namespace

std::unique_ptr<Engine> LocaleEngine(const ReportOptions& options) {
  if (options.locale.empty()) return nullptr;
  Locale locale;
  try {
    // Whatever Error this raises is reported as an unknown locale, and its own detail is dropped.
    locale = Locale::Named(options.locale);
  } catch (const Error&) {
    throw CLI::ValidationError("--locale", "unknown locale " + options.locale + " (`locale -a` lists those installed)");
  }
  return std::make_unique<Engine>(std::move(locale));
}

// Passing false leaves -d and --master out, so mistakes in them do not surface here; a command
// that needs the datasets builds a ReportDatasets. By the order of declaration, a fault of --db is
// raised before one of --locale.
ReportSetup::ReportSetup(const ReportOptions& options, const std::string& templateFile)
    : inputs_(ReportInputs(options, {}, false)),
      templateFile_(templateFile),
      setup_(SetupOf(inputs_)),
      engine_(LocaleEngine(options)) {}

ReportSetup::~ReportSetup() = default;

void ReportSetup::Apply(TKestrane& k) const {
  k.SetFilename(templateFile_);
  // Without --locale the component is left with the engine it has. The engine stays owned by this
  // object.
  if (engine_) k.SetEngine(*engine_);
  setup_->Apply(k);
}

void ReportSetup::EndReport() const { setup_->EndReport(); }

}  // namespace kestrane::cli
