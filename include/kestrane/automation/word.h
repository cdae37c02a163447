// The document engine's object model: Word's automation objects, by Word's names, over real
// WordprocessingML documents. Every object is a cheap reference-counted handle; copies share the
// same object. A default-constructed handle is empty and counts as dead, and so does every handle of
// a quit application or a closed document: any call on a dead handle raises kestrane::Exception.
//
// Conventions: Word's read properties are plain getters (`Start()`), writes are `SetXxx` (`SetStart`);
// methods keep Word's names and argument order with Word's defaults. Strings are UTF-8; positions
// count UTF-16 code units within one story, as Word counts them.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrane/automation/services.h"
#include "kestrane/host/exception.h"

namespace kestrane::word {

// ---- Word's enumeration values -----------------------------------------------------------------
inline constexpr int wdCharacter = 1;
inline constexpr int wdWord = 2;
inline constexpr int wdParagraph = 4;
inline constexpr int wdLine = 5;
inline constexpr int wdStory = 6;
inline constexpr int wdCell = 12;
inline constexpr int wdRow = 10;

inline constexpr int wdMove = 0;
inline constexpr int wdExtend = 1;

inline constexpr int wdFindStop = 0;
inline constexpr int wdFindContinue = 1;
inline constexpr int wdFindAsk = 2;

inline constexpr int wdReplaceNone = 0;
inline constexpr int wdReplaceOne = 1;
inline constexpr int wdReplaceAll = 2;

inline constexpr int wdWithInTable = 12;
inline constexpr int wdStartOfRangeRowNumber = 13;
inline constexpr int wdEndOfRangeRowNumber = 14;
inline constexpr int wdStartOfRangeColumnNumber = 16;

inline constexpr int wdDeleteCellsShiftLeft = 0;
inline constexpr int wdDeleteCellsShiftUp = 1;
inline constexpr int wdDeleteCellsEntireRow = 2;
inline constexpr int wdDeleteCellsEntireColumn = 3;

inline constexpr int wdAdjustNone = 0;

inline constexpr int wdCollapseStart = 1;
inline constexpr int wdCollapseEnd = 0;

inline constexpr int msoShapeTypeOther = 1;
inline constexpr int msoGroup = 6;
inline constexpr int msoPicture = 13;
inline constexpr int msoTextBox = 17;

inline constexpr int wdInlineShapePicture = 3;

inline constexpr int wdSeekMainDocument = 0;
inline constexpr int wdSeekCurrentPageHeader = 9;
inline constexpr int wdSeekCurrentPageFooter = 10;

inline constexpr int wdPaneNone = 0;
inline constexpr int wdNormalView = 1;
inline constexpr int wdPrintView = 3;

inline constexpr int wdWindowStateNormal = 0;
inline constexpr int wdWindowStateMaximize = 1;
inline constexpr int wdWindowStateMinimize = 2;

inline constexpr int wdDoNotSaveChanges = 0;
inline constexpr int wdSaveChanges = -1;
inline constexpr int wdPromptToSaveChanges = -2;

inline constexpr int wdAlertsNone = 0;
inline constexpr int wdAlertsAll = -1;

// Story types, as Range.StoryType reports them.
inline constexpr int wdMainTextStory = 1;
inline constexpr int wdFootnotesStory = 2;
inline constexpr int wdEndnotesStory = 3;
inline constexpr int wdCommentsStory = 4;
inline constexpr int wdEvenPagesHeaderStory = 6;
inline constexpr int wdPrimaryHeaderStory = 7;
inline constexpr int wdEvenPagesFooterStory = 8;
inline constexpr int wdPrimaryFooterStory = 9;
inline constexpr int wdFirstPageHeaderStory = 10;
inline constexpr int wdFirstPageFooterStory = 11;
inline constexpr int wdTextFrameStory = 5;

// Save formats.
inline constexpr int wdFormatDocument = 0;
inline constexpr int wdFormatTemplate = 1;
inline constexpr int wdFormatText = 2;
inline constexpr int wdFormatRTF = 6;
inline constexpr int wdFormatUnicodeText = 7;
inline constexpr int wdFormatHTML = 8;
inline constexpr int wdFormatFilteredHTML = 10;
inline constexpr int wdFormatXMLDocument = 12;
inline constexpr int wdFormatDocumentDefault = 16;
inline constexpr int wdFormatPDF = 17;
inline constexpr int wdFormatOpenDocumentText = 23;

inline constexpr int wdColorAutomatic = -16777216;

// Engine extension: the languages formatted content may be written in (Range.InsertMarkup).
enum class Markup { Html, Markdown };

namespace detail {
struct AppState;
struct DocState;
struct WindowState;
struct RangeState;
struct TableRef;
struct FieldRef;
struct ControlRef;
struct CustomXmlRef;
struct PageSetupRef;
struct ShapeRef;
struct InlineShapeRef;
struct ChartRef;
}  // namespace detail

// Every object of the model is a handle: a shared reference to the engine object it stands for,
// copied freely; a default-made handle refers to nothing. Engine code reaches the object through
// State(); handles of the same object compare equal.
template <class S>
class Handle {
 public:
  Handle() = default;
  // Engine use: wraps an engine object.
  explicit Handle(std::shared_ptr<S> s) : state_(std::move(s)) {}
  const std::shared_ptr<S>& State() const { return state_; }

