// Fuzzes a whole report: the letter example is filled with values taken from the input (one line
// each, in the order of its parameters, the rest going to tags the command would answer), saved as
// a Word document, and the result opened again. Any value must give a document that opens: an
// exception on the way back in is a fault, and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/streams.h"
#include "util/files.h"
#include "util/tempfiles.h"

namespace {

const char* const kNames[] = {"COMPANY",  "COMPANY_ADDRESS", "CITY",    "ORDER_NO", "ORDER_DATE",
                              "CUSTOMER", "CUSTOMER_STREET", "CUSTOMER_CITY", "CONTACT",
                              "CONTACT_EMAIL", "WAREHOUSE", "CARRIER", "EXPRESS", "PHONE", "SENDER"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string report = kestrane::NewTempFolder("render-fuzz-") + "/report.docx";
  const std::string input(reinterpret_cast<const char*>(data), size);
  kestrane::TKestrane k;
  k.SetFilename(KESTRANE_SOURCE_DIR "/examples/letter.docx");
  std::size_t start = 0;
  for (const char* name : kNames) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    k.CustTagValues().Add(std::string(name) + "=" + input.substr(start, end - start));
    start = std::min(input.size(), end + 1);
  }
  const std::string rest = input.substr(start);
  k.SetOnTag([&rest](kestrane::TObject*, std::string& value) { value = rest; });
  k.SetNeedHeaderFooterProc(true);
  try {
    k.Parse();
  } catch (const kestrane::Exception&) {
    return 0;  // a value may make a construct fail with its own message
  }
  kestrane::TMemoryStream bytes;
  k.SaveDocToStream(bytes, kestrane::word::wdFormatDocumentDefault);
  kestrane::WriteFileAtomically(report, bytes.Bytes());
  try {
    kestrane::word::Application w = kestrane::word::CreateOleObject("Word.Application");
    w.Documents().Add(report);
    w.Quit();
  } catch (const kestrane::Exception& e) {
    std::fprintf(stderr, "the report does not open again: %s\n", e.what());
    std::abort();
  }
  return 0;
}
