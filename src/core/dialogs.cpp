// The application's dialog hooks: the yes/no question asked before SaveDoc overwrites a file, and
// the display of an error the component swallows. Without hooks the question is answered No and
// the error goes to stderr.
#include <iostream>

#include "kestrane/core/kestrane.h"

namespace kestrane {
namespace {

TConfirmDialog& ConfirmHook() {
  static TConfirmDialog hook;
  return hook;
}

TExceptionDisplay& ExceptionHook() {
  static TExceptionDisplay hook;
  return hook;
}

}  // namespace

void SetConfirmDialog(TConfirmDialog ADialog) { ConfirmHook() = std::move(ADialog); }

bool ConfirmDialog(const std::string& AText) {
  const TConfirmDialog& hook = ConfirmHook();
  return hook ? hook(AText) : false;
}

void SetExceptionDisplay(TExceptionDisplay ADisplay) { ExceptionHook() = std::move(ADisplay); }

void ShowException(const std::string& AMessage) {
  const TExceptionDisplay& hook = ExceptionHook();
  if (hook) {
    hook(AMessage);
    return;
  }
  std::cerr << "kestrane: " << AMessage << "\n";
}

}  // namespace kestrane
