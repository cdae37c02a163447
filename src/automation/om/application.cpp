// Application, Options, Documents, Document, Windows, Window, View and Pane: the objects around
// the text. Views and panes are plain state (the engine lays nothing out); SeekView moves the
// selection between the main text and the headers and footers.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "automation/formats/external.h"
#include "automation/om/state.h"
#include "automation/ooxml/xml.h"
#include "util/ascii.h"
#include "util/tempfiles.h"
#include "util/scope_guard.h"

namespace kestrane::word {

using detail::AppState;
using detail::DocState;
using detail::RangeState;
using detail::WindowState;

namespace detail {

// Throws once Quit has cleared alive. App() below calls this for the public handles, which can
// outlive the application because they share its state.
void AppState::Check() const {
  if (!alive) throw Exception("The object is not connected: the Word application has quit");
}

// Prefers the document last activated. When that one is closed or gone, the most recently added
// document still in the list stands in, worked out afresh on each call because active itself is
// not changed here. With documents 1, 2 and 3 open and 1 active, closing 1 makes this return 3.
std::shared_ptr<DocState> AppState::ActiveDocument() const {
  Check();
  auto doc = active.lock();
  if (!doc || !doc->alive) {
    // Taking back() of an empty vector is undefined, so the empty list has to be refused first.
    if (documents.empty())
      throw Exception("This command is not available because no document is open");
    return documents.back();
  }
  return doc;
}

// The pool is passed as a raw pointer: the application keeps ownership, so a Conversion must not
// be used after the application lets go of its converters. The filter options go along just for
// the exact lower-case extension "pdf"; other targets get an empty string.
Conversion AppState::ConversionTo(const std::string& ext) const {
  return {converters.get(), ext == "pdf" ? pdfFilterOptions : std::string()};
}

// Absolute names pass through unchanged. A relative one is joined to the open directory when that
// is set, so "a.docx" under "/srv/in" gives "/srv/in/a.docx"; otherwise it stays relative to the
// process's working directory.
std::string AppState::Resolve(const std::string& fileName) const {
  std::filesystem::path p(fileName);
  if (p.is_relative() && !openDirectory.empty()) p = std::filesystem::path(openDirectory) / p;
  return p.string();
}

// The application is tested first: Quit closes the documents too, and the caller should then hear
// that Word has quit rather than that one document was closed.
void DocState::Check() const {
  auto a = app.lock();
  if (!a || !a->alive) throw Exception("The object is not connected: the Word application has quit");
  if (!alive) throw Exception("The object is not connected: the document has been closed");
}

// Handles may still share this state after closing. Clearing alive makes their next Check throw
// before they can reach the pointers released here.
void DocState::Close() {
  alive = false;
  window.reset();
  doc.reset();
  emptyHeader.reset();
}

// The document owns its window, so the window refers back weakly; a strong pointer would form a
// cycle and keep both alive. The returned shared pointer keeps the document's state in existence
// while the caller works with it.
std::shared_ptr<DocState> WindowState::Doc() const {
  auto d = doc.lock();
  if (!d) throw Exception("The object is not connected: the document has been closed");
  d->Check();
  return d;
}

void NotImplemented(const std::string& what) { throw Exception("Not implemented yet: " + what); }

namespace {

// Common end of creating and loading: wraps the content in a document state, gives it its one
// window with a collapsed selection at the start of the main story, then lists it and makes it
// active. It takes over the content.
std::shared_ptr<DocState> AddDocument(const std::shared_ptr<AppState>& app,
                                      std::unique_ptr<ooxml::OoxmlDocument> content) {
  auto doc = std::make_shared<DocState>();
  doc->self = doc;
  doc->app = app;
  doc->doc = std::move(content);
  // The counter just goes up, so closing Document2 does not free its name: the next one added is
  // Document3.
  doc->name = "Document" + std::to_string(++app->documentCounter);
  // The present edit count becomes the saved point and the undo list is emptied, so whatever
  // building the content did counts neither as an unsaved change nor as a step that Undo could
  // take back.
  doc->savedAt = doc->doc->Model().EditCount();
  doc->doc->Model().UndoClear();
  auto window = std::make_shared<WindowState>();
  window->doc = doc;
  window->selection = RangeState::Make(doc, doc->doc->Main(), 0, 0);
  window->selection->window = window;
  doc->window = window;
  app->documents.push_back(doc);
  app->active = doc;
  return doc;
}

}  // namespace

}  // namespace detail

// ---- Application ----

Application CreateOleObject(const std::string& progId) {
  // The class name is compared without regard to case, so "Word.Application" and
  // "WORD.APPLICATION" both match. Each call makes a separate application with its own documents
  // and settings.
  std::string id = progId;
  id = AsciiLower(id);
  if (id != "word.application") throw Exception("Invalid class string");
  auto state = std::make_shared<AppState>();
  state->self = state;
  return Application(state);
}

bool Application::IsDead() const { return !state_ || !state_->alive; }

namespace {
// Gate for the public methods: turns an empty or disconnected handle into an exception. The
// reference it returns is valid as long as the caller's shared pointer holds the state.
AppState& App(const std::shared_ptr<AppState>& s) {
  if (!s) throw Exception("The object is not connected: empty Word application reference");
  s->Check();
  return *s;
}
}  // namespace

bool Application::Visible() const { return App(state_).visible; }

// The hand-over happens just on the change from hidden to visible with a document open; setting
// true again does not repeat it. The flag is set last, so if saving or opening the viewer throws,
// the application stays hidden and a later call tries again.
void Application::SetVisible(bool visible) {
  AppState& app = App(state_);
  if (visible && !app.visible && !app.documents.empty()) {
    // Handing the document to the user: a copy in the per-user folder, shown in the viewer.
    auto doc = app.ActiveDocument();
    std::string folder = UserDocumentsFolder();
    // A document that already has a .docx path is saved to that path and shown from there. One
    // with no path or another extension gets a new name built from its document name, the process
    // id and the clock, such as Document1-4321-<ticks>.docx.
    std::string path = doc->fullName;
    if (path.empty() || std::filesystem::path(path).extension() != ".docx") {
      // A name of its own, so that documents shown one after another do not replace each other.
      auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
      path = (std::filesystem::path(folder) /
              (doc->name + "-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + ".docx"))
                 .string();
    }
    doc->doc->Save(path);
    OpenInViewer(path, app.viewerCommand);
  }
  app.visible = visible;
}

Documents Application::Documents() const {
  App(state_);
  return word::Documents(state_);
}

// Follows the active document at the time of the call, so it throws when none is open. The handle
// returned stays with that document's window even if another document is activated later.
Selection Application::Selection() const {
  auto doc = App(state_).ActiveDocument();
  return word::Selection(doc->window->selection);
}

void Application::SetSelection(const std::string& text) { Selection().SetText(text); }

Options Application::Options() const {
  App(state_);
  return word::Options(state_);
}

std::string Application::Version() const {
  App(state_);
  return "16.0";
}

void Application::Activate() { App(state_); }

Window Application::ActiveWindow() const {
  auto doc = App(state_).ActiveDocument();
  return word::Window(doc->window);
}

Document Application::ActiveDocument() const {
  return word::Document(App(state_).ActiveDocument());
}

Application Application::GetApplication() const {
  App(state_);
  return *this;
}

int Application::WindowState() const { return App(state_).windowState; }
void Application::SetWindowState(int state) { App(state_).windowState = state; }

// With wdSaveChanges, documents that have a file and unsaved changes are written to it first;
// those without a file name are closed unsaved. All saving comes before any closing, so an
// exception from a save leaves the application alive and its documents open.
void Application::Quit(int saveChanges, int, int) {
  AppState& app = App(state_);
  if (saveChanges == wdSaveChanges) {
    for (auto& d : app.documents)
      if (!d->fullName.empty() && !d->Saved()) detail::SaveDocument(*d, d->fullName, wdFormatDocumentDefault);
  }
  for (auto& d : app.documents) d->Close();
  app.documents.clear();
  app.alive = false;
}

namespace {

std::string MacroKey(const std::string& name) { return AsciiUpper(name); }

// A function-local static is built on first use, so code running during static initialisation can
// register macros whatever the order of the source files.
MacroTable& ProcessMacros() {
  static MacroTable table;
  return table;
}

}  // namespace

struct MacroTable::Entries {
  std::mutex lock;
  std::map<std::string, Macro> macros;  // by upper-case name
};

// Constructor and destructor are defined here, after Entries, because unique_ptr needs the
// complete type to destroy it.
MacroTable::MacroTable() : entries_(std::make_unique<Entries>()) {}
MacroTable::~MacroTable() = default;

// Registering an empty function removes the name; otherwise a later registration replaces an
// earlier one. Names differing just in case share one entry.
void MacroTable::Register(const std::string& name, Macro macro) {
  std::lock_guard<std::mutex> hold(entries_->lock);
  if (macro)
    entries_->macros[MacroKey(name)] = std::move(macro);
  else
    entries_->macros.erase(MacroKey(name));
}

// Returns a copy, or an empty function when the name is unknown. The lock is released before the
// caller runs the macro, so the macro can itself register or look up others without deadlock.
MacroTable::Macro MacroTable::Find(const std::string& name) const {
  std::lock_guard<std::mutex> hold(entries_->lock);
  auto found = entries_->macros.find(MacroKey(name));
  return found == entries_->macros.end() ? Macro() : found->second;
}

void RegisterGlobalMacro(const std::string& name, std::function<void(Application&)> macro) {
  ProcessMacros().Register(name, std::move(macro));
}

// Looks in three places and runs the first match: this application's own macros, then the table
// set by SetGlobalMacros, then the process-wide table. An application can so override a shared
// macro by registering the same name.
void Application::Run(const std::string& macroName) {
  AppState& app = App(state_);
  auto it = app.macros.find(MacroKey(macroName));
  if (it != app.macros.end()) {
    auto macro = it->second;  // a macro may register others while it runs
    macro();
    return;
  }
  // Copied out of the tables: a macro may change them while it runs.
  MacroTable::Macro global = app.globalMacros ? app.globalMacros->Find(macroName) : MacroTable::Macro();
  if (!global) global = ProcessMacros().Find(macroName);
  if (!global) throw Exception("Unable to run the specified macro: " + macroName);
  // Shared macros belong to no one application, so they are handed the one that runs them; the
  // application's own macros take no argument.
  Application self(state_);
  global(self);
}

void Application::SetGlobalMacros(std::shared_ptr<const MacroTable> macros) {
  App(state_).globalMacros = std::move(macros);
}

void Application::ChangeFileOpenDirectory(const std::string& directory) {
  App(state_).openDirectory = directory;
}

void Application::RegisterMacro(const std::string& name, std::function<void()> macro) {
  App(state_).macros[MacroKey(name)] = std::move(macro);
}

void Application::SetPrintCommand(const std::string& command) { App(state_).printCommand = command; }
void Application::SetConversionTimeout(std::chrono::milliseconds timeout) {
  // Zero or a negative timeout becomes one millisecond.
  App(state_).conversionTimeout = std::max(timeout, std::chrono::milliseconds(1));
}
void Application::SetConverters(std::shared_ptr<ConverterPool> converters) {
  App(state_).converters = std::move(converters);
}
void Application::SetPdfExportOptions(const std::string& filterOptions) {
  App(state_).pdfFilterOptions = filterOptions;
}
void Application::SetViewerCommand(const std::string& command) { App(state_).viewerCommand = command; }
void Application::SetMaxPicturePixels(long long pixels) { App(state_).maxPicturePixels = std::max(0LL, pixels); }
int Application::DisplayAlerts() const { return App(state_).displayAlerts; }
void Application::SetDisplayAlerts(int alerts) { App(state_).displayAlerts = alerts; }

// ---- Options ----

bool Options::IsDead() const { return !state_ || !state_->alive; }
bool Options::AutoFormatAsYouTypeReplaceQuotes() const { return App(state_).replaceQuotes; }
void Options::SetAutoFormatAsYouTypeReplaceQuotes(bool value) { App(state_).replaceQuotes = value; }
bool Options::PrintBackground() const { return App(state_).printBackground; }
void Options::SetPrintBackground(bool value) { App(state_).printBackground = value; }

// ---- Documents ----

bool Documents::IsDead() const { return !state_ || !state_->alive; }
long Documents::Count() const { return static_cast<long>(App(state_).documents.size()); }

// Indexes are 1-based as in Word's collections: with two documents open, 1 and 2 are valid while 0
// and 3 throw.
Document Documents::Item(long index) const {
  AppState& app = App(state_);
  if (index < 1 || index > static_cast<long>(app.documents.size()))
    throw Exception("The requested member of the collection does not exist");
  return word::Document(app.documents[static_cast<std::size_t>(index - 1)]);
}

Document Documents::Add() {
  App(state_);
  return word::Document(detail::AddDocument(state_, ooxml::OoxmlDocument::Blank()));
}

Document Documents::Add(const std::string& fileName) {
  AppState& app = App(state_);
  auto doc = detail::OpenDocument(state_, app.Resolve(fileName));
  return word::Document(doc);
}

// The name goes just to the loader; the document itself is named by the counter like a blank one.
Document Documents::AddFromBytes(std::string bytes, const std::string& name) {
  App(state_);
  return word::Document(detail::AddDocument(state_, detail::LoadBytes(std::move(bytes), name, "")));
}

namespace detail {
// Gives code outside this source file a way to AddDocument, which has internal linkage.
std::shared_ptr<DocState> RegisterDocument(const std::shared_ptr<AppState>& app,
                                           std::unique_ptr<ooxml::OoxmlDocument> content) {
  return AddDocument(app, std::move(content));
}
}  // namespace detail

// ---- Document ----

namespace {
DocState& Doc(const std::shared_ptr<DocState>& s) {
  if (!s) throw Exception("The object is not connected: empty document reference");
  s->Check();
  return *s;
}
}  // namespace

// Answers without throwing where the Doc helper would throw. The application is tested as well,
// since it can be gone while a handle still holds the document's state.
bool Document::IsDead() const {
  if (!state_ || !state_->alive) return true;
  auto app = state_->app.lock();
  return !app || !app->alive;
}

Windows Document::Windows() const {
  Doc(state_);
  return word::Windows(state_);
}

Window Document::ActiveWindow() const { return word::Window(Doc(state_).window); }

Range Document::Content() const {
  DocState& d = Doc(state_);
  model::Story* main = d.doc->Main();
  return word::Range(RangeState::Make(state_, main, 0, main->Length()));
}

// Reversed ends are swapped, so Range(9, 4) covers 4 to 9. The range is first made collapsed at 0
// and then given its ends by SetCoveringRows, which may need to adjust them to table rows.
Range Document::Range(long start, long end) const {
  DocState& d = Doc(state_);
  auto r = RangeState::Make(state_, d.doc->Main(), 0, 0);
  if (end < start) std::swap(start, end);
  detail::SetCoveringRows(*r, start, end);
  return word::Range(r);
}

void Document::Activate() {
  DocState& d = Doc(state_);
  if (auto app = d.app.lock()) app->active = state_;
}

// Saving comes first, so a failed save leaves the document open. The application is fetched before
// the state is closed, then drops it from its list; a weak active pointer to it needs no reset
// because ActiveDocument tests alive.
void Document::Close(int saveChanges) {
  DocState& d = Doc(state_);
  if (saveChanges == wdSaveChanges && !d.fullName.empty() && !d.Saved())
    detail::SaveDocument(d, d.fullName, wdFormatDocumentDefault);
  auto app = d.app.lock();
  d.Close();
  if (app) {
    auto& docs = app->documents;
    docs.erase(std::remove(docs.begin(), docs.end(), state_), docs.end());
  }
}

bool Document::Saved() const { return Doc(state_).Saved(); }

// Setting true moves the saved point to the present edit count. Setting false leaves that point
// alone and just lowers the flag, which marks a document as changed without an edit.
void Document::SetSaved(bool saved) {
  DocState& d = Doc(state_);
  if (saved) d.savedAt = d.Model().EditCount();
  d.savedFlag = saved;
}

bool Document::Undo(long times) {
  DocState& d = Doc(state_);
  bool any = d.Model().Undo(times);
  return any;
}

void Document::UndoClear() { Doc(state_).Model().UndoClear(); }

bool Document::UndoRecording() const { return Doc(state_).Model().recording; }

// Turning recording off also discards the steps recorded so far, so Undo cannot apply old steps to
// text that has since changed unrecorded.
void Document::SetUndoRecording(bool on) {
  model::DocModel& m = Doc(state_).Model();
  if (!on) m.UndoClear();
  m.recording = on;
}

bool Document::MarkValues() const { return Doc(state_).Model().markWrites; }

void Document::SetMarkValues(bool on) { Doc(state_).Model().markWrites = on; }

bool Document::SearchTemplateOnly() const { return Doc(state_).Model().searchTemplateOnly; }

void Document::SetSearchTemplateOnly(bool on) { Doc(state_).Model().searchTemplateOnly = on; }

void Document::SetAskToUpdateFields(bool on) {
  DocState& d = Doc(state_);
  Package& package = d.doc->GetPackage();
  const std::string part = "word/settings.xml";
  // Without a settings part there is nothing to turn off. Turning on creates it, and the package
  // format needs all three pieces: the part, its content type and the relationship from the main
  // part.
  if (!package.Has(part)) {
    if (!on) return;
    package.Write(part, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings "
                        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
    package.SetContentTypeOverride(
        part, "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
    package.AddRelationship(d.doc->MainPartName(),
                            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings",
                            "settings.xml");
  }
  // Whitespace-only text is kept on reading and nothing is indented on writing, so the rest of the
  // settings comes through with its layout unchanged.
  pugi::xml_document xml;
  const std::string& text = package.Read(part);
  if (!xml.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    throw Exception("The document's settings part is not well-formed");
  // Existing updateFields elements are removed in both cases, so repeated calls leave at most one
  // and turning off leaves none.
  pugi::xml_node settings = xml.document_element();
  while (pugi::xml_node old = settings.child("w:updateFields")) settings.remove_child(old);
  if (on) {
    // In the settings' order: before the first of the elements that follow updateFields.
    pugi::xml_node before;
    // The schema fixes the order of the children, so the new element goes before the first child
    // named in the list. Given w:zoom, w:compat and w:rsids, it lands between w:zoom and w:compat;
    // with no listed child it is appended at the end.
    for (pugi::xml_node c : settings.children()) {
      static const char* const kAfter[] = {"w:hdrShapeDefaults", "w:footnotePr", "w:endnotePr", "w:compat",
                                           "w:docVars", "w:rsids", "m:mathPr", "w:attachedSchema",
                                           "w:themeFontLang", "w:clrSchemeMapping", "w:doNotIncludeSubdocsInStats",
                                           "w:doNotAutoCompressPictures", "w:forceUpgrade", "w:captions",
                                           "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary",
                                           "w:shapeDefaults", "w:doNotEmbedSmartTags", "w:decimalSymbol",
                                           "w:listSeparator"};
      if (std::any_of(std::begin(kAfter), std::end(kAfter), [&c](const char* n) { return std::strcmp(c.name(), n) == 0; })) {
        before = c;
        break;
      }
    }
    pugi::xml_node update = before ? settings.insert_child_before("w:updateFields", before)
                                   : settings.append_child("w:updateFields");
    update.append_attribute("w:val") = "true";
  }
  std::ostringstream out;
  xml.save(out, "", pugi::format_raw);
  package.Write(part, out.str());
}

void Document::SaveAs(const std::string& fileName, int fileFormat, bool, const std::string&, bool,
                      const std::string&, bool, bool, bool, bool, bool) {
  DocState& d = Doc(state_);
  auto app = d.app.lock();
  detail::SaveDocument(d, app ? app->Resolve(fileName) : fileName, fileFormat);
}

std::string Document::SaveToBytes(int fileFormat) { return detail::DocumentBytes(Doc(state_), fileFormat); }

// Prints by way of two files: the document as .docx in a temporary folder, then its PDF
// conversion, which goes to the print command.
void Document::PrintOut(int copies) {
  DocState& d = Doc(state_);
  auto app = d.app.lock();
  const std::string dir = NewTempFolder("print-");
  // The guards clean up on exceptions too. The one for the PDF is set once conversion has returned
  // a path, and being declared later it runs first, before the folder is removed.
  ScopeGuard cleanup{[&dir] { RemoveTempFolder(dir); }};
  std::string docx = dir + "/document.docx";
  WriteTempFile(docx, detail::BytesForLibreOffice(*d.doc));
  std::string pdf = ConvertWithLibreOffice(docx, "pdf", app ? app->conversionTimeout : kConversionTimeout,
                                           app ? app->ConversionTo("pdf") : Conversion{});
  ScopeGuard pdfCleanup{[&pdf] { RemoveConvertedFile(pdf); }};
  PrintFile(pdf, copies, app ? app->printCommand : "lp");
}

// Gives the file name without its folder, so "/srv/out/a.docx" yields "a.docx"; a document without
// a file answers with its DocumentN name.
std::string Document::Name() const {
  DocState& d = Doc(state_);
  if (d.fullName.empty()) return d.name;
  return std::filesystem::path(d.fullName).filename().string();
}

std::string Document::FullName() const {
  DocState& d = Doc(state_);
  return d.fullName.empty() ? d.name : d.fullName;
}

Application Document::Application() const {
  DocState& d = Doc(state_);
  return word::Application(d.app.lock());
}

// ---- Windows, Window, View, Pane ----

bool Windows::IsDead() const { return Document(state_).IsDead(); }
long Windows::Count() const {
  Doc(state_);
  return 1;
}
Window Windows::Item(long index) const {
  DocState& d = Doc(state_);
  if (index != 1) throw Exception("The requested member of the collection does not exist");
  return word::Window(d.window);
}

namespace {
// Called for its checks: Doc() throws if the document is closed or the application has quit, and
// its result is otherwise not needed here.
WindowState& Win(const std::shared_ptr<WindowState>& w) {
  if (!w) throw Exception("The object is not connected: empty window reference");
  w->Doc();
  return *w;
}
bool WinDead(const std::shared_ptr<WindowState>& w) {
  if (!w) return true;
  auto d = w->doc.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}
}  // namespace

bool Window::IsDead() const { return WinDead(state_); }
View Window::View() const {
  Win(state_);
  return word::View(state_);
}
Pane Window::ActivePane() const {
  Win(state_);
  return word::Pane(state_);
}
Selection Window::Selection() const { return word::Selection(Win(state_).selection); }
Document Window::Document() const { return word::Document(Win(state_).Doc()); }
void Window::Activate() {
  auto d = Win(state_).Doc();
  if (auto app = d->app.lock()) app->active = d;
}
int Window::WindowState() const { return Win(state_).windowState; }
void Window::SetWindowState(int state) { Win(state_).windowState = state; }
int Window::HorizontalPercentScrolled() const { return Win(state_).hScroll; }
// Values outside 0 to 100 are clamped, so 150 is stored as 100. Pane's scroll methods use the same
// fields, so a change through either shows in both.
void Window::SetHorizontalPercentScrolled(int p) { Win(state_).hScroll = std::clamp(p, 0, 100); }
int Window::VerticalPercentScrolled() const { return Win(state_).vScroll; }
void Window::SetVerticalPercentScrolled(int p) { Win(state_).vScroll = std::clamp(p, 0, 100); }

bool View::IsDead() const { return WinDead(state_); }
int View::Type() const { return Win(state_).viewType; }
void View::SetType(int type) { Win(state_).viewType = type; }
int View::SeekView() const { return Win(state_).seekView; }
int View::SplitSpecial() const { return Win(state_).splitSpecial; }
// Closing the split pane while a header or footer is being viewed also takes the selection back to
// the main text.
void View::SetSplitSpecial(int pane) {
  WindowState& w = Win(state_);
  w.splitSpecial = pane;
  if (pane == wdPaneNone && w.seekView != wdSeekMainDocument) SetSeekView(wdSeekMainDocument);
}

// Switches the window's one selection between stories. The main text's selection is remembered on
// leaving and restored on return, and its start decides which section's header or footer is shown.
void View::SetSeekView(int seek) {
  WindowState& w = Win(state_);
  auto doc = w.Doc();
  RangeState& sel = *w.selection;
  model::Story* main = doc->doc->Main();
  if (seek == wdSeekMainDocument) {
    // A selection already in the main text is left as it is; moving it would put back older
    // remembered positions.
    if (&sel.Story() != main) sel.MoveTo(main, w.mainStart, w.mainEnd);
    w.seekView = seek;
    return;
  }
  if (seek != wdSeekCurrentPageHeader && seek != wdSeekCurrentPageFooter)
    throw Exception("The requested view is not available: SeekView " + std::to_string(seek));
  // Remembered just when leaving the main text. Going from header to footer keeps the earlier
  // positions, since the selection's present ones belong to the header's story.
  if (&sel.Story() == main) {
    w.mainStart = sel.Start();
    w.mainEnd = sel.End();
  }
  std::size_t unit = main->Locate(w.mainStart).index;
  auto sections = doc->doc->Sections();
  // Finds the section holding the unit, and in first the section's opening unit. With sections
  // ending at units 4 and 9 and the selection in unit 7, the first pass sets first to 5 and the
  // second picks the section ending at 9. A unit past them all falls to the last section.
  std::size_t first = 0;
  const ooxml::SectionStories* sect = &sections.back();
  for (const auto& s : sections) {
    if (unit <= s.lastUnit) {
      sect = &s;
      break;
    }
    first = s.lastUnit + 1;
  }
  // Slot 1 is chosen when the section has a title page and the selection is in its very first
  // unit, which stands in for the first page as there is no layout. Otherwise slot 0 is used, and
  // if that is empty, whichever of slots 1 and 2 exists.
  model::Story* const* kinds = seek == wdSeekCurrentPageHeader ? sect->header : sect->footer;
  model::Story* target = nullptr;
  if (sect->titlePage && kinds[1] && unit == first) target = kinds[1];
  if (!target) target = kinds[0];
  if (!target) target = kinds[1] ? kinds[1] : kinds[2];
  if (!target) {
    // A section without one: an empty story stands in, as Word shows an empty header.
    if (!doc->emptyHeader) {
      // Made once per document and reused for headers and footers of any section lacking one. It
      // gets a single default paragraph so that the selection has a unit to stand in.
      doc->emptyHeader = std::make_unique<model::Story>(doc->Model(), model::Story::Kind::Header);
      doc->emptyHeader->InsertUnits(0, std::vector<model::Para>(1));
    }
    target = doc->emptyHeader.get();
  }
  // The whole story is selected, so text set through the selection next replaces what the header
  // or footer held. The view is recorded after the move has succeeded.
  sel.MoveTo(target, 0, target->Length());
  w.seekView = seek;
}

bool Pane::IsDead() const { return WinDead(state_); }
// A pane has no state of its own: its view, selection and scroll positions are those of the window
// it was taken from.
View Pane::View() const {
  Win(state_);
  return word::View(state_);
}
Selection Pane::Selection() const { return word::Selection(Win(state_).selection); }
int Pane::HorizontalPercentScrolled() const { return Win(state_).hScroll; }
void Pane::SetHorizontalPercentScrolled(int p) { Win(state_).hScroll = std::clamp(p, 0, 100); }
int Pane::VerticalPercentScrolled() const { return Win(state_).vScroll; }
void Pane::SetVerticalPercentScrolled(int p) { Win(state_).vScroll = std::clamp(p, 0, 100); }

}  // namespace kestrane::word