 protected:
  std::shared_ptr<S> state_;
};

class Application;
class Documents;
class Document;
class Windows;
class Window;
class View;
class Pane;
class Selection;
class PageSetup;
class Range;
class Find;
class Font;
class Fields;
class Field;
class ContentControls;
class CustomXMLParts;
class ContentControl;
class Options;
class Tables;
class Table;
class Rows;
class Row;
class Cells;
class Cell;
class Columns;
class Column;
class Shapes;
class Shape;
class ShapeRange;
class TextFrame;
class InlineShapes;
class InlineShape;
class Sections;
class Notes;
class Note;
class Hyperlinks;
class Charts;
class Chart;

// Creates an automation object: "Word.Application" (any letter case) gives a new engine
// application; any other name raises "Invalid class string".
Application CreateOleObject(const std::string& progId);

// Macros applications run as Word runs those of the global template: Run looks in the table the
// application was given (SetGlobalMacros: its engine's), then in the process's (RegisterGlobalMacro),
// when the application has no macro of that name (names compare without regard to letter case).
// The macro is given the application that runs it. An empty function removes the macro. Safe to
// change while other threads run macros.
class MacroTable {
 public:
  using Macro = std::function<void(Application&)>;
  MacroTable();
  ~MacroTable();
  MacroTable(const MacroTable&) = delete;
  MacroTable& operator=(const MacroTable&) = delete;

  void Register(const std::string& name, Macro macro);
  Macro Find(const std::string& name) const;  // empty for none

 private:
  struct Entries;
  std::unique_ptr<Entries> entries_;
};

// The process's table, the last every application looks in.
void RegisterGlobalMacro(const std::string& name, std::function<void(Application&)> macro);

// A picture over the application's SetMaxPicturePixels, refused by AddPicture.
class PictureTooLarge : public Exception {
 public:
  using Exception::Exception;
};

class Application : public Handle<detail::AppState> {
 public:
  using Handle::Handle;
  bool IsDead() const;

  bool Visible() const;
  // True hands the active document to the user: saved in the per-user folder and shown in the
  // viewer, when one is configured or found.
  void SetVisible(bool visible);
  word::Documents Documents() const;
  word::Selection Selection() const;
  // A put addressed to the Selection property itself: Word applies it to the selected text.
  void SetSelection(const std::string& text);
  word::Options Options() const;
  std::string Version() const;  // "16.0"
  void Activate();
  word::Window ActiveWindow() const;
  word::Document ActiveDocument() const;
  word::Application GetApplication() const;  // Word's Application.Application: this object
  int WindowState() const;
  void SetWindowState(int state);
  void Quit(int saveChanges = wdDoNotSaveChanges, int originalFormat = 0, int routeDocument = 0);
  void Run(const std::string& macroName);
  void ChangeFileOpenDirectory(const std::string& directory);

  // Engine settings that Word takes from the desktop: macros for Run, the print command
  // (`lp` by default) and the program that shows a document handed to the user.
  void RegisterMacro(const std::string& name, std::function<void()> macro);
  // The table of global macros Run looks in before the process's; none by default.
  void SetGlobalMacros(std::shared_ptr<const MacroTable> macros);
  // The clipboard of this application, as the desktop's: opened by one user at a time (False
  // while it is open), its text read and replaced (a text put pastes as typed text), emptied.
  bool OpenClipboard();
  void CloseClipboard();
  std::string ClipboardText() const;
  void SetClipboardText(const std::string& text);
  void EmptyClipboard();
  void SetPrintCommand(const std::string& command);
  // How long one conversion by LibreOffice (a save as PDF, ODT, RTF, HTML; printing) may take
  // before it is stopped and reported as an error: 3 minutes unless set.
  void SetConversionTimeout(std::chrono::milliseconds timeout);
  // The resident converters this application's conversions go to (the process's own when none
  // is given), and how its PDFs are exported (PdfFilterOptions in services.h: "" for
  // LibreOffice's defaults).
  void SetConverters(std::shared_ptr<ConverterPool> converters);
  void SetPdfExportOptions(const std::string& filterOptions);
  // The engine's own: the most pixels a picture added by InlineShapes.AddPicture may have (0, the
  // default: any). A larger one is refused with PictureTooLarge before anything decodes it.
  void SetMaxPicturePixels(long long pixels);
  void SetViewerCommand(const std::string& command);
  // The engine never waits for a user: alerts are always answered with the default. Kept for
  // Word's DisplayAlerts.
  int DisplayAlerts() const;
  void SetDisplayAlerts(int alerts);

