// The engine object: its construction with the format settings of a locale, the process's engine
// that components share unless given their own, and a component's choice of engine.
#include "core/engine_state.h"

namespace kestrane {

Engine::Engine() : Engine(LocaleFormatSettings()) {}

Engine::Engine(TFormatSettings settings) : state_(std::make_unique<State>()) {
  state_->settings = std::move(settings);
}

Engine::~Engine() {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->unit.Release(nullptr);
}

const TFormatSettings& Engine::FormatSettings() const { return state_->settings; }

Engine& Engine::Process() {
  static Engine engine;
  return engine;
}

void TKestrane::SetEngine(Engine& AEngine) {
  if (&AEngine == FEngine) return;
  // A service instance this component started stays with the engine it belongs to.
  ReleaseServiceWord(this);
  FEngine = &AEngine;
}

}  // namespace kestrane
