// The registry of component classes for design tools: each entry names a class, the palette page
// it appears on, and a factory that makes a component of that class.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kestrane/host/classes.h"

namespace kestrane {

struct TComponentClassEntry {
  std::string ClassName;
  std::string PalettePage;
  // The new component belongs to AOwner; without an owner the caller deletes it.
  std::function<TComponent*(TComponent* AOwner)> Create;
};

// Adds a class to the registry; registering a class name again replaces its entry.
void RegisterComponentClass(TComponentClassEntry entry);
const std::vector<TComponentClassEntry>& RegisteredComponentClasses();
const TComponentClassEntry* FindComponentClass(const std::string& className);  // nullptr if none

// Registers the library's components: TKestrane on the palette page "Kestrane".
void Register();

}  // namespace kestrane