  bool operator==(const Application& other) const { return state_ == other.state_; }
};

class Options : public Handle<detail::AppState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  bool AutoFormatAsYouTypeReplaceQuotes() const;
  void SetAutoFormatAsYouTypeReplaceQuotes(bool value);
  bool PrintBackground() const;
  void SetPrintBackground(bool value);
};

class Documents : public Handle<detail::AppState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Document Item(long index) const;  // 1-based
  // A new blank document (A4, default styles including "Table Grid").
  word::Document Add();
  // A new unnamed document based on the file: .docx/.docm/.dotx/.dotm by content, plain text, RTF,
  // else converted with LibreOffice. Relative names resolve against ChangeFileOpenDirectory.
  word::Document Add(const std::string& fileName);
  // The same for a document held in memory, with no file: name is how messages name it and gives
  // the extension a Word package must match.
  word::Document AddFromBytes(std::string bytes, const std::string& name);
  // A new unnamed document holding a copy of original (an open document, of this application or
  // another) as it stands: its content, formatting and package, not its undo history. Making many
  // documents from one file, opening it once and copying it is much quicker than opening it again.
  word::Document AddCopy(const word::Document& original);
  // Closes original (an open document of this application) and makes a new unnamed document of its
  // content as it stood, which moves over rather than being copied: what closing a document just
  // saved and adding a new one from that file gives, without reading the file back. Handles of the
  // original are dead afterwards, as after Close.
  word::Document Reopen(word::Document& original);
};

class Document : public Handle<detail::DocState> {
 public:
  using Handle::Handle;
  bool IsDead() const;

  word::Windows Windows() const;
  word::Window ActiveWindow() const;
  word::Range Content() const;
  word::Range Range(long start, long end) const;  // in the main story
  word::Shapes Shapes() const;
  word::Tables Tables() const;
  word::InlineShapes InlineShapes() const;
  word::Fields Fields() const;
  word::Sections Sections() const;  // sections.cpp
  word::CustomXMLParts CustomXMLParts() const;  // custom_xml.cpp
  // The footnotes, endnotes and comments of the document, in the order of their parts (notes.cpp).
  word::Notes Footnotes() const;
  word::Notes Endnotes() const;
  word::Notes Comments() const;
  word::Hyperlinks Hyperlinks() const;  // markup.cpp
  // The engine's own: every chart of the document, inline or floating, in the body (tables
  // included), the headers and footers and the text boxes, part by part (charts.cpp).
  word::Charts Charts() const;
  void Activate();
  void Close(int saveChanges = wdDoNotSaveChanges);
  bool Saved() const;
  void SetSaved(bool saved);
  bool Undo(long times = 1);
  void UndoClear();
  // The engine's own: whether edits are recorded for Undo (on, as in Word, unless turned off).
  // Turned off, the history is cleared and nothing is recorded until it is turned on again, so
  // that a long run of edits that nobody will undo costs no records.
  bool UndoRecording() const;
  void SetUndoRecording(bool on);
  // The engine's own: while MarkValues is on, the text that edits write is value text, as a
  // report's values are; while SearchTemplateOnly is on, Find skips every match that holds value
  // text, so that a report's steps find their markers only where the template wrote them. Value
  // text is saved as any text is; copies of the document and of its text keep it.
  bool MarkValues() const;
  void SetMarkValues(bool on);
  bool SearchTemplateOnly() const;
  void SetSearchTemplateOnly(bool on);
  // The engine's own: whether Word, opening the saved document, asks to update its fields (the
  // settings' updateFields). Off unless set.
  void SetAskToUpdateFields(bool on);
  // Word's eleven arguments; the engine uses the file name and format and ignores the rest
  // (it never adds a file to the recent list).
  void SaveAs(const std::string& fileName, int fileFormat = wdFormatDocumentDefault,
              bool lockComments = false, const std::string& password = "",
              bool addToRecentFiles = true, const std::string& writePassword = "",
              bool readOnlyRecommended = false, bool embedTrueTypeFonts = false,
              bool saveNativePictureFormat = false, bool saveFormsData = false,
              bool saveAsAOCELetter = false);
  // The document's bytes in a save format, as SaveAs would write them, with no file of its own
  // (PDF, ODT and RTF go through LibreOffice in a private temporary folder). The document keeps
  // its name and saved state.
  std::string SaveToBytes(int fileFormat = wdFormatDocumentDefault);
  void PrintOut(int copies = 1);
  std::string Name() const;      // "Document1" until saved
  std::string FullName() const;  // the path saved to, else Name()
  word::Application Application() const;

