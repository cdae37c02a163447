// What an engine holds for the components that use it: the service instance every file is opened
// in first, the files it has opened (keyed by their bytes) and the documents kept in memory for
// templates opened again, its dialog hooks, global macros and resident converters, and the locale of its reports with
// the format settings made of it (which each report's RunConfig carries to its constructs). The
// component reaches it under the engine's lock; nothing here is process-wide. EngineAccess is the
// library's way in: Engine and Document keep their insides opaque to callers.
#pragma once

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/kestrane.h"

namespace kestrane {

// Files the service instance has opened: their bytes, the file the report's Word opens for them
// ("" for the file itself), and once one is opened again, the document it opened as.
struct OpenedFile {
  std::string bytes;
  std::string openAs;
  word::Document image;
};
constexpr std::size_t kMaxOpenedFiles = 8;
// Documents kept whole in memory: a template and the blocks it runs as sub-reports.
constexpr std::size_t kMaxImages = 4;

struct ServiceUnit {
  ~ServiceUnit() { Release(nullptr); }

  word::Application ServiceWord;
  TKestrane* ServiceWordOwner = nullptr;
  bool ServiceWordActive = false;
  std::vector<OpenedFile> opened;
  word::Application keeper;  // holds the images; never shown

  void Release(TKestrane* AOwner) {
    if (!ServiceWordActive || (AOwner != nullptr && AOwner != ServiceWordOwner)) return;
    if (!IsDispatchDead(ServiceWord)) {
      try {
        bool visible = ServiceWord.Visible();
        long count = ServiceWord.Documents().Count();
        // One the user made visible, or that still holds documents, is left running.
        if (!visible && count == 0) ServiceWord.GetApplication().Quit(0, 0, 0);
      } catch (const std::exception&) {
        // Gone between the test and the call: there is nothing left to quit.
      }
    }
    ServiceWord = word::Application();
    ServiceWordOwner = nullptr;
    ServiceWordActive = false;
    ForgetOpened();
  }

  void ForgetOpened() {
    for (const OpenedFile& f : opened) {
      std::error_code ec;
      if (!f.openAs.empty()) std::filesystem::remove(f.openAs, ec);
    }
    opened.clear();
    if (!IsDispatchDead(keeper)) keeper.Quit(0, 0, 0);
    keeper = word::Application();
  }

  // Keeps a copy of the document the report's Word just opened for a file seen before.
  void KeepImage(OpenedFile& file, const word::Document& document) {
    std::size_t images = 0;
    for (const OpenedFile& f : opened) images += IsDispatchDead(f.image) ? 0 : 1;
    for (OpenedFile& f : opened) {
      if (images < kMaxImages) break;
      if (IsDispatchDead(f.image)) continue;
      f.image.Close();
      f.image = word::Document();
      --images;
    }
    if (IsDispatchDead(keeper)) keeper = word::CreateOleObject("Word.Application");
    file.image = keeper.Documents().AddCopy(document);
  }

  OpenedFile* Find(const std::string& bytes) {
    for (auto it = opened.begin(); it != opened.end(); ++it) {
      if (it->bytes != bytes) continue;
      std::error_code ec;
      if (!it->openAs.empty() && !std::filesystem::exists(it->openAs, ec)) {
        opened.erase(it);
        return nullptr;
      }
      return &*it;
    }
    return nullptr;
  }

  void Remember(std::string bytes, std::string openAs) {
    if (opened.size() >= kMaxOpenedFiles) {
      std::error_code ec;
      if (!opened.front().openAs.empty()) std::filesystem::remove(opened.front().openAs, ec);
      if (!IsDispatchDead(opened.front().image)) opened.front().image.Close();
      opened.erase(opened.begin());
    }
    opened.push_back({std::move(bytes), std::move(openAs), word::Document()});
  }
};

// The templates the entry point has opened, each kept whole in memory (in an application of the
// engine's own, never shown) under its bytes: a render starts from a copy of one. Copies only read
// the kept document, so they are made side by side under a shared lock; opening a template and
// letting the oldest go take the lock alone.
struct TemplateCache {
  static constexpr std::size_t kMaxTemplates = 16;
  struct Entry {
    std::size_t hash;
    std::string bytes;
    word::Document image;
  };
  std::shared_mutex lock;
  word::Application keeper;
  std::vector<Entry> entries;  // the oldest first

  ~TemplateCache() {
    try {
      if (!keeper.IsDead()) keeper.Quit(word::wdDoNotSaveChanges);
    } catch (const std::exception&) {
    }
  }
  // A new document in app: a copy of the kept document of these bytes, opened first (as name
  // says) when none is kept.
  word::Document CopyInto(word::Application& app, std::string bytes, const std::string& name);

 private:
  const Entry* Find(std::size_t hash, const std::string& bytes) const;
};

// An engine's dialog hooks. They are copied out under the lock before they are called, so one
// may be replaced while another thread's report calls it.
struct DialogHooks {
  std::mutex lock;
  TConfirmDialog confirm;
  TExceptionDisplay display;
};

struct EngineState {
  // Held while the service instance or the kept documents are used; a component's report may
  // reach them again from a sub-report, on the same thread.
  std::recursive_mutex lock;
  ServiceUnit unit;
  TemplateCache templates;
  DialogHooks dialogs;
  // The global macros of the engine's reports' Words (RegisterGlobalMacro of the engine).
  std::shared_ptr<word::MacroTable> macros = std::make_shared<word::MacroTable>();
  Locale locale;
  TFormatSettings settings;  // the locale's, as the host's formatting takes them
  // The resident converters its reports' PDF, ODT and RTF go to; its reports keep them while they
  // live. The process's engine has the process's.
  std::shared_ptr<word::ConverterPool> converters;
};

// The host's format settings of a locale, and back.
TFormatSettings FormatSettingsOf(const Locale& locale);
Locale LocaleOf(const TFormatSettings& settings);

// The library's way into the engine's and the document's insides (they are opaque to callers).
struct EngineAccess {
  static EngineState& State(const Engine& engine) { return *engine.state_; }
  static Document MakeDocument(std::unique_ptr<DocumentImpl> impl);
  // The inside of a document that was not moved away; raises Error (internal) for one that was.
  static DocumentImpl& Impl(const Document& document);
};

// ---- The engine's service Word instance (core/word_instances.cpp) ----
// A hidden Word held between reports: every file a component opens is opened there first. It
// belongs to the engine (AOwner's, or the process's for nullptr); AOwner only records who
// created it.
void GetServiceWord(TKestrane* AOwner, word::Application& S);
void GetServiceWordOf(EngineState& E, TKestrane* AOwner, word::Application& S);
// Quits the service instance (when it is hidden and empty) and forgets it, if AOwner created it
// or AOwner is nullptr.
void ReleaseServiceWord(TKestrane* AOwner);

}  // namespace kestrane
