// The documents the fidelity tests read: the project's own (tests/fixtures/documents, made by
// LibreOffice and python-docx from the sources beside them, so they are there in every checkout)
// and, where it is present, the larger shared corpus of documents made by Word, Office 365, WPS
// and LibreOffice, which sits beside the checkout (a worktree sits one level deeper).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::word::testing {

inline std::vector<std::filesystem::path> FidelityDirectories() {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs{fs::path(KESTRANE_SOURCE_DIR) / "tests" / "fixtures" / "documents"};
  std::error_code ec;
  for (const char* up : {"..", "../.."}) {
    fs::path corpus = fs::path(KESTRANE_SOURCE_DIR) / up / "shared" / "corpus";
    if (fs::is_directory(corpus, ec)) {
      dirs.push_back(corpus);
      break;
    }
  }
  return dirs;
}

// Every .docx of those folders, the project's own first, each folder in name order.
inline std::vector<std::string> FidelityDocuments() {
  std::vector<std::string> out;
  for (const auto& dir : FidelityDirectories()) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".docx") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

// The document of that file name in those folders; "" when there is none.
inline std::string FidelityDocument(const std::string& name) {
  std::error_code ec;
  for (const auto& dir : FidelityDirectories())
    if (std::filesystem::exists(dir / name, ec)) return (dir / name).string();
  return "";
}

}  // namespace kestrane::word::testing
