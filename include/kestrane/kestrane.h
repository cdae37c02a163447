// Kestrane's plain entry point: an Engine that renders a template with parameters and data into a
// Document, for callers who want a report and no component tree.
//
//   kestrane::Engine engine;                       // thread-safe; one per process is enough
//   kestrane::RenderInputs in;
//   in.params = {{"CUSTOMER", "Ada"}};
//   in.datasets = {{"ORDERS", "sqlite:shop.db#SELECT * FROM orders"}};
//   in.records = {{"LINES", R"([{"SKU":"A1","QTY":2}])"}};
//   kestrane::Document doc = engine.Render("letter.docx", in);   // throws kestrane::Error
//   doc.Save("letter-report.docx");
//
// The engine owns what reports share: the cache of opened templates (keyed by their bytes; each
// report starts from a copy), the service instance the component opens files in, and the locale
// its reports format dates and numbers in. Components (TKestrane) share the process's engine
// unless given one of their own with SetEngine.
//
// This header stands alone: it brings in no type of the component or its host library, only the
// standard library's. Callers that hand the engine datasets of their own (TDataSet) include
// kestrane/component.h as well, which adds ComponentInputs.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "kestrane/finding.h"

namespace kestrane {

// The formats a report is written in.
enum class Format { Docx, Pdf, Html, Text, UnicodeText, Odt, Rtf };

// Word's save formats, by Word's numbers, as the commands take them: a report saved as one of
// these is written as Format says for the same kind (the package formats as Docx, the two HTML
// ones as Html). Saving in another number raises Error (output).
enum class SaveFormat : int {
  Document = 0,
  Text = 2,
  Rtf = 6,
  UnicodeText = 7,
  Html = 8,
  FilteredHtml = 10,
  XmlDocument = 12,
  DocumentDefault = 16,
  Pdf = 17,
  OpenDocumentText = 23,
};

// The format a file name's extension ("report.pdf", ".txt", "pdf") names; raises Error (output)
// for one it does not know.
Format FormatFromName(const std::string& nameOrExtension);

// Every error of the entry point: what went wrong (the template, the data, writing the output, or
// the library itself), the message, and for a fault of one input, the part of the inputs it names
// as the command line or the request spells it ("--master", "--db", "data.ORDERS"). Callers tell
// errors apart by Kind and part, never by message text.
class Error : public std::runtime_error {
 public:
  enum class Kind { Template, Data, Output, Internal };
  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  // The message is "PART: DETAIL".
  Error(Kind kind, std::string part, const std::string& detail)
      : std::runtime_error(part + ": " + detail), kind_(kind), part_(std::move(part)) {}
  Kind kind() const { return kind_; }
  const std::string& part() const { return part_; }  // "" when the error names no part
  // The message after "PART: "; the whole message when the error names no part.
  std::string detail() const { return Message().substr(part_.empty() ? 0 : part_.size() + 2); }
  std::string Message() const { return what(); }

 private:
  Kind kind_;
  std::string part_;
};

// How a report writes dates, times and numbers: the separators, the pictures of dates and times
// (the letters of a date format: yyyy, mm, dd, hh, nn, ss…) and the names of months and days.
struct Locale {
  Locale();  // the C locale's, with ISO dates (yyyy-mm-dd, hh:nn:ss) and English names

  char32_t decimalSeparator, thousandSeparator;
  std::string shortDateFormat, longTimeFormat, shortTimeFormat;
  std::string timeAM, timePM;
  std::array<std::string, 12> shortMonthNames, longMonthNames;
  std::array<std::string, 7> shortDayNames, longDayNames;

