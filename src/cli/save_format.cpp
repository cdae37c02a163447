// Output format names of the commands, mapped to Word's save-format numbers.
#include "cli/save_format.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>

#include "kestrane/automation/word.h"
#include "util/ascii.h"

namespace kestrane::cli {

// Reads a format name, a file extension or a number as Word's save-format number. One leading dot
// and the case are ignored, so ".PDF" finds "pdf"; an empty name raises the usage error.
int SaveFormatFor(const std::string& name) {
  static const std::map<std::string, int> kFormats = {
      {"docx", word::wdFormatDocumentDefault}, {"doc", word::wdFormatDocument},
      {"txt", word::wdFormatText},
      {"text", word::wdFormatText},            {"unicode", word::wdFormatUnicodeText},
      {"html", word::wdFormatHTML},            {"htm", word::wdFormatHTML},
      {"pdf", word::wdFormatPDF},              {"odt", word::wdFormatOpenDocumentText},
      {"rtf", word::wdFormatRTF}};
  std::string key = name;
  key = AsciiLower(key);
  if (!key.empty() && key[0] == '.') key.erase(0, 1);
  // Up to three digits are returned as they are, not compared with the table. The length limit
  // keeps stoi within range; "1234" is looked up as a name and refused.
  if (!key.empty() && key.size() < 4 &&
      std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::stoi(key);
  auto it = kFormats.find(key);
  if (it == kFormats.end()) throw CLI::ValidationError("--format", "unknown output format: " + name);
  return it->second;
}

}  // namespace kestrane::cli