  bool operator==(const Document& other) const { return state_ == other.state_; }
};

class Windows : public Handle<detail::DocState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Window Item(long index) const;
};

class Window : public Handle<detail::WindowState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  word::View View() const;
  word::Pane ActivePane() const;
  word::Selection Selection() const;
  word::Document Document() const;
  void Activate();
  int WindowState() const;
  void SetWindowState(int state);
  int HorizontalPercentScrolled() const;
  void SetHorizontalPercentScrolled(int percent);
  int VerticalPercentScrolled() const;
  void SetVerticalPercentScrolled(int percent);
};

class View : public Handle<detail::WindowState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  int Type() const;
  void SetType(int type);
  int SeekView() const;
  // 9 / 10: the selection moves into the header / footer in effect where it stands and selects
  // that whole story; 0: back to the main text.
  void SetSeekView(int seek);
  int SplitSpecial() const;
  void SetSplitSpecial(int pane);
};

class Pane : public Handle<detail::WindowState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  word::View View() const;
  word::Selection Selection() const;
  int HorizontalPercentScrolled() const;
  void SetHorizontalPercentScrolled(int percent);
  int VerticalPercentScrolled() const;
  void SetVerticalPercentScrolled(int percent);
};

class Font : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  // Reading gives the first character's value. Writing formats the text, or, on a collapsed
  // selection, what is typed next at that place.
  bool Bold() const;
  void SetBold(bool bold);
  bool Italic() const;
  void SetItalic(bool italic);
  bool Underline() const;
  void SetUnderline(bool underline);
  double Size() const;  // points
  void SetSize(double points);
  long Color() const;  // blue*65536 + green*256 + red; wdColorAutomatic
  void SetColor(long color);
  std::string Name() const;
  void SetName(const std::string& name);
};

class Find : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  // Word's eleven arguments. Wildcards, sounds-like, word forms, backward and format searches raise
  // "Not supported". "^p", "^t", "^l" and "^^" are understood in the texts.
  bool Execute(const std::string& findText, bool matchCase = false, bool matchWholeWord = false,
               bool matchWildcards = false, bool matchSoundsLike = false,
               bool matchAllWordForms = false, bool forward = true, int wrap = wdFindStop,
               bool format = false, const std::string& replaceWith = "",
               int replace = wdReplaceNone);
  bool Found() const;
};

class Fields : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  // Recomputes the fields of the range: tables of contents rebuilt from the headings, references
  // to bookmarks and notes, sequences, dates, document properties and variables, IF, with their
  // format switches. Fields that need a page layout (PAGE, NUMPAGES, PAGEREF) keep their result;
  // so do those the engine cannot compute, which are counted (Kept). Over the whole main text it
  // updates the headers, footers, notes and text boxes too. Returns 0 (no field failed).
  long Update();
  // The engine's own: how many fields the document's last Update could not compute.
  long Kept() const;
  // The index-th field (1-based) in document order, outer fields before those in their codes.
  word::Field Item(long index) const;
  // Engine extension: every field's code and code depth (as Item(i).Code() and CodeDepth() give
  // them), in order, from one walk of the story.
  struct Entry {
    std::string Code;
    long CodeDepth = 0;
    long Inside = 0;  // the entries after it that stand inside it (its code or its result)
  };
  std::vector<Entry> List() const;
  // Engine extension: Item(index).SetResult(text, codeFormatting), from one walk of the story.
  void SetResult(long index, const std::string& text, bool codeFormatting);
};

// One field of a story (field_items.cpp).
class Field : public Handle<detail::FieldRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  // The code as Word evaluates it: the instruction text, with the results of the fields nested
  // in it where they stand.
  std::string Code() const;
  // Engine extension: in how many other fields' codes the field stands (0: in none). The fields
  // that follow a field in order with a greater depth are those of its code.
  long CodeDepth() const;
  word::Range Result() const;
  // The field becomes its result, as plain text; the code goes.
  void Unlink();
  // Engine extension: writes text as the result and unlinks the field, in one step. The text takes
  // the formatting of the code's first character when codeFormatting (Word's result without
  // MERGEFORMAT), else that of the old result's first character.
  void SetResult(const std::string& text, bool codeFormatting);
};

