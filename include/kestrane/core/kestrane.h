// The report component TKestrane and the types of its configuration: the tag marks, the set of
// pipeline steps, the list of named datasets and the event types. TKestrane holds the whole
// configuration of a report; the live state of a report run (its Word, the document, the data
// pool text, the totals) is kept on the source side and is not part of this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kestrane/automation/word.h"
#include "kestrane/host/classes.h"
#include "kestrane/host/collections.h"
#include "kestrane/host/db.h"
#include "kestrane/host/strings.h"

namespace kestrane {

class TPicture;
class TStream;
class TKestrane;
class ReportRun;
class Engine;

// The version label every component reports, whatever was assigned to Version.
inline constexpr const char* kKestraneVersion = "TKestrane 2.0";

// The steps of the parse pipeline, in the order in which it runs them.
enum TKestraneStepItem : std::uint8_t {
  rs10_CustTagValues,
  rs20_DatasetList,
  rs30_FillTables,
  rs40_DataPool,
  rs50_Conditions,
  rs60_Numerators,
  rs70_OnTag,
};
inline constexpr int kKestraneStepCount = 7;

// A set of steps kept in one byte: bit n set means the step with ordinal n is enabled.
class TKestraneSteps {
 public:
  constexpr TKestraneSteps() = default;
  constexpr TKestraneSteps(std::initializer_list<TKestraneStepItem> items) {
    for (TKestraneStepItem item : items) Include(item);
  }
  static constexpr TKestraneSteps All() { return FromBits(kAllBits); }
  // Bits above the seventh are dropped.
  static constexpr TKestraneSteps FromBits(std::uint8_t bits) {
    TKestraneSteps s;
    s.bits_ = static_cast<std::uint8_t>(bits & kAllBits);
    return s;
  }

  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool Contains(TKestraneStepItem item) const { return (bits_ & Bit(item)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TKestraneSteps& Include(TKestraneStepItem item) {
    bits_ = static_cast<std::uint8_t>(bits_ | Bit(item));
    return *this;
  }
  constexpr TKestraneSteps& Exclude(TKestraneStepItem item) {
    bits_ = static_cast<std::uint8_t>(bits_ & ~Bit(item));
    return *this;
  }

  friend constexpr TKestraneSteps operator+(TKestraneSteps a, TKestraneSteps b) {
    return FromBits(static_cast<std::uint8_t>(a.bits_ | b.bits_));
  }
  friend constexpr TKestraneSteps operator-(TKestraneSteps a, TKestraneSteps b) {
    return FromBits(static_cast<std::uint8_t>(a.bits_ & ~b.bits_));
  }
  friend constexpr TKestraneSteps operator*(TKestraneSteps a, TKestraneSteps b) {
    return FromBits(static_cast<std::uint8_t>(a.bits_ & b.bits_));
  }
  friend constexpr bool operator==(TKestraneSteps, TKestraneSteps) = default;

 private:
  static constexpr std::uint8_t kAllBits = (1u << kKestraneStepCount) - 1;
  static constexpr std::uint8_t Bit(TKestraneStepItem item) {
    return static_cast<std::uint8_t>(1u << item);
  }
  std::uint8_t bits_ = 0;
};
static_assert(sizeof(TKestraneSteps) == 1);

// Answers a tag that no other step filled: TagValue comes in as the tag's name and goes out as
// its text.
using TKestraneOnTagEvent = std::function<void(TObject* Sender, std::string& TagValue)>;
// Runs SQL text of the data pool and hands back an open dataset, which stays the caller's.
using TKestraneOnNeedSLQEvent =
    std::function<void(TObject* Sender, std::string SQLstring, TDataSet*& ResultDataset)>;
// Adjusts the text of a field value before it is used.
using TKestraneOnGetFieldValue =
    std::function<void(TObject* Sender, TField* Field, std::string& Value)>;

// Asks a yes/no question (SaveDoc's overwrite question); True is yes. Without a hook the answer
// is No, so nothing is overwritten.
using TConfirmDialog = std::function<bool(const std::string& AText)>;
// Displays an error that the component swallows (a failing Quit in CloseWord). Without a hook:
// one line on stderr.
using TExceptionDisplay = std::function<void(const std::string& AMessage)>;
enum class TKestraneConditions { Classic, Values };

// The two strings that enclose a tag in the template.
class TKestraneMarks : public TPersistent {
 public:
  const std::string& Prefix() const { return FPrefix; }
  void SetPrefix(const std::string& value) { FPrefix = value; }
  const std::string& Postfix() const { return FPostfix; }
  void SetPostfix(const std::string& value) { FPostfix = value; }

  void Assign(const TPersistent& source) override;  // from another TKestraneMarks
  std::string ClassName() const override { return "TKestraneMarks"; }

 private:
  std::string FPrefix;
  std::string FPostfix;
};

// One named dataset of a component's list. The name is always kept in upper case; the dataset is
// not owned.
class TKestraneDSItem : public TCollectionItem {
 public:
  // Appends the item to Collection and names it "DS" + the number of items after the append.
  explicit TKestraneDSItem(TCollection* Collection);

  const std::string& DSName() const { return FDSName; }
  // Raises "DSName value can not be empty!" (keeping the old name) when Value is blank;
  // otherwise stores Value upper-cased, blanks included.
  void SetDsName(const std::string& Value);
  TDataSet* Dataset() const { return FDataset; }
  void SetDataset(TDataSet* Value);

  void Assign(const TPersistent& Source) override;  // name (validated) and dataset
  std::string ClassName() const override { return "TKestraneDSItem"; }

 protected:
  std::string GetDisplayName() const override { return FDSName; }

 private:
  std::string FDSName;
  TDataSet* FDataset = nullptr;
};

// The component's list of named datasets.
class TKestraneDatasets : public TCollection {
 public:
  explicit TKestraneDatasets(TPersistent* AOwner);

  TKestraneDSItem* Add();
  // A new entry holding ADataset under AName. When AName is blank the entry stays in the list
  // with its default name and the dataset, and the name error is raised.
  TKestraneDSItem* Add(TDataSet* ADataset, const std::string& AName);
  // The dataset of the first entry whose name equals AName without regard to letter case;
  // nullptr when there is none or it has no dataset.
  TDataSet* FindDsByName(const std::string& AName) const;
  // FindDsByName, raising "TKestraneDatasets.GetDsByName: "name" not found!" instead of nullptr.
  TDataSet* GetDsByName(const std::string& AName) const;
  TKestraneDSItem* GetDsItem(int Index) const;
  void SetDsItem(int Index, const TKestraneDSItem& Value);
  void SetItem(int index, const TCollectionItem& value) override;

  std::string ClassName() const override { return "TKestraneDatasets"; }

 protected:
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};

class TKestrane : public TComponent {
 public:
  explicit TKestrane(TComponent* AOwner = nullptr);
  ~TKestrane() override;

  // Published properties, in the order in which they are stored.
  bool TableCaptionsBold() const { return FTableCaptionsBold; }
  void SetTableCaptionsBold(bool Value) { FTableCaptionsBold = Value; }
  const std::string& Filename() const { return FFilename; }
  void SetFilename(const std::string& Value) { FFilename = Value; }
  bool SavePrompt() const { return FSavePrompt; }
  void SetSavePrompt(bool Value) { FSavePrompt = Value; }
  TKestraneMarks& Marks() { return *FMarks; }
  const TKestraneMarks& Marks() const { return *FMarks; }
  void SetMarks(const TKestraneMarks& Value);  // copies both strings into the component's own marks
  TKestraneSteps Steps() const { return FSteps; }
  void SetSteps(TKestraneSteps Value) { FSteps = Value; }
  TStrings& CustTagValues() { return *FCustTagValues; }
  const TStrings& CustTagValues() const { return *FCustTagValues; }
  void SetCustTagValues(const TStrings& Value);  // copies the lines
  const TKestraneOnTagEvent& OnTag() const { return FOnTag; }
  void SetOnTag(TKestraneOnTagEvent Value) { FOnTag = std::move(Value); }
  const TKestraneOnNeedSLQEvent& OnNeedSQL() const { return FOnNeedSQL; }
  void SetOnNeedSQL(TKestraneOnNeedSLQEvent Value) { FOnNeedSQL = std::move(Value); }
  const TKestraneOnGetFieldValue& OnGetSQLValue() const { return FOnGetSQLValue; }
  void SetOnGetSQLValue(TKestraneOnGetFieldValue Value) { FOnGetSQLValue = std::move(Value); }
  const TKestraneOnGetFieldValue& OnGetTXTValue() const { return FOnGetTXTValue; }
  void SetOnGetTXTValue(TKestraneOnGetFieldValue Value) { FOnGetTXTValue = std::move(Value); }
  TKestraneDatasets& DataSetList() { return *FDSList; }
  const TKestraneDatasets& DataSetList() const { return *FDSList; }
  void SetDSList(const TKestraneDatasets& Value);  // copies the entries
  bool AutoTables() const { return FAutoTables; }
  void SetAutoTables(bool Value) { FAutoTables = Value; }
  bool Aggregation() const { return FAggregation; }
  void SetAggregation(bool Value) { FAggregation = Value; }
  // Always "TKestrane 2.0": a value written (say, from an older stored form) is kept aside unread.
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& Value);
  bool TextTables() const { return FTxtTables; }
  void SetTextTables(bool Value) { FTxtTables = Value; }
  bool NeedHeaderFooterProc() const { return FNeedHeaderFooterProc; }
  void SetNeedHeaderFooterProc(bool Value) { FNeedHeaderFooterProc = Value; }
  bool RunMacro() const { return FRunMacro; }
  void SetRunMacro(bool Value) { FRunMacro = Value; }
  // Whether the custom tag values are template code (the default): a value that holds the tag of
  // a later line or of a later step is filled by it. Off, every value is data and stands as it is
  // given. The plain entry point, the commands, the server and the Python module turn it off
  // unless asked (expandParams). Field values, totals, cells and OnTag answers are always data,
  // and in the data pool a value is one SQL literal either way.
  bool ExpandParams() const { return FExpandParams; }
  void SetExpandParams(bool Value) { FExpandParams = Value; }
  // Whether a parse keeps the document's edits for Undo while one of the application's handlers
  // (OnTag, OnNeedSQL, OnGetSQLValue, OnGetTXTValue, OnConfirm, OnException, OnWarning) is
  // attached, as such a handler may undo what the steps did (the default). A parse with no handler
  // attached, or with this off, records nothing: the history a parse leaves is empty either way.
  // The plain entry point turns it off: its handlers are its own.
  bool UndoForHandlers() const { return FUndoForHandlers; }
  void SetUndoForHandlers(bool Value) { FUndoForHandlers = Value; }
  // LibreOffice's PDF export filter options for the PDFs the component saves (word::PdfFilterOptions:
  // PDF/A and tagged); "" for the filter's own.
  const std::string& PdfExportOptions() const { return FPdfExportOptions; }
  void SetPdfExportOptions(std::string Value) { FPdfExportOptions = std::move(Value); }

  // Values that are more than plain text, each named by a custom tag's NAME or by DS.FIELD (any
  // letter case), one a line. A value is never read as markup unless its name is listed here.
  // HtmlValues, MarkdownValues: the value becomes native formatting (paragraphs, runs, lists,
  // links, tables). LinkFields: DS.FIELD=DS.URLFIELD lines; the field is written as a hyperlink
  // to the other field's URL of the same record (http, https and mailto only). MergeEqualFields:
  // consecutive rows of a dataset table or text table whose cells of that field hold equal
  // values are merged into one cell, vertically.
  TStrings& HtmlValues() { return *FHtmlValues; }
  const TStrings& HtmlValues() const { return *FHtmlValues; }
  TStrings& MarkdownValues() { return *FMarkdownValues; }
  const TStrings& MarkdownValues() const { return *FMarkdownValues; }
  TStrings& LinkFields() { return *FLinkFields; }
  const TStrings& LinkFields() const { return *FLinkFields; }
  TStrings& MergeEqualFields() { return *FMergeEqualFields; }
  const TStrings& MergeEqualFields() const { return *FMergeEqualFields; }
  // The dataset Word's MERGEFIELD fields are filled from; empty: the only dataset of the list,
  // else the first that has the field.
  const std::string& MergeData() const { return FMergeData; }
  void SetMergeData(const std::string& Value) { FMergeData = Value; }
  // Word's merge to a new document: the dataset whose every record gets a copy of the main text,
  // each a section of its own on a new page ("": none). Sub-reports do not inherit it.
  const std::string& Merge() const { return FMerge; }
  void SetMerge(const std::string& Value) { FMerge = Value; }
  // Content controls filled from a value stay in the report as controls; by default they are
  // removed and their content kept.
  bool KeepControls() const { return FKeepControls; }
  void SetKeepControls(bool Value) { FKeepControls = Value; }
  // XML that replaces the template's custom XML part whose root has the same namespace, before
  // the content controls bound to it are filled ("": the template's own data).
  const std::string& XmlData() const { return FXmlData; }
  void SetXmlData(const std::string& Value) { FXmlData = Value; }

  // Public, not stored.
  // The engine whose service instance, opened templates and format settings the component uses:
  // the process's (Engine::Process) until one of its own is set. The engine must outlive the
  // component's use of it.
  Engine& GetEngine() const { return *FEngine; }
  void SetEngine(Engine& AEngine);
  // The component's own dialog hooks; while empty, the application's (SetConfirmDialog,
  // SetExceptionDisplay) answer.
  const TConfirmDialog& OnConfirm() const { return FOnConfirm; }
  void SetOnConfirm(TConfirmDialog Value) { FOnConfirm = std::move(Value); }
  const TExceptionDisplay& OnException() const { return FOnException; }
  void SetOnException(TExceptionDisplay Value) { FOnException = std::move(Value); }
  // Told of what a report left out and went on without (a picture over MaxPicturePixels), with
  // its place; nothing is told when unset.
  const TExceptionDisplay& OnWarning() const { return FOnWarning; }
  void SetOnWarning(TExceptionDisplay Value) { FOnWarning = std::move(Value); }
  // The most pixels a picture of a field may have (0, the default: any): a larger one is left out
  // of the report, its tag removed, and OnWarning told which field and record it was.
  long long MaxPicturePixels() const { return FMaxPicturePixels; }
  void SetMaxPicturePixels(long long Value) { FMaxPicturePixels = Value; }
  // How conditions are read. Classic (the default): a condition is a whole number. Values: what
  // is no whole number may also compare values, combine with and, or, not and parentheses, and
  // leave out %ELSE; a whole number keeps its classic meaning.
  TKestraneConditions Conditions() const { return FConditions; }
  void SetConditions(TKestraneConditions Value) { FConditions = Value; }
  // False (the default): a field tag with a colon names a field of that name, as it always has.
  // True: <#DS.FIELD:PICTURE> is the field under a number or date picture, wherever it stands.
  bool TagFormats() const { return FTagFormats; }
  void SetTagFormats(bool Value) { FTagFormats = Value; }
  // Asks the question, or shows the error, through the component's hook or the application's.
  bool Confirm(const std::string& AText) const;
  void ShowError(const std::string& AMessage) const;
  bool Word_Visible() const;  // the current document was shown to the user
  bool KeepServiceWordInstanceInMemory() const { return FKeepServiceWordInstanceInMemory; }
  void SetKeepServiceWordInstanceInMemory(bool Value);

  std::string ClassName() const override { return "TKestrane"; }

  // The live state of the report run, for the engine's own sources (an incomplete type here).
  ReportRun& Run() const { return *FRun; }

  // ---- Word instances and the template (word_instances.cpp) ----
  // Quits the previous hidden report, copies Filename to a temporary document and opens the copy
  // in a new, invisible Word. Raises "Template " + Filename + " not found!" when it is missing.
  void OpenTemplate();
  // The same for a new document based on AWordDotTemplateFile, opened as it is (no copy).
  void CreateEmptyDoc(const std::string& AWordDotTemplateFile);
  // Hands the document to the user: Word visible, maximized, scrolled to the top.
  void ShowWord();
  // Quits the report's Word unless its document was shown. A failing quit goes to the
  // application's exception display (SetExceptionDisplay) and is not raised.
  void CloseWord();
  // CloseWord, then forgets Word whatever happened (a shown document stays open).
  void UnloadWord();
  // The major number of Word's version text, -1 when it has none.
  int GetWordMainVer();

  // ---- The pipeline (pipeline.cpp) ----
  void Parse();     // OpenTemplate + xParse
  void PreParse();  // OpenTemplate only
  // Runs the enabled steps on the document already open, then settles it (fields updated, undo
  // cleared, saved flag from SavePrompt); the quotes option and panes are restored whatever happens.
  void xParse();

  // ---- The finished document (document_members.cpp, over output/) ----
  void Preview();  // Parse, ShowWord, Reset
  void Print();    // xPrint(1)
  void xPrint(int Copies);
  // Saves in Word's document format. An existing AFileName is overwritten only when the
  // application's confirmation dialog (SetConfirmDialog) answers yes.
  void SaveDoc(const std::string& AFileName);
  // Appends the document, saved in AWordFormat, to st; the component then holds an equal,
  // unnamed document.
  void SaveDocToStream(TStream& st, int AWordFormat);
  // Points Word's file-open folder at Dir; a Dir of fewer than two characters, blanks and control
  // characters trimmed, is ignored.
  void ChangeFileOpenDir(const std::string& Dir);

  // ---- Pictures (document_members.cpp, over template/pictures), while a document is open ----
  // Inserts the picture file at the selection, which it replaces; in a text box the picture is
  // shrunk, proportions kept, to fit the box, and in a table cell to fit the cell's width.
  // Returns the inserted picture.
  word::InlineShape InsertPictureFromFile(const std::string& AFileName);
  // The same for a picture object (nothing for nullptr).
  void InsertPicture(const TPicture* APicture);

  // Normalises line breaks for Word: CR LF and LF both become CR LF; a lone CR stays.
  static std::string CleanText(const std::string& ASource);

 protected:
  // Entries of DataSetList whose dataset goes away keep their names and lose the dataset.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<ReportRun> FRun;  // the live state of the report run
  Engine* FEngine;
  TConfirmDialog FOnConfirm;
  TExceptionDisplay FOnException;
  TExceptionDisplay FOnWarning;
  long long FMaxPicturePixels = 0;
  TKestraneConditions FConditions = TKestraneConditions::Classic;
  bool FTagFormats = false;
  std::unique_ptr<TKestraneMarks> FMarks;
  bool FTableCaptionsBold = true;
  bool FSavePrompt = false;
  std::string FFilename;
  TKestraneOnTagEvent FOnTag;
  TKestraneOnNeedSLQEvent FOnNeedSQL;
  TKestraneOnGetFieldValue FOnGetSQLValue;
  TKestraneOnGetFieldValue FOnGetTXTValue;
  std::unique_ptr<TStringList> FCustTagValues;
  std::unique_ptr<TStringList> FHtmlValues, FMarkdownValues, FLinkFields, FMergeEqualFields;
  std::string FMergeData, FMerge, FXmlData;
  bool FKeepControls = false;
  std::unique_ptr<TKestraneDatasets> FDSList;
  TKestraneSteps FSteps;
  bool FAutoTables = true;
  bool FAggregation = true;
  bool FTxtTables = false;
  bool FNeedHeaderFooterProc = false;
  bool FRunMacro = false;
  bool FExpandParams = true;
  bool FUndoForHandlers = true;
  std::string FPdfExportOptions;
  std::string FVersion;
  bool FKeepServiceWordInstanceInMemory = true;
};

// Whether a Word object handle is empty or its object has gone (quit or closed).
template <class THandle>
bool IsDispatchDead(const THandle& V) {
  return V.IsDead();
}

// ---- Report composition (output/composition.cpp) ----
// Runs the template AFileName as a sub-report with AReport's settings and datasets (at their
// current records) and inserts the result at AReport's insertion point, which moves behind it.
// AParams: name=value items in comma text; they replace AReport's parameters of the same name.
// Nothing happens when the file does not exist.
void InsertReport(TKestrane& AReport, const std::string& AFileName, const std::string& AParams);
// The same for a template also open as AImage (what AFileName holds, as it stands in memory): the
// sub-report starts from a copy of AImage, so that text its parent's steps wrote stays a value.
void InsertReport(TKestrane& AReport, const std::string& AFileName, const std::string& AParams,
                  const word::Document& AImage);

// A macro the Words of the engine's reports run (a data pool's <RUN…>, Word.Run), before those
// every application runs (word::RegisterGlobalMacro); an empty function removes it. Safe to
// change while reports run on other threads.
void RegisterGlobalMacro(Engine& AEngine, const std::string& AName,
                         std::function<void(word::Application&)> AMacro);

// ---- Dialog hooks that applications set ----
// An engine's hooks serve the components that use it and have no hook of their own (SetOnConfirm,
// SetOnException); the process's engine's are the application's defaults behind every other
// engine's. Safe to set while reports run on other threads.
void SetConfirmDialog(Engine& AEngine, TConfirmDialog ADialog);
void SetExceptionDisplay(Engine& AEngine, TExceptionDisplay ADisplay);
// Asks the engine's hook, else the process engine's; without either the answer is No.
bool ConfirmDialog(Engine& AEngine, const std::string& AText);
// Shows the message with the engine's hook, else the process engine's; without either on stderr.
void ShowException(Engine& AEngine, const std::string& AMessage);
// The same on the process's engine: the application's defaults.
void SetConfirmDialog(TConfirmDialog ADialog);
bool ConfirmDialog(const std::string& AText);
void SetExceptionDisplay(TExceptionDisplay ADisplay);
void ShowException(const std::string& AMessage);

}  // namespace kestrane
