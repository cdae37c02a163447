// Conversion between a legacy code page (a dBase table's) and UTF-8, through ICU. Pure ASCII
// text passes unchanged without touching the converter.
#pragma once

#include <string>
#include <string_view>

struct UConverter;

namespace kestrane {

class CodePageConverter {
 public:
  explicit CodePageConverter(int codePage);  // raises for a code page ICU does not know
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  std::string ToUtf8(std::string_view bytes);
  // Characters the code page lacks become '?'.
  std::string FromUtf8(std::string_view text);

 private:
  UConverter* converter_ = nullptr;
};

}  // namespace kestrane
