// The dialog hooks: the yes/no question asked before SaveDoc overwrites a file, and the display of
// an error the component swallows. A component's own hooks answer first; the application's are the
// defaults behind them. Without either the question is answered No and the error goes to stderr.
#include <iostream>
#include <mutex>

#include "kestrane/core/kestrane.h"

namespace kestrane {
namespace {

// The application's hooks. They are copied out under the lock before they are called, so one
// may be replaced while another thread's report calls it.
struct Hooks {
  std::mutex lock;
  TConfirmDialog confirm;
  TExceptionDisplay display;
};

Hooks& ApplicationHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

void SetConfirmDialog(TConfirmDialog ADialog) {
  Hooks& hooks = ApplicationHooks();
  std::lock_guard<std::mutex> hold(hooks.lock);
  hooks.confirm = std::move(ADialog);
}

bool ConfirmDialog(const std::string& AText) {
  TConfirmDialog hook;
  {
    Hooks& hooks = ApplicationHooks();
    std::lock_guard<std::mutex> hold(hooks.lock);
    hook = hooks.confirm;
  }
  return hook ? hook(AText) : false;
}

void SetExceptionDisplay(TExceptionDisplay ADisplay) {
  Hooks& hooks = ApplicationHooks();
  std::lock_guard<std::mutex> hold(hooks.lock);
  hooks.display = std::move(ADisplay);
}

void ShowException(const std::string& AMessage) {
  TExceptionDisplay hook;
  {
    Hooks& hooks = ApplicationHooks();
    std::lock_guard<std::mutex> hold(hooks.lock);
    hook = hooks.display;
  }
  if (hook) {
    hook(AMessage);
    return;
  }
  std::cerr << "kestrane: " << AMessage << "\n";
}

bool TKestrane::Confirm(const std::string& AText) const {
  return FOnConfirm ? FOnConfirm(AText) : ConfirmDialog(AText);
}

void TKestrane::ShowError(const std::string& AMessage) const {
  if (FOnException) {
    FOnException(AMessage);
    return;
  }
  ShowException(AMessage);
}

}  // namespace kestrane
