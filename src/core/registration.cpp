// Design-time registration: a process-wide list of component classes with their palette pages and
// factories, and Register, which puts TKestrane on the "Kestrane" page.
#include "kestrane/core/registration.h"

#include <algorithm>
#include <mutex>

#include "kestrane/core/kestrane.h"

namespace kestrane {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<TComponentClassEntry>& Registry() {
  static std::vector<TComponentClassEntry> entries;
  return entries;
}

}  // namespace

void RegisterComponentClass(TComponentClassEntry entry) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& entries = Registry();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const TComponentClassEntry& e) {
    return e.ClassName == entry.ClassName;
  });
  if (it != entries.end()) *it = std::move(entry);
  else entries.push_back(std::move(entry));
}

const std::vector<TComponentClassEntry>& RegisteredComponentClasses() { return Registry(); }

const TComponentClassEntry* FindComponentClass(const std::string& className) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const auto& e : Registry())
    if (e.ClassName == className) return &e;
  return nullptr;
}

void Register() {
  RegisterComponentClass({"TKestrane", "Kestrane",
                          [](TComponent* AOwner) -> TComponent* { return new TKestrane(AOwner); }});
}

}  // namespace kestrane
