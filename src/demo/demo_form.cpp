// The demo form's state and handlers: start-up (FormCreate), the template list of "...", the grid,
// Preview (Button1Click with the component's OnTag and OnNeedSQL handlers) and Edit (Button2Click).
// Templates are read from the demo folder and the uploads only, so that nothing else on the
// machine can be rendered and then shown through the page.
#include "demo/demo_form.h"

#include "kestrane/host/strings.h"

#include <algorithm>
#include <filesystem>

#include "kestrane/automation/services.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"
#include "util/tempfiles.h"
#include "template/dataset_walk.h"
#include "util/scope_guard.h"

namespace kestrane::demo {
namespace {

namespace fs = std::filesystem;

// Serves the form's buttons with one report component, one open table and one query database, all
// behind one mutex. The constructor resolves the folder, opens the table and wires the component;
// after that a template path goes through Checked, and so through Allowed, before Preview, Check
// or Edit uses it. Preview parses the template, saves the result in two formats and queues it, and
// Report later finds it by number. Allowed locks the mutex itself, and the mutex is not recursive,
// so the path check has to come before the caller takes the lock.
const char* const kTemplateExtensions[] = {".docx", ".docm", ".dotx", ".dotm", ".doc", ".rtf", ".txt", ".odt"};

// Gives the canonical absolute form that Inside relies on: a folder left relative, or reached
// through a link, would not match the resolved template paths. A missing folder sets ec and a
// plain file fails is_directory, so both raise.
std::string CheckedFolder(const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(canonical, ec))
    throw Exception("The demo folder " + folder + " does not exist");
  return canonical.string();
}

// The folder's test.DBF, in any letter case.
std::string Table1File(const std::string& folder) {
  const fs::path exact = fs::path(folder) / "test.DBF";
  std::error_code ec;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  // Reached on a case-sensitive file system when the name is spelled, say, Test.dbf. A folder that
  // cannot be opened gives an empty loop and ends in the exception below.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && AnsiSameText(entry.path().filename().string(), "test.DBF"))
      return entry.path().string();
  }
  throw Exception("The demo's table test.DBF is missing from " + folder);
}

bool IsTemplate(const fs::path& path) {
  // The extension includes its dot: "A.DOCX" gives ".docx" and matches, while "a.docx.zip" gives
  // ".zip" and does not.
  const std::string ext = AnsiLowerCase(path.extension().string());
  return std::any_of(std::begin(kTemplateExtensions), std::end(kTemplateExtensions),
                     [&ext](const char* e) { return ext == e; });
}

// Whether path lies inside folder (both absolute and free of "." and "..").
bool Inside(const fs::path& path, const fs::path& folder) {
  // Against /demo, /demo/a.docx gives "a.docx" and is inside, /other/a.docx gives
  // "../other/a.docx" and is not, and the folder itself gives ".". Comparing whole path elements
  // also keeps /demo2/a.docx out, which a string prefix test would let in.
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

void ListTemplates(const std::string& folder, std::vector<std::string>& out) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && IsTemplate(entry.path())) found.push_back(entry.path().string());
  }
  // Sorts its own finds before appending, so entries already in out stay in front: Templates lists
  // the demo folder first, then the uploads.
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
}

std::string CellText(const TField& field) {
  if (field.IsNull()) return "";
  // A memo is a blob too but holds text, so it falls through to AsString; other blobs show their
  // size, such as "(2048 bytes)".
  if (field.IsBlob() && field.DataType() != ftMemo && field.DataType() != ftFmtMemo)
    return "(" + std::to_string(field.BlobSize()) + " bytes)";
  return field.AsString();
}

}  // namespace

