// What a construct needs of the report that runs it, and nothing of the component: the document
// and its Word, the data pool text, the totals, the search and replace primitives and the region
// walk (RunContext), the settings the report runs with as a plain value (RunConfig, with the
// formats of its dates and numbers, which every construct passes on to formatting), and what
// only the running report can do (RunServices): run a sub-report, save and reopen the document,
// reach its engine's service instance, write an error into the report, hand out the
// application's events. The component's core builds the RunConfig from its properties and
// implements RunServices (core/report_run.h); a test can do both without a component. This
// folder includes nothing of core/ or output/ (cmake/CheckLayers.cmake checks it).
//
// The search and replace primitives and the region walk are members, because every construct
// goes through them. The constructs themselves are free functions over a RunContext, one source
// (and one small header) per construct in src/template/; a new construct adds its own pair and a
// call in the pipeline, and edits neither this file nor the public header unless it needs state
// that outlives one step or a setting of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestrane/automation/word.h"
#include "kestrane/host/db.h"
#include "kestrane/host/strings.h"
#include "kestrane/host/sysutils.h"
#include "template/pool_text.h"

namespace kestrane {

// One named dataset the report fills: the name as listed (upper case), the dataset not owned.
struct RunDataset {
  std::string Name;
  TDataSet* Dataset = nullptr;
};

// The settings a report runs with, as the component has them when the run starts: copied, so
// that reading one costs no call into the component, and so that constructs can be run on
// settings of a test's own.
struct RunConfig {
  std::string Prefix = "<#";  // the marks that enclose a tag
  std::string Postfix = ">";
  bool FillTables = true;  // the table step is on (a dataset's tables are filled with it)
  bool TableCaptionsBold = true;
  bool AutoTables = true;
  bool Aggregation = true;
  bool TextTables = false;
  bool NeedHeaderFooterProc = false;
  bool RunMacro = false;
  bool ExpandParams = true;
  // Conditions may compare and combine values (%ELSE optional); else they are whole numbers.
  bool ValueConditions = false;
  // Field tags may carry a picture (prefix + DS.FIELD + ":" + picture + postfix).
  bool TagFormats = false;
  // How dates and numbers are written and read: the engine's locale, passed to every formatting
  // call (nothing reads the thread's settings).
  TFormatSettings Formats;
  TStringList CustTagValues;  // name=value lines
  // Declared values: names of values that are HTML or Markdown, DS.FIELD=DS.URLFIELD links,
  // fields whose equal neighbours are merged.
  TStringList HtmlValues, MarkdownValues, LinkFields, MergeEqualFields;
  std::vector<RunDataset> Datasets;
  // The dataset Word's merge fields are filled from ("": the only one, else the one with the field).
  std::string MergeData;
  std::string Merge;  // the dataset of a merge to one document ("": none)
  bool KeepControls = false;
  std::string XmlData;  // replaces the custom XML part with the namespace of its root ("": none)  // filled content controls stay (else their content is left alone)
};

// Answers a tag that no step filled: the name comes in, the text goes out.
using RunTagEvent = std::function<void(TObject* Sender, std::string& TagValue)>;
// Runs SQL text and hands back an open dataset, which stays the handler's.
using RunSqlEvent = std::function<void(TObject* Sender, std::string SQL, TDataSet*& Result)>;
// Adjusts the text of a field value before it is used.
using RunFieldEvent = std::function<void(TObject* Sender, TField* Field, std::string& Value)>;

// What only the report that runs the constructs can do.
class RunServices {
 public:
  virtual ~RunServices() = default;

  // The application's events, read at each use: a handler may unassign one while the report runs.
  virtual const RunTagEvent& OnTag() const = 0;
  virtual const RunSqlEvent& OnNeedSQL() const = 0;
  virtual const RunFieldEvent& OnGetSQLValue() const = 0;
  virtual const RunFieldEvent& OnGetTXTValue() const = 0;
  // The Sender the events are given.
  virtual TObject* EventSender() = 0;

  // Runs the template AFileName, also open as AImage, as a sub-report with this report's
  // settings and datasets, and inserts the result at the insertion point.
  virtual void InsertReport(const std::string& AFileName, const word::Document& AImage) = 0;
  // Saves the document as AFileName in Word's format, as the component's SaveDoc does.
  virtual void SaveDoc(const std::string& AFileName) = 0;
  // Saves the document as AFileName and goes on with a new one based on that file.
  virtual void BackupDoc(const std::string& AFileName) = 0;
  // The service instance of the report's engine, started when none runs; and its release when
  // the report does not keep it between opens.
  virtual word::Application ServiceWord() = 0;
  virtual void ReleaseServiceWordUnlessKept() = 0;
  // Writes "ERROR: " + AMsg in small red type at the start of the document.
  virtual void HandleError(const std::string& AMsg) = 0;
  // Tells the application what the report left out and went on without, with its place.
  virtual void Warn(const std::string& AMessage) = 0;
  // Puts ADataset on the report's dataset list under AName (raising, with the entry listed
  // under its default name, when AName is blank), where sub-reports inherit it; and takes the
  // list back to its first ACount entries.
  virtual void ListDataset(TDataSet* ADataset, const std::string& AName) = 0;
  virtual void UnlistDatasets(std::size_t ACount) = 0;
};

class RunContext {
 public:
  explicit RunContext(RunServices& AServices) : Services(AServices) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  RunServices& Services;
  RunConfig Config;

