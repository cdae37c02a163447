// The objects behind the object model's handles. An application owns its documents, a document its
// window, a window its selection; handles hold these by shared pointer and ask them whether they
// are still alive before every call. Documents and ranges point back weakly, so that a quit
// application (or a dropped one) leaves every handle dead rather than dangling.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/model/doc_model.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/formats/external.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::detail {

struct DocState;
struct WindowState;
struct RangeState;

struct Clipboard;
struct ChartSites;

struct AppState {
  bool alive = true;
  bool visible = false;
  int windowState = wdWindowStateNormal;
  int displayAlerts = wdAlertsAll;
  bool replaceQuotes = true;
  bool printBackground = true;
  std::vector<std::shared_ptr<DocState>> documents;
  std::weak_ptr<DocState> active;
  std::map<std::string, std::function<void()>> macros;  // by upper-case name
  std::shared_ptr<const MacroTable> globalMacros;  // the engine's, looked in before the process's
  std::string openDirectory;
  std::string printCommand = "lp";
  std::string viewerCommand;
  std::chrono::milliseconds conversionTimeout = kConversionTimeout;  // of one LibreOffice conversion
  std::shared_ptr<ConverterPool> converters;  // null: the process's
  std::string pdfFilterOptions;                 // LibreOffice's PDF export options
  long long maxPicturePixels = 0;  // AddPicture's bound (0: none)
  std::shared_ptr<Clipboard> clipboard;  // Copy and Paste: formatted content and its text
  bool clipboardOpen = false;            // OpenClipboard until CloseClipboard
  int documentCounter = 0;
  std::weak_ptr<AppState> self;

  void Check() const;
  std::shared_ptr<DocState> ActiveDocument() const;  // throws when there is none
  std::string Resolve(const std::string& fileName) const;
  // How this application's conversions to ext go.
  Conversion ConversionTo(const std::string& ext) const;
};

struct DocState {
  std::weak_ptr<AppState> app;
  bool alive = true;
  std::unique_ptr<ooxml::OoxmlDocument> doc;
  std::string name;
  std::string fullName;
  std::uint64_t savedAt = 0;  // the model's edit count when last saved
  bool savedFlag = true;      // Saved put False without an edit
  long fieldsKept = 0;        // fields the last Fields.Update could not compute
  std::shared_ptr<WindowState> window;
  std::unique_ptr<model::Story> emptyHeader;  // the header of a section that has none
  // Where Document.Charts found the charts last, kept while the model is unchanged (charts.cpp).
  std::shared_ptr<ChartSites> charts;
  std::weak_ptr<DocState> self;

  void Check() const;
  model::DocModel& Model() { return doc->Model(); }
  bool Saved() const { return savedFlag && doc->Model().EditCount() == savedAt; }
  void Close();
};

// A span of one story. The selection is one of these that can move between stories.
struct RangeState {
  std::weak_ptr<DocState> doc;
  std::weak_ptr<WindowState> window;  // set for a window's selection
  model::LiveSpan span;
  bool activeEnd = true;  // the selection's active end (true: End)
  // Find: the previous hit of this object and whether the last search found something.
  bool found = false;
  long hitStart = -1, hitEnd = -1;
  std::uint64_t hitStamp = 0;
  const model::Story* hitStory = nullptr;
  // For a Tables collection made from this span: the top-level tables of the whole story
  // (Document.Tables) rather than the tables holding the span's start.
  bool storyTables = false;
  // For Table.Tables: the tables of this level that begin inside the span (a table's range), that
  // is the tables nested directly in it. 0: not such a collection.
  int nestedLevel = 0;
  // Formatting set on a collapsed selection, for what is typed next at that place.
  std::uint32_t pendingRun = 0;
  bool hasPending = false;
  long pendingPos = -1;
  std::uint64_t pendingStamp = 0;

  RangeState() = default;
  RangeState(const RangeState&) = delete;
  RangeState& operator=(const RangeState&) = delete;
  ~RangeState();

  // The document, checked alive, and the story.
  std::shared_ptr<DocState> Doc() const;
  model::Story& Story() const;
  void MoveTo(model::Story* story, long start, long end);
  void Set(long start, long end);  // clamped to the story
  long Start() const { return span.start; }
  long End() const { return span.end; }
  bool IsSelection() const { return !window.expired(); }

