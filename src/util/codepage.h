// Conversion between a legacy code page and UTF-8 through ICU, for the dBase reader and writer and
// for the 8-bit text of RTF. A code page is named by its Windows number; Windows' own table is
// preferred where ICU also has an IBM table of that number. Pure ASCII passes unchanged without
// touching the converter.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace kestrane {

class CodePageConverter {
 public:
  explicit CodePageConverter(int codePage);  // raises for a code page ICU does not know
  // The converter of a code page, or null for one ICU does not know.
  static std::unique_ptr<CodePageConverter> Open(int codePage);
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  // Bytes the code page does not define become U+FFFD.
  std::string ToUtf8(std::string_view bytes);
  // Characters the code page lacks, and bytes that are not UTF-8, become '?'.
  std::string FromUtf8(std::string_view text);

 private:
  explicit CodePageConverter(UConverter* converter) : converter_(converter) {}
  UConverter* converter_ = nullptr;
};

}  // namespace kestrane
