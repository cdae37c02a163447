// Fuzzes the zip package reader: any bytes are opened as a package, then every part, its content
// type and its relationships are read, and the package is saved and opened again. A clean
// kestrane::Exception is the expected answer to bad input; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "automation/package/package.h"
#include "kestrane/host/exception.h"

using kestrane::Exception;
using kestrane::word::Package;

namespace {

void ReadEverything(Package& package) {
  for (const std::string& name : package.PartNames()) {
    try {
      package.Read(name);
    } catch (const Exception&) {
    }
    package.ContentType(name);
    try {
      for (const auto& relationship : package.Relationships(name)) {
        if (!relationship.external) package.Has(package.ResolveTarget(name, relationship.target));
      }
    } catch (const Exception&) {
    }
  }
  try {
    package.Read(package.MainDocumentPart());
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Package package = Package::FromBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz.docx");
    ReadEverything(package);
    package.Write("word/fuzz.xml", "<x/>");
    package.AddRelationship("word/document.xml", "urn:fuzz", "fuzz.xml");
    Package saved = Package::FromBytes(package.SaveToBytes(), "saved.docx");
    ReadEverything(saved);
  } catch (const Exception&) {
  }
  return 0;
}