  static std::shared_ptr<RangeState> Make(const std::shared_ptr<DocState>& doc, model::Story* story,
                                          long start, long end);
};

// A table, a row, a cell or a collection of them. The table is found again at every call from a
// live position at its start, so edits elsewhere never leave it stale.
struct TableRef {
  std::shared_ptr<RangeState> anchor;  // collapsed at the table's first position
  int depth = 1;
  long row = 0;      // a row (and its cells): 1-based
  long lastRow = 0;  // cells of a selection: rows row..lastRow
  long cell = 0;     // a cell or a column: 1-based
  bool columns = false;
};

struct WindowState {
  std::weak_ptr<DocState> doc;
  std::shared_ptr<RangeState> selection;
  int viewType = wdPrintView;
  int seekView = wdSeekMainDocument;
  int splitSpecial = wdPaneNone;
  int windowState = wdWindowStateNormal;
  int hScroll = 0, vScroll = 0;
  long mainStart = 0, mainEnd = 0;  // where the selection stood in the main text before a seek
  // The shape Shape.Select chose: selected while the selection stays where that put it (its
  // anchor) and the document is unchanged.
  std::uint32_t selectedShape = 0;
  long selectedShapeAt = -1;
  std::uint64_t selectedShapeEdits = 0;

  std::shared_ptr<DocState> Doc() const;
};

// A field: found again at every call from a collapsed live position where its opening anchor
// stands, and its place among the fields that open there.
struct FieldRef {
  std::shared_ptr<RangeState> at;
  int ordinal = 0;
};

// A custom XML part of a document, by its part name.
struct CustomXmlRef {
  std::shared_ptr<DocState> doc;
  std::string part;
};

// A content control, found the same way.
struct ControlRef {
  std::shared_ptr<RangeState> at;
  int ordinal = 0;
};

// ---- shared helpers of the object model ----

// Text as the model stores it: CR, LF and CRLF make paragraph marks; other control characters
// that a position cannot hold are dropped.
std::u16string NormalizeText(const std::string& utf8);
// The run a new text at [start, end) takes.
std::uint32_t RunForInsertion(const model::Story& story, long start, long end);
// Sets a range to [start, end), widened so that a span reaching into a table from outside it (or out
// of a table) covers whole rows of that table.
void SetCoveringRows(RangeState& r, long start, long end);
// Replaces [start, end) of the range's story by text and returns the new end.
long WriteText(RangeState& r, long start, long end, const std::u16string& text,
               const std::uint32_t* run = nullptr);

std::shared_ptr<DocState> OpenDocument(const std::shared_ptr<AppState>& app,
                                       const std::string& path);
// A file read as Documents.Add reads it, without making it a document of the application.
std::unique_ptr<ooxml::OoxmlDocument> LoadFile(const std::string& path);
void SaveDocument(DocState& doc, const std::string& path, int format);
// A document from its bytes; name is how messages name it and tells its kind by extension, path
// is the file it came from ("" for none).
std::unique_ptr<ooxml::OoxmlDocument> LoadBytes(std::string bytes, const std::string& name,
                                                const std::string& path);
// The bytes SaveDocument would write, without writing them.
std::string DocumentBytes(DocState& doc, int format);
// The document as a package for LibreOffice to convert or print: external references (linked
// pictures and the like) dropped, so that it fetches and reads nothing the document names.
std::string BytesForLibreOffice(ooxml::OoxmlDocument& doc);
// The same for a package's bytes (name says what they are in messages).
std::string PackageForLibreOffice(std::string docx, const std::string& name);
// A package for LibreOffice converted to ext within timeout, in a private temporary folder of its
// own that goes before returning (stem names the file LibreOffice gets), as `how` says. Errors
// start with what.
std::string ConvertedPackage(std::string docx, const std::string& stem, const std::string& ext,
                             std::chrono::milliseconds timeout, const std::string& what, const Conversion& how);

[[noreturn]] void NotImplemented(const std::string& what);
// MoveRight(wdCell): to the next cell, selecting its text; past the last cell a new row like the
// last one is appended first.
void MoveToNextCell(RangeState& selection, long count);
// FormattedText put: a copy of source with its formatting replaces target's text; whole rows
// copied onto a selection in rows go in above the selected rows.
void PutFormattedText(RangeState& target, const std::shared_ptr<RangeState>& source);

}  // namespace kestrane::word::detail
