// The engine object: its construction with the format settings of a locale and its converters, the
// process's engine that components share unless given their own, and a component's choice of
// engine.
#include "core/engine_state.h"

#include <algorithm>

namespace kestrane {

Engine::Engine() : Engine(LocaleFormatSettings()) {}

Engine::Engine(TFormatSettings settings) : state_(std::make_unique<State>()) {
  state_->settings = std::move(settings);
  // No converter runs before the first conversion asks for one.
  state_->converters = std::make_shared<word::ConverterPool>(1);
}

Engine::~Engine() {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->unit.Release(nullptr);
}

const TFormatSettings& Engine::FormatSettings() const { return state_->settings; }

Engine& Engine::Process() {
  static Engine engine;
  // Components given no engine convert in the process's converters, as the library's other
  // conversions do.
  static const bool shared = [] {
    engine.state_->converters = std::shared_ptr<word::ConverterPool>(&word::ConverterPool::Process(), [](auto*) {});
    return true;
  }();
  (void)shared;
  return engine;
}

void Engine::SetConverters(int count) {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->converters = std::make_shared<word::ConverterPool>(std::max(count, 1));
}

int Engine::Converters() const { return state_->converters->Count(); }

void TKestrane::SetEngine(Engine& AEngine) {
  if (&AEngine == FEngine) return;
  // A service instance this component started stays with the engine it belongs to.
  ReleaseServiceWord(this);
  FEngine = &AEngine;
}

}  // namespace kestrane