inline constexpr int wdContentControlRichText = 0;
inline constexpr int wdContentControlText = 1;
inline constexpr int wdContentControlPicture = 2;
inline constexpr int wdContentControlComboBox = 3;
inline constexpr int wdContentControlDropdownList = 4;
inline constexpr int wdContentControlBuildingBlockGallery = 5;
inline constexpr int wdContentControlDate = 6;
inline constexpr int wdContentControlGroup = 7;
inline constexpr int wdContentControlCheckBox = 8;
inline constexpr int wdContentControlRepeatingSection = 9;
inline constexpr int wdContentControlRepeatingSectionItem = 10;  // the engine's: an item of one

class ContentControls : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  long Count() const;
  word::ContentControl Item(long index) const;
  // Engine extension: every control's names and binding (as Item(i) gives them), in order, from
  // one walk of the story.
  struct Entry {
    std::string Tag, Title, XPath;
  };
  std::vector<Entry> List() const;
};

// One content control: inline, or around paragraphs, rows or cells (content_controls.cpp).
class ContentControl : public Handle<detail::ControlRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  std::string Tag() const;
  std::string Title() const;  // w:alias
  int Type() const;           // wdContentControlRichText, ...
  bool ShowingPlaceholderText() const;
  // The content: for a control around paragraphs, without the last paragraph's mark.
  word::Range Range() const;
  bool Checked() const;
  // Engine extension: the hex code of the symbol a checkbox shows in that state ("" when unnamed).
  std::string CheckboxStateSymbol(bool checked) const;
  std::string DateDisplayFormat() const;
  struct ListEntry {
    std::string Text, Value;
  };
  std::vector<ListEntry> DropdownListEntries() const;  // also a combo box's
  // A bound control's XPath into its custom XML part and the prefixes it uses ("" when unbound).
  std::string XMLMappingXPath() const;
  std::string XMLMappingPrefixMappings() const;
  std::string XMLMappingStoreItemID() const;
  // Engine extensions: the content becomes text in the control's own run formatting (w:sdtPr's
  // w:rPr; a placeholder's style is not kept) and the placeholder flag goes; an attribute of an
  // element of w:sdtPr set ("checkbox/checked", "w14:val"; nothing when the element is absent).
  void SetText(const std::string& text);
  void ShowContent();  // the placeholder flag goes, the content stays (a picture put in it)
  void SetProperty(const std::string& element, const std::string& attribute, const std::string& value);
  // Removes the control; its content stays unless deleteContents.
  void Delete(bool deleteContents = false);
};

// One custom XML part (customXml/itemN.xml), which content controls may be bound to.
class CustomXMLPart : public Handle<detail::CustomXmlRef> {
 public:
  using Handle::Handle;
  std::string Id() const;  // its data store item id, "{...}"; "" when it has no properties part
  std::string NamespaceURI() const;  // of its root element
  std::string XML() const;
  // The text of the node (or attribute) the XPath selects, its prefixes as prefixMappings declares
  // them ("xmlns:ns0='urn:x'"); nullopt when it selects nothing.
  std::optional<std::string> SelectSingleNodeText(const std::string& xpath, const std::string& prefixMappings) const;
};

class CustomXMLParts : public Handle<detail::DocState> {
 public:
  using Handle::Handle;
  long Count() const;
  word::CustomXMLPart Item(long index) const;
  // Engine extension: the part whose root element has the namespace of xml's root becomes xml;
  // false when no part has it. Raises for text that is not well-formed XML.
  bool ReplaceByNamespace(const std::string& xml);
};

// Word's field switches, for results computed outside the engine (fields.cpp): a field code's
// words (blanks separate them, a quoted word may hold blanks); a date under a date picture
// (d dd ddd dddd M MM MMM MMMM yy yyyy H HH h hh m mm s ss am/pm, 'quoted' text); a number under
// a numeric picture (# 0 , . and literal text); the \* switches of the words applied to text
// (Upper, Lower, FirstCap, Caps, Roman, roman, Alphabetic, alphabetic, Arabic); and the choice of an
// IF field's words (IF a op b "then" "else"), nullopt when they are no comparison.
std::vector<std::string> FieldCodeWords(const std::string& code);
std::string FormatFieldDate(const std::string& picture, const std::tm& t);
std::string FormatFieldNumber(double value, const std::string& picture);
std::string FormatFieldCase(std::string text, const std::vector<std::string>& words);
std::optional<std::string> ChooseIf(const std::vector<std::string>& words);