// Members are built in the order the class declares them, and this list depends on it: folder_ is
// resolved before Table1File and database_ read it. keptReports_ is at least 1, since with 0
// Preview would drop the report it had just queued.
DemoForm::DemoForm(const DemoOptions& options)
    : folder_(CheckedFolder(options.folder)),
      desktop_(options.desktop),
      keptReports_(std::max<std::size_t>(1, options.keptReports)),
      table1File_(Table1File(folder_)),
      database_(folder_) {
  table1_.SetFileName(table1File_);
  table1_.Open();

  // Kestrane1 as the form stores it.
  kestrane1_.SetTableCaptionsBold(true);
  kestrane1_.SetSavePrompt(false);
  // With this prefix and postfix a tag in a template reads <#NOWDATE>.
  kestrane1_.Marks().SetPrefix("<#");
  kestrane1_.Marks().SetPostfix(">");
  TKestraneSteps steps;
  for (TKestraneStepItem s : {rs10_CustTagValues, rs20_DatasetList, rs30_FillTables, rs40_DataPool,
                              rs50_Conditions, rs60_Numerators, rs70_OnTag})
    steps.Include(s);
  kestrane1_.SetSteps(steps);
  // The component holds the table by address; kestrane1_ is declared after table1_ and database_,
  // so it is destroyed before them. Check passes the same table under the same name, and the two
  // must stay in step.
  kestrane1_.DataSetList().Add(&table1_, "DS1");
  kestrane1_.SetAutoTables(true);
  kestrane1_.SetAggregation(true);
  kestrane1_.SetTextTables(true);
  kestrane1_.SetNeedHeaderFooterProc(false);
  kestrane1_.SetRunMacro(true);
  // Kestrane1Tag: the date and the time; any other tag left at the end disappears.
  kestrane1_.SetOnTag([](TObject*, std::string& TagValue) {
    // TagValue brings the tag's name in and takes its replacement out. Upper-casing first makes
    // NowDate and NOWDATE the same tag.
    TagValue = AnsiUpperCase(TagValue);
    if (TagValue == "NOWDATE") {
      TagValue = DateToStr(Date());
    } else if (TagValue == "NOWTIME") {
      TagValue = TimeToStr(Now());
    } else {
      TagValue.clear();
    }
  });
  kestrane1_.SetOnNeedSQL([this](TObject*, std::string SQLstring, TDataSet*& ResultDataset) {
    database_.NeedSQL(SQLstring, ResultDataset);
  });
}

DemoForm::~DemoForm() {
  // The path stays empty until the first upload, so a form without uploads has no folder to
  // remove.
  if (!uploads_.empty()) RemoveTempFolder(uploads_);
}

std::string DemoForm::DefaultTemplate() const { return (fs::path(folder_) / "test.docx").string(); }

std::vector<std::string> DemoForm::Templates() const {
  std::vector<std::string> out;
  ListTemplates(folder_, out);
  // Guards uploads_, which Upload may be setting on another thread; folder_ does not change after
  // construction and needs no lock.
  std::lock_guard lock(mutex_);
  if (!uploads_.empty()) ListTemplates(uploads_, out);
  return out;
}

DemoGrid DemoForm::Grid() {
  // Held for the whole walk, because the walk moves the cursor of the table that Preview also
  // reads as DS1.
  std::lock_guard lock(mutex_);
  DemoGrid grid;
  for (int i = 0; i < table1_.FieldCount(); ++i) grid.fields.push_back(table1_.Fields(i)->FieldName());
  DatasetWalk walk(table1_);
  for (table1_.First(); !table1_.Eof(); table1_.Next()) {
    std::vector<std::string>& row = grid.rows.emplace_back();
    for (int i = 0; i < table1_.FieldCount(); ++i) row.push_back(CellText(*table1_.Fields(i)));
  }
  return grid;
}

bool DemoForm::Allowed(const std::string& path, std::string& fullPath) const {
  // A NUL would end the path early in system calls that take C strings, so the name checked would
  // differ from the name opened.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  fs::path p(path);
  if (p.is_relative()) p = fs::path(folder_) / p;
  // Folds ".." away before the test: "../x.txt" under /demo becomes /x.txt, which within then
  // refuses.
  p = p.lexically_normal();
  std::string uploads;
  {
    std::lock_guard lock(mutex_);
    uploads = uploads_;
  }
  auto within = [&](const fs::path& candidate) {
    return Inside(candidate, folder_) || (!uploads.empty() && Inside(candidate, fs::path(uploads)));
  };
  if (!within(p)) return false;
  // A link inside the folder must not lead out of it.
  std::error_code ec;
  // Works for a file that does not exist, as only the existing part is resolved; a missing
  // template therefore passes here, and callers test for it themselves.
  const fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec || !within(resolved)) return false;
  fullPath = p.string();
  return true;
}

