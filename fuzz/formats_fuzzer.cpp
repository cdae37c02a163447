// Fuzzes the readers of loose files: the same bytes go to the RTF reader, the plain-text reader and
// the picture probe. A clean kestrane::Exception is the expected answer to bad input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "automation/formats/flat.h"
#include "automation/formats/image.h"
#include "kestrane/host/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  using namespace kestrane::word;
  try {
    if (LooksLikeRtf(bytes)) ReadRtf(bytes);
  } catch (const kestrane::Exception&) {
  }
  ReadPlainText(bytes);
  try {
    ProbeImage(bytes, "fuzz.bin");
  } catch (const kestrane::Exception&) {
  }
  return 0;
}