// A live span of one story: edits before it shift it, edits inside it resize it.
class Range : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Start() const;
  long End() const;
  void SetStart(long start);
  void SetEnd(long end);
  void SetRange(long start, long end);
  std::string Text() const;
  void SetText(const std::string& text);
  // The engine's own: for each position of the range, whether it holds value text (see
  // Document::MarkValues); a mark is never a value.
  std::vector<bool> ValueMask() const;
  word::Find Find() const;
  word::Font Font() const;
  word::Fields Fields() const;
  void Select();
  word::Range FormattedText() const;
  void SetFormattedText(const word::Range& source);
  word::Tables Tables() const;
  word::Cells Cells() const;
  word::Rows Rows() const;
  word::InlineShapes InlineShapes() const;
  // The floating shapes anchored in the range, in order (Word's Range.ShapeRange).
  word::ShapeRange ShapeRange() const;
  // The footnotes and endnotes whose references stand in the range, in the order of the
  // references, and the comments whose range starts or reference stands there (notes.cpp).
  word::Notes Footnotes() const;
  word::Notes Endnotes() const;
  word::Notes Comments() const;
  void Collapse(int direction = wdCollapseStart);
  void InsertBefore(const std::string& text);
  void InsertAfter(const std::string& text);
  // A new empty paragraph after the range's last paragraph.
  void InsertParagraphAfter();
  // The content controls that open in the range, outer ones before those inside them.
  word::ContentControls ContentControls() const;
  long Delete(int unit = wdCharacter, long count = 1);
  int Information(int type) const;
  int StoryType() const;
  word::Document Document() const;
  // Engine extension (markup.cpp): formatted content, written as HTML or Markdown, replaces the
  // range's text as native Word content: runs, paragraphs in the document's heading styles, lists
  // with their own numbering, hyperlinks (http, https and mailto only; other links stay text) and
  // tables. Content of one paragraph without block elements stays in the range's paragraph and
  // takes the formatting of the range's first character as its base; anything more splits the
  // paragraph around it, as a paste does. The range then covers what was put.
  void InsertMarkup(const std::string& text, Markup markup);
  word::PageSetup PageSetup() const;  // page_setup.cpp
};

// The window's selection: a live range that can move between stories.
class Selection : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long HomeKey(int unit = wdLine, int extend = wdMove);
  long EndKey(int unit = wdLine, int extend = wdMove);
  long MoveLeft(int unit = wdCharacter, long count = 1, int extend = wdMove);
  long MoveRight(int unit = wdCharacter, long count = 1, int extend = wdMove);
  long Delete(int unit = wdCharacter, long count = 1);
  void WholeStory();
  std::string Text() const;
  void SetText(const std::string& text);
  void TypeText(const std::string& text);
  long Start() const;
  long End() const;
  void SetStart(long start);
  void SetEnd(long end);
  void SetRange(long start, long end);
  void Collapse(int direction = wdCollapseStart);
  // wdWithInTable gives 1 or 0; wdStartOfRangeRowNumber the 1-based row, -1 outside tables.
  int Information(int type) const;
  word::Find Find() const;
  word::Fields Fields() const;
  word::Font Font() const;
  void Copy();
  void Paste();
  word::Range Range() const;
  word::Range FormattedText() const;
  void SetFormattedText(const word::Range& source);
  void InsertFile(const std::string& fileName, const std::string& range = "",
                  bool confirmConversions = false, bool link = false, bool attachment = false);
  // InsertFile of what source's SaveAs (as a Word package) would write, taken from the open
  // document with no file in between; source is left as it was.
  // With lastSection, the source's final section comes along too, as a section break ending the
  // text before the source's last paragraph (the paragraph a composition removes) when that text
  // ends no section already.
  void InsertDocument(const word::Document& source, bool lastSection = false);
  word::InlineShapes InlineShapes() const;
  word::ShapeRange ShapeRange() const;
  word::Tables Tables() const;
  word::Cells Cells() const;
  word::Rows Rows() const;
  void InsertRows(long numRows = 1);
  int StoryType() const;
  word::Document Document() const;
  word::PageSetup PageSetup() const;  // page_setup.cpp
};

// ---- Tables ------------------------------------------------------------------------------------

class Tables : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Table Item(long index) const;
  // Replaces the range's content by a new table in the "Table Grid" style.
  word::Table Add(const word::Range& range, long numRows, long numColumns);
};

class Table : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  word::Rows Rows() const;
  word::Columns Columns() const;
  word::Cell Cell(long row, long column) const;
  word::Range Range() const;
  word::Tables Tables() const;  // nested tables
  int NestingLevel() const;
  void Select();
  void Delete();
};

class Rows : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Row Item(long index) const;
  // An empty row formatted like beforeRow, above it; Add() appends one like the last row.
  word::Row Add();
  word::Row Add(const word::Row& beforeRow);
  // Engine extension for filling a table from records: above beforeRow, one row per
  // beforeRow.Cells().Count() texts (row after row, top to bottom), each as Add(beforeRow) and a
  // Text put on every cell would make it: formatted like beforeRow, each text taking the
  // formatting of the first character of its cell in beforeRow. One undo step; costs in
  // proportion to the rows made.
  void AddFilled(const word::Row& beforeRow, const std::vector<std::string>& texts);
  void Select();
  void Delete();
};

