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
// report starts from a copy), the service instance the component opens files in, and the format
// settings of dates and numbers. Components (TKestrane) share the process's engine unless given
// one of their own with SetEngine.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrane/finding.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {

class TDataSet;
namespace word {
class Document;
}

// The formats a report is written in.
enum class Format { Docx, Pdf, Html, Text, UnicodeText, Odt, Rtf };

// The format a file name's extension ("report.pdf", ".txt", "pdf") names; raises Error (output)
// for one it does not know.
Format FormatFromName(const std::string& nameOrExtension);

// Every error of the entry point: what went wrong (the template, the data, writing the output, or
// the library itself) and the message. Callers tell errors apart by Kind, never by message text.
class Error : public Exception {
 public:
  enum class Kind { Template, Data, Output, Internal };
  Error(Kind kind, const std::string& message) : Exception(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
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
  // DS.FIELD and DS.URLFIELD: the field written as a hyperlink to the URL field's value of the
  // same record (http, https and mailto only; any other stays text).
  std::vector<std::pair<std::string, std::string>> links;
  // DS.FIELDs whose equal values in consecutive rows of a table merge into one cell.
  std::vector<std::string> mergeEqual;
  PdfOptions pdf;  // how the report's PDF is written
  // Word, opening the .docx, asks to update its fields (tables of contents, page numbers); off,
  // no such prompt is added.
  bool askWordToUpdate = false;
};

struct RenderInputs {
  // Custom tag values, NAME and VALUE (an entry without a NAME is a NAME=VALUE line as it stands).
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::pair<std::string, std::string>> datasets;  // NAME and a data-source string
  std::vector<std::pair<std::string, std::string>> records;   // NAME and a JSON array of objects (they may nest)
  std::vector<std::pair<std::string, TDataSet*>> open;        // NAME and a dataset of the caller's
  // DETAIL and MASTER dataset names; "MASTER:DETAIL_FIELD=MASTER_FIELD[,…]" names the join's fields.
  std::vector<std::pair<std::string, std::string>> masters;
  std::vector<std::pair<std::string, std::string>> tags;      // answers for tags nothing else fills
  RenderOptions options;
  // Told what the render left as it stood (a tag nothing answered, a start mark never closed);
  // such tags are removed. Nothing is told when empty.
  std::function<void(const std::string& message)> onWarning;
};

// A finding on one line, as `kestrane check` prints it; and a list of them as one JSON array whose
// objects carry kind, construct, severity, message, dataset, field, story, section, paragraph,
// table, row, cell and text (null where they don't apply).
std::string FindingLine(const Finding& finding);
std::string FindingsJson(const std::vector<Finding>& findings);

class Engine;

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
  // The report's bytes in a format. PDF, ODT and RTF need LibreOffice.
  std::string Bytes(Format format = Format::Docx) const;

  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);

 private:
  friend word::Document& WordDocumentOf(const Document& document);
  std::unique_ptr<Impl> impl_;
};

class Engine {
 public:
  // Dates and numbers are formatted as the environment's locale says.
  Engine();
  explicit Engine(TFormatSettings settings);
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

  const TFormatSettings& FormatSettings() const;

  // How many resident LibreOffice converters this engine's PDF, ODT and RTF conversions share
  // (1 unless set; none is started before the first conversion). Those of the reports made
  // before go on converting in the converters they had.
  void SetConverters(int count);
  int Converters() const;

  // The engine of components given none of their own.
  static Engine& Process();

  struct State;
  State& Internal() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kestrane
