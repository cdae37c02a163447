// The inside of a finished Document: the engine application and document it holds, for the
// library's own commands, which save in any of Word's formats.
#pragma once

#include "kestrane/automation/word.h"
#include "kestrane/kestrane.h"

namespace kestrane {

struct Document::Impl {
  word::Application app;
  word::Document doc;

  ~Impl() {
    try {
      if (!app.IsDead()) app.Quit(word::wdDoNotSaveChanges);
    } catch (const std::exception&) {
      // Gone already: nothing is left to quit.
    }
  }
};

// The engine document of a Document that was not moved away.
word::Document& WordDocumentOf(const Document& document);

}  // namespace kestrane
