// The plain entry point: Engine::Render sets up a component of the engine's own from the inputs,
// runs it, and hands the finished document over as a Document, which outlives the component and
// the datasets. Errors come out as kestrane::Error with the kind of what failed: opening the data,
// the template and its constructs, or writing the output.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/document_impl.h"
#include "core/engine_state.h"
#include "core/report_run.h"
#include "core/report_setup.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/kestrane.h"
#include "util/ascii.h"
#include "util/files.h"

namespace kestrane {
namespace {

int WordFormat(Format format) {
  switch (format) {
    case Format::Docx: return word::wdFormatDocumentDefault;
    case Format::Pdf: return word::wdFormatPDF;
    case Format::Html: return word::wdFormatHTML;
    case Format::Text: return word::wdFormatText;
    case Format::UnicodeText: return word::wdFormatUnicodeText;
    case Format::Odt: return word::wdFormatOpenDocumentText;
    case Format::Rtf: return word::wdFormatRTF;
  }
  throw Error(Error::Kind::Output, "unknown format");
}

// Runs an output step, giving its failures the output kind.
template <class F>
auto AsOutput(F&& step) {
  try {
    return step();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(Error::Kind::Output, OneLine(e.what()));
  }
}

}  // namespace

Format FormatFromName(const std::string& nameOrExtension) {
  std::string ext = std::filesystem::path(nameOrExtension).extension().string();
  if (ext.empty()) ext = nameOrExtension;
  ext = AsciiLower(ext);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  static const std::pair<const char*, Format> kNames[] = {
      {"docx", Format::Docx}, {"pdf", Format::Pdf},          {"html", Format::Html}, {"htm", Format::Html},
      {"txt", Format::Text},  {"text", Format::Text},        {"odt", Format::Odt},   {"rtf", Format::Rtf},
      {"unicode", Format::UnicodeText}};
  for (const auto& [name, format] : kNames)
    if (ext == name) return format;
  throw Error(Error::Kind::Output, "no output format for " + nameOrExtension +
                                       " (docx, pdf, html, txt, odt or rtf)");
}

// ---- Document ----

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void Document::Save(const std::string& fileName) const { Save(fileName, FormatFromName(fileName)); }

void Document::Save(const std::string& fileName, Format format) const {
  if (!impl_) throw Error(Error::Kind::Internal, "the document was moved away");
  AsOutput([&] { impl_->doc.SaveAs(fileName, WordFormat(format), false, "", false); });
}

word::Document& WordDocumentOf(const Document& document) {
  if (!document.impl_) throw Error(Error::Kind::Internal, "the document was moved away");
  return document.impl_->doc;
}

std::string Document::Bytes(Format format) const {
  if (!impl_) throw Error(Error::Kind::Internal, "the document was moved away");
  return AsOutput([&] { return impl_->doc.SaveToBytes(WordFormat(format)); });
}

// ---- the template cache ----

const TemplateCache::Entry* TemplateCache::Find(std::size_t hash, const std::string& bytes) const {
  for (const Entry& e : entries)
    if (e.hash == hash && e.bytes == bytes && !IsDispatchDead(e.image)) return &e;
  return nullptr;
}

word::Document TemplateCache::CopyInto(word::Application& app, std::string bytes, const std::string& name) {
  const std::size_t hash = std::hash<std::string>{}(bytes);
  {
    std::shared_lock<std::shared_mutex> reading(lock);
    if (const Entry* kept = Find(hash, bytes)) return app.Documents().AddCopy(kept->image);
  }
  // Opened here, or by another thread since the look above; copied under the lock alone this once.
  std::unique_lock<std::shared_mutex> writing(lock);
  if (const Entry* kept = Find(hash, bytes)) return app.Documents().AddCopy(kept->image);
  if (IsDispatchDead(keeper)) keeper = word::CreateOleObject("Word.Application");
  word::Document image = keeper.Documents().AddFromBytes(bytes, name);
  if (entries.size() >= kMaxTemplates) {
    try {
      entries.front().image.Close();
    } catch (const std::exception&) {
    }
    entries.erase(entries.begin());
  }
  entries.push_back({hash, std::move(bytes), image});
  return app.Documents().AddCopy(image);
}

// ---- Engine::Render ----

Document Engine::Render(const std::string& templateFile, const RenderInputs& inputs) {
  return RenderBytes(ReadTemplateFile(templateFile), templateFile, inputs);
}

namespace {

// The error of a strict render: the first fault with its place, and how many more there are.
[[noreturn]] void FailStrictly(const std::string& templateName, const std::vector<std::string>& faults) {
  std::string message = templateName + ": strict: " + faults.front();
  if (faults.size() > 1) message += " (and " + std::to_string(faults.size() - 1) + " more)";
  throw Error(Error::Kind::Template, message);
}

}  // namespace

Document Engine::RenderBytes(std::string templateBytes, const std::string& templateName,
                             const RenderInputs& inputs) {
  if (inputs.options.strict) {
    // What check warns of fails the render before any of it is done.
    std::vector<std::string> faults;
    for (const Finding& f : CheckBytes(templateBytes, templateName, inputs))
      if (f.kind == Finding::Kind::Problem) faults.push_back(FindingLine(f));
    if (!faults.empty()) FailStrictly(templateName, faults);
  }
  // The data is opened before the component: a source that fails ends the render before any work.
  const ReportDatasets datasets(inputs);
  const ReportSetup setup(inputs);
  TKestrane k;
  k.SetEngine(*this);
  k.SetOnConfirm([](const std::string&) { return true; });  // nobody is there to ask
  k.SetUndoForHandlers(false);  // the handlers are the engine's own, and none of them undoes
  datasets.List(k);
  setup.Apply(k);
  k.SetFilename(templateName);
  ReportRun& R = k.Run();
  try {
    // The report starts as a copy of the template kept in memory: no file is written or read.
    R.W = word::CreateOleObject("Word.Application");
    R.W.SetConverters(state_->converters);
    R.W.SetPdfExportOptions(word::PdfFilterOptions(inputs.options.pdf.pdfA, inputs.options.pdf.tagged));
    {
      // The service instance (which sub-reports open their blocks in) is the engine's, not this
      // passing component's: it and the files it keeps stay when the component goes.
      word::Application service;
      GetServiceWordOf(*state_, nullptr, service);
    }
    R.WDoc = state_->templates.CopyInto(R.W, std::move(templateBytes), templateName);
    R.WDocWin = R.WDoc.Windows().Item(1);
    R.Doc_created = true;
    k.xParse();
  } catch (const Error&) {
    throw;
  } catch (const Exception& e) {
    throw Error(Error::Kind::Template, templateName + ": " + OneLine(e.Message()));
  } catch (const std::bad_alloc&) {
    throw Error(Error::Kind::Internal, templateName + ": out of memory");
  } catch (const std::exception& e) {
    throw Error(Error::Kind::Internal, templateName + ": " + OneLine(e.what()));
  }
  if (!setup.StrictFaults().empty()) {
    setup.EndReport();
    FailStrictly(templateName, setup.StrictFaults());
  }
  if (inputs.options.askWordToUpdate) R.WDoc.SetAskToUpdateFields(true);
  auto impl = std::make_unique<Document::Impl>();
  impl->app = R.W;
  impl->doc = R.WDoc;
  // The document is the caller's now: the component must not quit its Word when it goes.
  R.W = word::Application();
  R.WDoc = word::Document();
  R.WDocWin = word::Window();
  R.Doc_created = false;
  setup.EndReport();
  return Document(std::move(impl));
}

}  // namespace kestrane
