// The engine object: its construction with a locale and its converters, the process's engine that
// components share unless given their own, a component's choice of engine, and locales made into
// the host's format settings and back.
#include "core/engine_state.h"

#include <algorithm>

namespace kestrane {

namespace {

// Calls each(localeMember, settingsMember) for each of the things a locale says.
template <class L, class S, class F>
void EachSetting(L& l, S& s, F each) {
  each(l.decimalSeparator, s.DecimalSeparator);
  each(l.thousandSeparator, s.ThousandSeparator);
  each(l.shortDateFormat, s.ShortDateFormat);
  each(l.longTimeFormat, s.LongTimeFormat);
  each(l.shortTimeFormat, s.ShortTimeFormat);
  each(l.timeAM, s.TimeAMString);
  each(l.timePM, s.TimePMString);
  each(l.shortMonthNames, s.ShortMonthNames);
  each(l.longMonthNames, s.LongMonthNames);
  each(l.shortDayNames, s.ShortDayNames);
  each(l.longDayNames, s.LongDayNames);
}

}  // namespace

Locale::Locale() {
  const TFormatSettings defaults;
  EachSetting(*this, defaults, [](auto& mine, const auto& host) { mine = host; });
}

TFormatSettings FormatSettingsOf(const Locale& locale) {
  TFormatSettings settings;
  EachSetting(locale, settings, [](const auto& mine, auto& host) { host = mine; });
  return settings;
}

Locale LocaleOf(const TFormatSettings& settings) {
  Locale locale;
  EachSetting(locale, settings, [](auto& mine, const auto& host) { mine = host; });
  return locale;
}

Locale Locale::Environment() { return LocaleOf(LocaleFormatSettings()); }

Locale Locale::Named(const std::string& name) {
  try {
    return LocaleOf(ReadFormatSettings(name));
  } catch (const Exception& e) {
    throw Error(Error::Kind::Data, e.Message());
  }
}

Engine::Engine() : Engine(Locale::Environment()) {}

Engine::Engine(Locale locale) : state_(std::make_unique<EngineState>()) {
  state_->settings = FormatSettingsOf(locale);
  state_->locale = std::move(locale);
  // No converter runs before the first conversion asks for one.
  state_->converters = std::make_shared<word::ConverterPool>(1);
}

Engine::~Engine() {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->unit.Release(nullptr);
}

const Locale& Engine::GetLocale() const { return state_->locale; }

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

void RegisterGlobalMacro(Engine& AEngine, const std::string& AName,
                         std::function<void(word::Application&)> AMacro) {
  EngineAccess::State(AEngine).macros->Register(AName, std::move(AMacro));
}

void TKestrane::SetEngine(Engine& AEngine) {
  if (&AEngine == FEngine) return;
  // A service instance this component started stays with the engine it belongs to.
  ReleaseServiceWord(this);
  FEngine = &AEngine;
}

}  // namespace kestrane
