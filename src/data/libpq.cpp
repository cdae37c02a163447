// Loading PostgreSQL's client library at first use (see libpq.h). The library stays loaded for the
// rest of the process: connections may outlive any one owner of it.
#include "data/libpq.h"

#include <dlfcn.h>

#include <type_traits>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

constexpr const char* kSoname = "libpq.so.5";

}  // namespace

LibPq::LibPq(const std::string& soname) {
  void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    throw Exception("PostgreSQL's client library " + soname + " is not installed (Debian: apt-get install libpq5)" +
                    (why ? std::string(": ") + why : std::string()));
  }
  auto find = [&](auto& pointer, const char* name) {
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(::dlsym(library, name));
    if (!pointer) {
      ::dlclose(library);
      throw Exception("PostgreSQL's client library " + soname + " has no " + name + ": it is too old");
    }
  };
#define KESTRANE_LIBPQ_FIND(name) find(name, #name);
  KESTRANE_LIBPQ_FUNCTIONS(KESTRANE_LIBPQ_FIND)
#undef KESTRANE_LIBPQ_FIND
}

const LibPq& LibPq::Get() {
  static const LibPq library(kSoname);
  return library;
}

}  // namespace kestrane