class Row : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Index() const;
  word::Cells Cells() const;
  word::Range Range() const;
  void Select();
  void Delete();
};

class Cells : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Cell Item(long index) const;
  // wdDeleteCellsEntireRow deletes every row the cells touch.
  void Delete(int shiftCells = wdDeleteCellsShiftLeft);
};

class Cell : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long RowIndex() const;
  long ColumnIndex() const;
  word::Range Range() const;
  void Select();
  // Points: the cell's preferred width where it gives one in twips, else its grid columns'; and
  // the margins between its edges and its text.
  double Width() const;
  double LeftPadding() const;
  double RightPadding() const;
  // Merges the cells from this one to mergeTo, which must stand below it in the same column
  // (vertical merges only). The text of the cells merged away follows the first cell's, a
  // paragraph each, as Word does; empty ones leave nothing.
  void Merge(const word::Cell& mergeTo);
};

class Columns : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Column Item(long index) const;
  double Width() const;  // points; the common width, or wdUndefined (9999999) when they differ
};

class Column : public Handle<detail::TableRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  double Width() const;
  void SetWidth(double columnWidth, int rulerStyle = wdAdjustNone);
};

// ---- Shapes and pictures -----------------------------------------------------------------------

class Shapes : public Handle<detail::DocState> {
 public:
  Shapes() = default;
  // Engine use: wraps an engine object.
  explicit Shapes(std::shared_ptr<detail::DocState> s, bool headersFooters = false)
      : Handle(std::move(s)), headersFooters_(headersFooters) {}
  bool IsDead() const;
  long Count() const;
  word::Shape Item(long index) const;

 private:
  bool headersFooters_ = false;  // the shapes of every header and footer (HeaderFooter.Shapes)
};

class Shape : public Handle<detail::ShapeRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  int Type() const;  // msoTextBox, msoGroup, msoPicture, else msoShapeTypeOther
  word::TextFrame TextFrame() const;
  void Select();
  // Makes the group's members top-level shapes at the same place.
  word::ShapeRange Ungroup();
  // Removes the shape, its text included, from the main text; one editing step.
  void Delete();
  double Height() const;
  void SetHeight(double points);
  double Width() const;
  void SetWidth(double points);
  std::string Name() const;
  void SetName(const std::string& name);
};

class TextFrame : public Handle<detail::ShapeRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  bool HasText() const;
  word::Range TextRange() const;
};

// The shape whose text holds the selection, or the selected shape; Count 0 otherwise. For a
// range: the shapes anchored in it.
class ShapeRange : public Handle<detail::ShapeRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Shape Item(long index) const;
  // The single shape's size and name; an empty range raises an error.
  double Height() const;
  double Width() const;
  std::string Name() const;
};

class InlineShapes : public Handle<detail::RangeState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::InlineShape Item(long index) const;
  // PNG, JPEG, GIF, BMP or TIFF by content; replaces the selection (or the range), which ends
  // collapsed after the picture. Its size comes from the pixels and resolution.
  word::InlineShape AddPicture(const std::string& fileName, bool linkToFile = false,
                               bool saveWithDocument = true);
};

class InlineShape : public Handle<detail::InlineShapeRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  int Type() const;
  double Width() const;  // points
  void SetWidth(double points);
  double Height() const;
  void SetHeight(double points);
  word::Range Range() const;
};

// The document's hyperlinks, as far as adding them (markup.cpp).
class Hyperlinks : public Handle<detail::DocState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  // Makes the anchor's text, or textToDisplay written in its place, a link to address; the
  // anchor then covers the link's text. Only http, https and mailto addresses make links: with
  // another (javascript:, file:, a relative one) the text is written plain, and False returned.
  bool Add(const word::Range& anchor, const std::string& address, const std::string& subAddress = "",
           const std::string& screenTip = "", const std::string& textToDisplay = "");
};

// ---- Charts (charts.cpp) -------------------------------------------------------------------------

// The engine's own: what a chart is made to show. Each category is one point of every series.
struct ChartSeries {
  std::string name;
  std::vector<std::optional<double>> values;  // one per category; empty where there is no point
  // The template series (1-based, as Chart::SeriesNames lists them) whose look this one takes;
  // 0: a copy of the first one's.
  long templateSeries = 0;
};
struct ChartData {
  std::string categoryLabel;            // the heading of the categories in the chart's data
  std::vector<std::string> categories;  // in order
  // For a chart whose categories are numbers (a scatter chart's x values): one per category.
  std::vector<std::optional<double>> categoryValues;
  std::vector<ChartSeries> series;
};
// What SetData could write: the chart's caches always; its embedded workbook, or why not.
struct ChartFill {
  bool workbook = false;
  std::string problem;  // "" when the workbook was written
};