  // The environment's locale (LC_NUMERIC and LC_TIME), read without touching the process's.
  static Locale Environment();
  // A locale the system has ("de_DE.UTF-8"); raises Error (data) for one it does not have.
  static Locale Named(const std::string& name);
};

// The inputs of a render, each a named value.
// A custom tag value (without a name, a NAME=VALUE line as it stands).
struct Param {
  std::string name, value;
  bool operator==(const Param&) const = default;
};
// A dataset and the data-source string it is opened from.
struct Source {
  std::string name, source;
  bool operator==(const Source&) const = default;
};
// A dataset of records, as a JSON array of objects (they may nest).
struct Records {
  std::string name, json;
  bool operator==(const Records&) const = default;
};
// A detail dataset and its master: "MASTER", or "MASTER:DETAIL_FIELD=MASTER_FIELD,…" naming the
// fields of the join.
struct MasterLink {
  std::string detail, master;
  bool operator==(const MasterLink&) const = default;
};
// The answer for a tag nothing else fills.
struct TagAnswer {
  std::string name, value;
  bool operator==(const TagAnswer&) const = default;
};
// DS.FIELD written as a hyperlink to the value of DS.URLFIELD.
struct Link {
  std::string field, urlField;
  bool operator==(const Link&) const = default;
};

// How a report's PDF is written.
struct PdfOptions {
  // PDF/A for archives: 1, 2 or 3 (PDF/A-1b, 2b, 3b: fonts embedded, XMP identification); 0 for
  // plain PDF.
  int pdfA = 0;
  // Tagged PDF, for readers that read aloud: structure tags for headings, tables and lists, and
  // the alternative text of pictures (their description in the template).
  bool tagged = true;
};

// The switches of `kestrane render`.
struct RenderOptions {
  bool headerFooter = true;     // fill headers and footers too
  bool textTables = true;       // fill text tables
  bool autoTables = true;       // automatic tables
  bool aggregation = true;      // SUM and COUNT tags
  bool captionBold = true;      // automatic table captions bold
  bool runMacro = false;        // run macros the data pool names
  // Custom tag values are template text: a tag in a value is filled by a later step. Off, every
  // value is printed as it stands, whatever markers it holds.
  bool expandParams = false;
  // Every warning fails the render (Error, template) with its place, and no report is made: what
  // `check` warns of before the render (a dataset or field the data lacks, a tag no value answers,
  // a condition or construct that cannot work) and what the render itself warns of.
  bool strict = false;
  // Conditions may compare values and combine them (Values), or are whole numbers only (Classic).
  enum class Conditions { Values, Classic } conditions = Conditions::Values;
  std::string steps;            // a comma list of the steps to run; "" for all
  std::string prefix = "<#";    // the tag marks
  std::string postfix = ">";
  std::string db;               // where the data pool's queries run (a data-source string); none when ""
  bool dbWrite = false;         // let the data pool's statements change db
  std::size_t maxLine = std::size_t{64} << 20;  // the longest line a CSV source may have
  // The most pixels a field's picture may have; a larger one is left out with a warning naming its
  // field and record, before anything decodes it (0: any).
  long long maxPicturePixels = 50'000'000;
  // Values that are more than plain text, named by a custom tag's NAME or by DS.FIELD (any letter
  // case). No value is read as markup unless it is declared here.
  std::vector<std::string> html;      // HTML, made into native formatting
  std::vector<std::string> markdown;  // Markdown (CommonMark with tables), the same
  // The field written as a hyperlink to the URL field's value of the same record (http, https and
  // mailto only; any other stays text).
  std::vector<Link> links;
  // DS.FIELDs whose equal values in consecutive rows of a table merge into one cell.
  std::vector<std::string> mergeEqual;
  PdfOptions pdf;  // how the report's PDF is written
  // Word, opening the .docx, asks to update its fields (tables of contents, page numbers); off,
  // no such prompt is added.
  bool askWordToUpdate = false;
  // The dataset Word's MERGEFIELD fields are filled from ("": the only dataset, else the one that
  // has the field), and the dataset whose every record gets a copy of the template's body, each in
  // a section of its own ("": none), as Word's merge to a new document makes.
  std::string mergeData;
  std::string merge;
  // Content controls filled from a value stay controls; by default the control goes, its content stays.
  bool keepControls = false;
  // XML that replaces the template's custom XML part of the same root namespace, for the content
  // controls bound to it ("": the template's own).
  std::string xmlData;
};

struct RenderInputs {
  std::vector<Param> params;
  std::vector<Source> datasets;
  std::vector<Records> records;
  std::vector<MasterLink> masters;
  std::vector<TagAnswer> tags;
  RenderOptions options;
  // Told what the render left as it stood (a tag nothing answered, a start mark never closed);
  // such tags are removed. Nothing is told when empty.
  std::function<void(const std::string& message)> onWarning;
};

// RenderInputs with datasets of the caller's own (kestrane/component.h).
struct ComponentInputs;

// A finding on one line, as `kestrane check` prints it; and a list of them as one JSON array whose
// objects carry kind, construct, severity, message, dataset, field, story, section, paragraph,
// table, row, cell and text (null where they don't apply).
std::string FindingLine(const Finding& finding);
std::string FindingsJson(const std::vector<Finding>& findings);

struct DocumentImpl;
struct EngineState;
struct EngineAccess;

// A finished report. Movable, not copyable; independent of the engine that made it.
class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Writes the report, in the format the file's extension names, atomically (the file appears
  // whole or not at all).
  void Save(const std::string& fileName) const;
  void Save(const std::string& fileName, Format format) const;
  void Save(const std::string& fileName, SaveFormat format) const;
  // The report's bytes in a format. PDF, ODT and RTF need LibreOffice.
  std::string Bytes(Format format = Format::Docx) const;
  std::string Bytes(SaveFormat format) const;