std::string DemoForm::Checked(const std::string& templatePath) const {
  std::string full;
  if (!Allowed(templatePath, full))
    throw Exception("Template " + templatePath + " is not in the demo folder " + folder_);
  return full;
}

std::string DemoForm::Upload(const std::string& fileName, const std::string& bytes) {
  // Drops the folders of the name, so "a/b.docx" is stored as "b.docx". The character test below
  // takes unsigned char, as UTF-8 bytes would be negative in a signed char and count as control
  // characters.
  const std::string name = fs::path(fileName).filename().string();
  if (name.empty() || name == "." || name == ".." ||
      std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; }))
    throw Exception("Not a file name for a template: " + fileName);
  if (!IsTemplate(name)) throw Exception("Not a template (.docx, .dotx, .doc, .rtf, .txt, .odt): " + name);
  // Taken before uploads_ is tested, so that two first uploads at once do not each make a folder.
  std::lock_guard lock(mutex_);
  if (uploads_.empty()) uploads_ = NewTempFolder("demo-uploads-");
  const std::string path = (fs::path(uploads_) / name).string();
  WriteFileAtomically(path, bytes);
  return path;
}

DemoReport DemoForm::Preview(const std::string& templatePath, const std::string& memo) {
  const std::string path = Checked(templatePath);
  std::lock_guard lock(mutex_);
  kestrane1_.SetFilename(path);
  kestrane1_.CustTagValues().SetText(memo);
  // Set up before Parse so that the query is closed on every way out, also when parsing or saving
  // raises.
  ScopeGuard closeQuery{[this] { database_.CloseQuery(); }};
  kestrane1_.Parse();
  TMemoryStream docx, html;
  kestrane1_.SaveDocToStream(docx, word::wdFormatDocumentDefault);
  kestrane1_.SaveDocToStream(html, word::wdFormatHTML);
  if (desktop_) {
    // Preview on a desktop: the report also opens in the desktop's viewer and stays with it.
    kestrane1_.ShowWord();
    kestrane1_.UnloadWord();
  }
  auto report = std::make_shared<DemoReport>();
  // Counted only after both saves succeeded, so a failed run uses up no number. Numbers are not
  // reused: with 20 reports kept, storing number 21 drops number 1.
  report->number = ++lastReport_;
  report->docx = docx.Bytes();
  report->html = html.Bytes();
  reports_.push_back(report);
  while (reports_.size() > keptReports_) reports_.pop_front();
  return *report;
}

std::vector<Finding> DemoForm::Check(const std::string& templatePath, const std::string& memo) {
  const std::string path = Checked(templatePath);
  ComponentInputs in;
  TStringList lines;
  lines.SetText(memo);
  // The whole line, such as "s=Hello!", goes in as the value under an empty name; it is not split
  // here.
  for (int i = 0; i < lines.Count(); ++i) in.params.emplace_back("", lines.Get(i));
  std::lock_guard lock(mutex_);
  in.open.emplace_back("DS1", &table1_);
  // Taken from the component so that the check follows the same header and footer setting as
  // Preview.
  in.options.headerFooter = kestrane1_.NeedHeaderFooterProc();
  std::vector<Finding> problems;
  for (Finding& f : Engine::Process().Check(path, in))
    if (f.kind == Finding::Kind::Problem && f.construct != "custom-tag") problems.push_back(std::move(f));
  return problems;
}

// Hands out shared ownership, so a report that Preview drops from the queue meanwhile stays alive
// for its reader.
std::shared_ptr<const DemoReport> DemoForm::Report(int number) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : reports_) {
    if (r->number == number) return r;
  }
  return nullptr;
}

bool DemoForm::Edit(const std::string& templatePath) {
  const std::string path = Checked(templatePath);
  if (!FileExists(path)) throw Exception("Template " + path + " not found!");
  return desktop_ && word::OpenInViewer(path);
}

}  // namespace kestrane::demo