class Charts : public Handle<detail::DocState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Chart Item(long index) const;  // 1-based
};

// A chart, found again in its document at every call.
class Chart : public Handle<detail::ChartRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  // "column", "bar", "line", "area", "pie", "doughnut", "scatter", "radar", "bubble" or "other":
  // the chart's first kind of plot.
  std::string Kind() const;
  bool HasTitle() const;
  std::string Title() const;  // its paragraphs joined by "\n"; "" when it has none
  // Takes `piece` (any letter case) out of the title wherever it stands; a title left empty goes.
  void RemoveFromTitle(const std::string& piece);
  // The drawing's alternative text (its description).
  std::string AlternativeText() const;
  void SetAlternativeText(const std::string& text);
  std::string Name() const;  // the drawing's name
  // Whether text may stand in the chart's title, data or alternative text: false when it is
  // certainly in none of them (a quick look at the markup, before reading the chart).
  bool MayHold(const std::string& text) const;
  std::vector<std::string> SeriesNames() const;
  // The first series' categories (a scatter chart's x values) as the chart holds them now.
  std::vector<std::string> Categories() const;
  bool NumericCategories() const;
  // Where the chart stands: its position in its story (a floating chart's anchor).
  word::Range Range() const;
  // Writes data into the chart's caches and into its embedded workbook (the cells, the table and
  // the references of every series), so that the chart shows it and its data opens with it.
  // A workbook that is missing or cannot be read leaves the caches filled and says why.
  ChartFill SetData(const ChartData& data);
};

// ---- Sections, headers and footers (sections.cpp) ----------------------------------------------

inline constexpr int wdHeaderFooterPrimary = 1;
inline constexpr int wdHeaderFooterFirstPage = 2;
inline constexpr int wdHeaderFooterEvenPages = 3;

namespace detail {
struct SectionRef;
}  // namespace detail

class Section;
class HeadersFooters;
class HeaderFooter;

// The page of the section that holds a range (page_setup.cpp): widths in points, read when asked
// for. TextColumnsWidth is Word's TextColumns.Width, the width of one of its evenly set columns.
class PageSetup : public Handle<detail::PageSetupRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  double PageWidth() const;
  double LeftMargin() const;
  double RightMargin() const;
  double Gutter() const;
  long TextColumnsCount() const;
  double TextColumnsWidth() const;
};

class Sections : public Handle<detail::DocState> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Section Item(long index) const;  // 1-based
};

class Section : public Handle<detail::SectionRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Index() const;
  word::HeadersFooters Headers() const;
  word::HeadersFooters Footers() const;
  // The section's part of the main text, the paragraph mark that ends it included.
  word::Range Range() const;
  // Removes the break that ends the section: the next section's text joins this one, and the
  // section ends where the next one did, with this section's properties, headers and footers
  // (Word's own deletion of a break gives the joined text those of the next section). Nothing
  // happens to the last section.
  void JoinNext();
};

class HeadersFooters : public Handle<detail::SectionRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;  // 3: primary, first page, even pages
  // wdHeaderFooterPrimary, wdHeaderFooterFirstPage or wdHeaderFooterEvenPages.
  word::HeaderFooter Item(int index) const;
};

// One header or footer of a section: the one the section names, or the one it inherits from an
// earlier section (LinkToPrevious). Exists is False when neither the section nor an earlier one
// has one of this kind.
class HeaderFooter : public Handle<detail::SectionRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  int Index() const;
  bool IsHeader() const;
  bool Exists() const;
  bool LinkToPrevious() const;  // the same story as the previous section's of this kind
  word::Range Range() const;    // the whole story; raises when it does not exist
  // As in Word, the floating shapes of all headers and footers of the document, whichever one
  // is asked, in the order of their parts.
  word::Shapes Shapes() const;
};

// ---- Footnotes, endnotes and comments (notes.cpp) -------------------------------------------------

namespace detail {
struct NoteRef;
}  // namespace detail

// Document.Footnotes, Endnotes or Comments: each note or comment (separator notes left out) in
// the order of its part, copies made for copied references included.
class Notes : public Handle<detail::NoteRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Count() const;
  word::Note Item(long index) const;  // 1-based
};

class Note : public Handle<detail::NoteRef> {
 public:
  using Handle::Handle;
  bool IsDead() const;
  long Index() const;
  // The note's or comment's text: a story of its own, like a header's.
  word::Range Range() const;
};

}  // namespace kestrane::word
