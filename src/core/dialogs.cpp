// The dialog hooks: the yes/no question asked before SaveDoc overwrites a file, and the display of
// an error the component swallows. A component's own hooks answer first, then its engine's, then
// the process engine's, which are the application's defaults. Without any the question is
// answered No and the error goes to stderr.
#include <iostream>
#include <mutex>

#include "core/engine_state.h"
#include "kestrane/core/kestrane.h"

namespace kestrane {
namespace {

template <class Hook>
void Set(Engine& engine, Hook DialogHooks::*hook, Hook value) {
  DialogHooks& hooks = EngineAccess::State(engine).dialogs;
  std::lock_guard<std::mutex> hold(hooks.lock);
  hooks.*hook = std::move(value);
}

// The engine's hook, else the process engine's; empty for neither.
template <class Hook>
Hook Find(Engine& engine, Hook DialogHooks::*hook) {
  for (Engine* e : {&engine, &Engine::Process()}) {
    DialogHooks& hooks = EngineAccess::State(*e).dialogs;
    std::lock_guard<std::mutex> hold(hooks.lock);
    if (hooks.*hook) return hooks.*hook;
  }
  return Hook();
}

}  // namespace

void SetConfirmDialog(Engine& AEngine, TConfirmDialog ADialog) {
  Set(AEngine, &DialogHooks::confirm, std::move(ADialog));
}

void SetExceptionDisplay(Engine& AEngine, TExceptionDisplay ADisplay) {
  Set(AEngine, &DialogHooks::display, std::move(ADisplay));
}

bool ConfirmDialog(Engine& AEngine, const std::string& AText) {
  const TConfirmDialog hook = Find(AEngine, &DialogHooks::confirm);
  return hook ? hook(AText) : false;
}

void ShowException(Engine& AEngine, const std::string& AMessage) {
  const TExceptionDisplay hook = Find(AEngine, &DialogHooks::display);
  if (hook) {
    hook(AMessage);
    return;
  }
  std::cerr << "kestrane: " << AMessage << "\n";
}

void SetConfirmDialog(TConfirmDialog ADialog) { SetConfirmDialog(Engine::Process(), std::move(ADialog)); }

bool ConfirmDialog(const std::string& AText) { return ConfirmDialog(Engine::Process(), AText); }

void SetExceptionDisplay(TExceptionDisplay ADisplay) { SetExceptionDisplay(Engine::Process(), std::move(ADisplay)); }

void ShowException(const std::string& AMessage) { ShowException(Engine::Process(), AMessage); }

bool TKestrane::Confirm(const std::string& AText) const {
  return FOnConfirm ? FOnConfirm(AText) : ConfirmDialog(*FEngine, AText);
}

void TKestrane::ShowError(const std::string& AMessage) const {
  if (FOnException) {
    FOnException(AMessage);
    return;
  }
  ShowException(*FEngine, AMessage);
}

}  // namespace kestrane
