// Report speed of the component, from template file to saved report: custom tags (1,000 distinct
// tags spread over 1,000 and 10,000 paragraphs, to show how the time grows with the document) and
// conditions (10,000 of them). Each figure is the best of several runs (ten for the custom tags),
// the fairest reading on a machine that is busy with other work.
//
// Usage: core_bench [--only custom|conditions] [--runs N] [--peer-templates DIR]
//   --runs sets the runs of each figure (1 suits a profiler).
//   With DIR, also writes there the 10,000-paragraph template with {name} tags, as other template
//   engines write them, and its values as JSON (values.json), for bench/peers/run.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kestrane::TKestrane;
namespace word = kestrane::word;

constexpr int kDistinctTags = 1000;

// A blank document with the given paragraphs, saved as a .docx.
void WriteDocument(const std::string& path, int paragraphs,
                   const std::function<std::string(int)>& paragraph) {
  std::string text;
  for (int i = 0; i < paragraphs; ++i) {
    if (i > 0) text += '\r';
    text += paragraph(i);
  }
  word::Application w = word::CreateOleObject("Word.Application");
  word::Document doc = w.Documents().Add();
  doc.Content().SetText(text);
  doc.SaveAs(path, word::wdFormatDocumentDefault);
  w.Quit();
}

std::string TagParagraph(int i, const char* open, const char* close) {
  const std::string name = "FIELD" + std::to_string(i % kDistinctTags);
  return "Line " + std::to_string(i) + ": the value of " + name + " is " + open + name + close +
         ", as listed.";
}

std::string Value(int k) { return "value " + std::to_string(k) + " of the list"; }

// Milliseconds for the best of `runs` renderings of the template into out.
double TimeReport(const std::string& templatePath, const std::string& out, int runs,
                  const std::function<void(TKestrane&)>& configure) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    std::error_code ec;
    fs::remove(out, ec);
    TKestrane k;
    configure(k);
    k.SetFilename(templatePath);
    const auto t0 = Clock::now();
    k.Parse();
    k.SaveDoc(out);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    best = std::min(best, ms);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string peerDir, only;
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--peer-templates" && i + 1 < argc) peerDir = argv[++i];
    if (a == "--only" && i + 1 < argc) only = argv[++i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  const fs::path dir = fs::temp_directory_path() / "kestrane-core-bench";
  fs::create_directories(dir);
  const std::string out = (dir / "report.docx").string();

  auto customValues = [](TKestrane& k) {
    for (int t = 0; t < kDistinctTags; ++t)
      k.CustTagValues().Add("FIELD" + std::to_string(t) + "=" + Value(t));
  };
  double perParagraph[2] = {0, 0};
  int sizes[2] = {1000, 10000};
  for (int s = 0; s < 2 && only != "conditions"; ++s) {
    const std::string path = (dir / ("custom-" + std::to_string(sizes[s]) + ".docx")).string();
    WriteDocument(path, sizes[s], [](int i) { return TagParagraph(i, "<#", ">"); });
    const double ms = TimeReport(path, out, runs ? runs : 10, customValues);
    perParagraph[s] = ms / sizes[s];
    std::printf("custom tags: %d distinct tags over %d paragraphs: %.1f ms per report\n",
                kDistinctTags, sizes[s], ms);
  }
  if (only != "conditions")
    std::printf("custom tags: growth from 1,000 to 10,000 paragraphs: %.1fx the time for 10x the "
              "paragraphs\n",
              perParagraph[1] * 10000 / (perParagraph[0] * 1000));

  const std::string conditions = (dir / "conditions-10000.docx").string();
  if (only != "custom") {
  WriteDocument(conditions, 10000, [](int i) {
    return "Item " + std::to_string(i) + ": %IF " + std::to_string(i % 2) +
           "%THENshown when true%ELSEshown when false%ENDIF.";
  });
  std::printf("conditions: 10,000 conditions: %.1f ms per report\n",
              TimeReport(conditions, out, runs ? runs : 3, [](TKestrane&) {}));
  }

  if (!peerDir.empty()) {
    fs::create_directories(peerDir);
    WriteDocument((fs::path(peerDir) / "custom-10000.docx").string(), 10000,
                  [](int i) { return TagParagraph(i, "{", "}"); });
    std::ofstream json(fs::path(peerDir) / "values.json");
    json << "{";
    for (int t = 0; t < kDistinctTags; ++t)
      json << (t ? "," : "") << "\"FIELD" << t << "\":\"" << Value(t) << "\"";
    json << "}\n";
  }
  return 0;
}