 private:
  friend struct EngineAccess;
  explicit Document(std::unique_ptr<DocumentImpl> impl);
  std::unique_ptr<DocumentImpl> impl_;
};

class Engine {
 public:
  // Dates and numbers are formatted as the environment's locale says.
  Engine();
  explicit Engine(Locale locale);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Renders the template. Safe to call from several threads at once.
  Document Render(const std::string& templateFile, const RenderInputs& inputs);
  // The same for a template held in memory; templateName is how messages name it, and its
  // extension must match a Word package's content.
  Document RenderBytes(std::string templateBytes, const std::string& templateName, const RenderInputs& inputs);

  // Reads the template once and lists its constructs and problems, rendering nothing: with
  // inputs.datasets/records the datasets and fields the constructs name are checked, with
  // inputs.options.db the data pool's queries are prepared (never run), and custom tags with no
  // value among inputs.params are warned about. Safe to call from several threads at once; raises
  // Error for a template that cannot be read.
  std::vector<Finding> Check(const std::string& templateFile, const RenderInputs& inputs);
  std::vector<Finding> CheckBytes(std::string templateBytes, const std::string& templateName,
                                  const RenderInputs& inputs);

  // The four with the caller's own datasets too (kestrane/component.h). Templates only so that a
  // call with RenderInputs, or with {}, never weighs them.
  template <class Inputs>
    requires std::is_same_v<Inputs, ComponentInputs>
  Document Render(const std::string& templateFile, const Inputs& inputs);
  template <class Inputs>
    requires std::is_same_v<Inputs, ComponentInputs>
  Document RenderBytes(std::string templateBytes, const std::string& templateName, const Inputs& inputs);
  template <class Inputs>
    requires std::is_same_v<Inputs, ComponentInputs>
  std::vector<Finding> Check(const std::string& templateFile, const Inputs& inputs);
  template <class Inputs>
    requires std::is_same_v<Inputs, ComponentInputs>
  std::vector<Finding> CheckBytes(std::string templateBytes, const std::string& templateName,
                                  const Inputs& inputs);

  const Locale& GetLocale() const;

  // How many resident LibreOffice converters this engine's PDF, ODT and RTF conversions share
  // (1 unless set; none is started before the first conversion). Those of the reports made
  // before go on converting in the converters they had.
  void SetConverters(int count);
  int Converters() const;

  // The engine of components given none of their own.
  static Engine& Process();

 private:
  friend struct EngineAccess;
  std::unique_ptr<EngineState> state_;
};

}  // namespace kestrane
