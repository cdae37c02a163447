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
#include "kestrane/component.h"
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

Document::Document(std::unique_ptr<DocumentImpl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void Document::Save(const std::string& fileName) const { Save(fileName, FormatFromName(fileName)); }

Document EngineAccess::MakeDocument(std::unique_ptr<DocumentImpl> impl) { return Document(std::move(impl)); }

DocumentImpl& EngineAccess::Impl(const Document& document) {
  if (!document.impl_) throw Error(Error::Kind::Internal, "the document was moved away");
  return *document.impl_;
}

void Document::Save(const std::string& fileName, Format format) const {
  DocumentImpl& impl = EngineAccess::Impl(*this);
  AsOutput([&] { impl.doc.SaveAs(fileName, WordFormat(format), false, "", false); });
}

void Document::Save(const std::string& fileName, SaveFormat format) const {
  DocumentImpl& impl = EngineAccess::Impl(*this);
  // A number the engine does not write is its error, of the output kind.
  AsOutput([&] { impl.doc.SaveAs(fileName, static_cast<int>(format), false, "", false); });
}

std::string Document::Bytes(Format format) const {
  DocumentImpl& impl = EngineAccess::Impl(*this);
  return AsOutput([&] { return impl.doc.SaveToBytes(WordFormat(format)); });
}

std::string Document::Bytes(SaveFormat format) const {
  DocumentImpl& impl = EngineAccess::Impl(*this);
  return AsOutput([&] { return impl.doc.SaveToBytes(static_cast<int>(format)); });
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

template <class Inputs>
  requires std::is_same_v<Inputs, ComponentInputs>
Document Engine::Render(const std::string& templateFile, const Inputs& inputs) {
  return RenderBytes(ReadTemplateFile(templateFile), templateFile, inputs);
}
template Document Engine::Render<ComponentInputs>(const std::string&, const ComponentInputs&);

namespace {

// The error of a strict render: the first fault with its place, and how many more there are.
[[noreturn]] void FailStrictly(const std::string& templateName, const std::vector<std::string>& faults) {
  std::string message = templateName + ": strict: " + faults.front();
  if (faults.size() > 1) message += " (and " + std::to_string(faults.size() - 1) + " more)";
  throw Error(Error::Kind::Template, message);
}

Document RenderWith(Engine& engine, std::string templateBytes, const std::string& templateName,
                    const RenderInputs& inputs, const std::vector<OpenDataset>& open) {
  if (inputs.options.strict) {
    // What check warns of fails the render before any of it is done.
    std::vector<std::string> faults;
    for (const Finding& f : CheckWith(templateBytes, templateName, inputs, open))
      if (f.kind == Finding::Kind::Problem) faults.push_back(FindingLine(f));
    if (!faults.empty()) FailStrictly(templateName, faults);
  }
  // The data is opened before the component: a source that fails ends the render before any work.
  const ReportDatasets datasets(inputs, open);
  const ReportSetup setup(inputs);
  EngineState& state = EngineAccess::State(engine);
  TKestrane k;
  k.SetEngine(engine);
  k.SetOnConfirm([](const std::string&) { return true; });  // nobody is there to ask
  k.SetUndoForHandlers(false);  // the handlers are the engine's own, and none of them undoes
  datasets.List(k);
  setup.Apply(k);
  k.SetFilename(templateName);
  ReportRun& R = k.Run();
  try {
    // The report starts as a copy of the template kept in memory: no file is written or read.
    R.W = word::CreateOleObject("Word.Application");
    R.W.SetConverters(state.converters);
    R.W.SetPdfExportOptions(word::PdfFilterOptions(inputs.options.pdf.pdfA, inputs.options.pdf.tagged));
    R.W.SetGlobalMacros(state.macros);
    {
      // The service instance (which sub-reports open their blocks in) is the engine's, not this
      // passing component's: it and the files it keeps stay when the component goes.
      word::Application service;
      GetServiceWordOf(state, nullptr, service);
    }
    R.WDoc = state.templates.CopyInto(R.W, std::move(templateBytes), templateName);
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
  auto impl = std::make_unique<DocumentImpl>();
  impl->app = R.W;
  impl->doc = R.WDoc;
  // The document is the caller's now: the component must not quit its Word when it goes.
  R.W = word::Application();
  R.WDoc = word::Document();
  R.WDocWin = word::Window();
  R.Doc_created = false;
  setup.EndReport();
  return EngineAccess::MakeDocument(std::move(impl));
}

}  // namespace

Document Engine::RenderBytes(std::string templateBytes, const std::string& templateName,
                             const RenderInputs& inputs) {
  return RenderWith(*this, std::move(templateBytes), templateName, inputs, {});
}

template <class Inputs>
  requires std::is_same_v<Inputs, ComponentInputs>
Document Engine::RenderBytes(std::string templateBytes, const std::string& templateName, const Inputs& inputs) {
  return RenderWith(*this, std::move(templateBytes), templateName, inputs, inputs.open);
}
template Document Engine::RenderBytes<ComponentInputs>(std::string, const std::string&, const ComponentInputs&);

}  // namespace kestrane