  PoolText Temp_pool;        // text of the template's data pool, edited by the steps
  std::string PoolPlace;     // where the data pool stood, as messages name a place ("" for none)
  std::string PoolEntryName;  // the name of the pool entry OnNeedSQL is answering, for messages
  // Set while a repeated block that begins a section is run: each record's copy then ends with
  // a section of its own (the block's), with its own headers and footers.
  bool CopiesEndSections = false;
  // Set while a merge to one document runs the template for a record: its number among the
  // records merged (MERGESEQ; 0 outside such a merge), and whether a SKIPIF dropped the record.
  long MergeSequence = 0;
  bool MergeRecordSkipped = false;
  word::Application W;            // the report's Word
  word::Document WDoc;            // the report document
  word::Window WDocWin;           // its first window

  // Totals of the dataset whose field tags are being filled (template/totals.cpp).
  static constexpr int kAggSlots = 256;
  std::array<double, kAggSlots> FAggValuesSUM{};  // running totals of SUM tags
  std::array<bool, kAggSlots> FAggValid{};        // which totals are valid
  std::int32_t FAggCOUNT = 0;                     // record count for COUNT tags

  // ---- Search and replace primitives (primitives.cpp) ----
  // A "region" is the current selection: a text box's text, a header or footer, or the main text.
  bool FindCurSelection(const std::string& AText);
  void ReplaceWholeDoc(const std::string& ATag, const std::string& AValue, bool AWideValue);
  // ARange empty: the current selection; otherwise it gives, afresh each time, the range of the
  // object to work in (a table row, say).
  using TRangeSource = std::function<word::Range()>;
  void ReplaceCurSelection(const TRangeSource& ARange, const std::string& ATag,
                           const std::string& AValue, bool AWideValue);
  // Replaces, in one pass over the current region, every APrefix + name + APostfix whose name
  // ALookup knows (names hold no APostfix and are at most AMaxNameLength characters long): the
  // lookup is given the name with its letter case folded (FoldedTagName) and answers the text to
  // write, or nullptr to leave the tag. Text written is not searched again. False (nothing done)
  // when the region's positions cannot be told from its text.
  using TTagLookup = std::function<const std::string*(const std::u16string& AFoldedName)>;
  bool ReplaceTagsCurSelection(const std::string& APrefix, const std::string& APostfix,
                               long AMaxNameLength, const TTagLookup& ALookup);
  // A tag name as the search compares it: UTF-16, letter case folded as Word's search folds it.
  static std::u16string FoldedTagName(const std::string& AName);
  bool SelectText(const std::string& AFromText, const std::string& AToText);
  bool GetSelectedText(std::string& AInnerText, const std::string& AFromText,
                       const std::string& AToText);
  void UngroupAllShapes();
  // Searches marker text forward from the selection (wdFindAsk) and tells whether it was found.
  bool SearchMarker(const std::string& AText);

  // ---- The region walk (regions.cpp) ----
  using TRegionOperation = std::function<void()>;
  // Runs the operation in every text box with text, every header and footer (when
  // NeedHeaderFooterProc), every footnote, endnote and comment, and the main text, in that order.
  void WalkRegions(const TRegionOperation& AOperation);
  // Runs AOperation in each text box with text, then in the main text (no header or footer).
  void WalkShapesAndBody(const TRegionOperation& AOperation);
  bool SelectShape(word::Shape AShape);
  bool FindWholeDoc(const std::string& AText, bool AInShapes, bool AInHeaderFooter);
  // Main text, then text boxes; headers and footers are never searched.
  bool ScanFor(const std::string& AText);
  // Selects the AIndex-th (1-based) distinct header (or footer) story of the document, counting
  // every section's primary, first-page and even-page ones; False when there is no such story.
  bool SelectHeaderFooter(bool AHeader, int AIndex);
  // Selects the AIndex-th (1-based) footnote, endnote or comment story of the document (footnotes
  // first, then endnotes, then comments, each followed by the text boxes with text anchored in
  // it); False when there is no such story. The stories are gathered afresh when AIndex is 1.
  // Notes belong to the main text: they are filled with it, whatever NeedHeaderFooterProc says.
  bool SelectNote(int AIndex);
  // The stories that belong to a range of the main text (a table band's row, say): the text boxes
  // with text anchored in it, then the footnotes, endnotes and comments whose references stand in it.
  std::vector<TRangeSource> RegionsOf(const word::Range& ARange);
  // Sections are read afresh for each parse.
  void ForgetHeaderFooterStories() { HeaderFooterDoc = word::Document(); }

 private:
  // The distinct header (or footer) stories of WDoc, gathered once per document and parse.
  const std::vector<word::Range>& HeaderFooterStories(bool AHeader);

  word::Document HeaderFooterDoc;  // the document HeaderFooterRanges belong to
  std::vector<word::Range> HeaderFooterRanges[2];  // headers, footers
  std::vector<word::Range> NoteRanges;  // SelectNote's stories, from its last call with 1
};

}  // namespace kestrane
