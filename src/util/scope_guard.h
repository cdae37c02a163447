// A scope guard: runs a clean-up when the scope it stands in is left, by a return or an exception,
// unless it was dismissed because what it would undo is to be kept. The clean-up must not throw.
#pragma once

#include <utility>

namespace kestrane {

template <typename F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F cleanUp) : cleanUp_(std::move(cleanUp)) {}
  ~ScopeGuard() {
    if (active_) cleanUp_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  void Dismiss() { active_ = false; }

 private:
  F cleanUp_;
  bool active_ = true;
};

}  // namespace kestrane
