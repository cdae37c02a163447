// The inside of a finished Document: the engine application and document it holds.
#pragma once

#include "kestrane/automation/word.h"
#include "kestrane/kestrane.h"

namespace kestrane {

struct DocumentImpl {
  word::Application app;
  word::Document doc;

  ~DocumentImpl() {
    try {
      if (!app.IsDead()) app.Quit(word::wdDoNotSaveChanges);
    } catch (const std::exception&) {
      // Gone already: nothing is left to quit.
    }
  }
};

}  // namespace kestrane
