// In-process throughput of the plain entry point: one Engine rendering a one-page invoice (three
// parameters and a five-record dataset table from JSON records, saved to .docx bytes) on 1 and on
// 2 threads for a fixed number of reports each, and the ratio of the two rates. On a two-core
// machine the ratio says how much of a render runs without holding a lock.
//
// Usage: core_threads_bench [--reports N] [--threads T...]   (default: 2000 reports, 1 and 2 threads)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kestrane/automation/word.h"
#include "kestrane/kestrane.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace word = kestrane::word;

constexpr const char* kLines =
    R"([{"ITEM":"Tea, green","QTY":3,"AMOUNT":12.0},{"ITEM":"Cups","QTY":6,"AMOUNT":30.0},)"
    R"({"ITEM":"Pot","QTY":1,"AMOUNT":45.0},{"ITEM":"Saucers","QTY":6,"AMOUNT":18.0},)"
    R"({"ITEM":"Tray","QTY":1,"AMOUNT":22.5}])";

// The invoice: a title, the customer's lines and a table that grows one row per record.
void WriteInvoice(const std::string& path) {
  word::Application w = word::CreateOleObject("Word.Application");
  word::Document doc = w.Documents().Add();
  doc.Content().SetText("Invoice <#NUMBER>\rBill to: <#CUSTOMER>\rDate: <#DATE>\rLINES\rThank you.");
  word::Range lines = doc.Content();
  lines.Find().Execute("LINES");
  word::Table table = doc.Content().Tables().Add(lines, 4, 3);
  const char* cells[4][3] = {{"Item", "Quantity", "Amount"}, {"<#TABLE:L>", "", ""},
                             {"ITEM", "QTY", "AMOUNT:#,##0.00"}, {"Total", "", ""}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) table.Cell(r + 1, c + 1).Range().SetText(cells[r][c]);
  doc.SaveAs(path, word::wdFormatDocumentDefault);
  w.Quit();
}

double Rate(kestrane::Engine& engine, const std::string& file, int reports, int threads) {
  std::atomic<int> next{0};
  std::atomic<std::size_t> bytes{0};
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      while (next++ < reports) {
        kestrane::RenderInputs in;
        in.params = {{"NUMBER", "INV-1"}, {"CUSTOMER", "Ada"}, {"DATE", "2026-12-15"}};
        in.records = {{"L", kLines}};
        bytes += engine.Render(file, in).Bytes().size();
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bytes.load() == 0) std::abort();
  return reports / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int reports = 2000;
  std::vector<int> threadCounts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reports" && i + 1 < argc) {
      reports = std::atoi(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      threadCounts.push_back(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: core_threads_bench [--reports N] [--threads T...]\n");
      return 2;
    }
  }
  if (threadCounts.empty()) threadCounts = {1, 2};
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kestrane-threads-bench-" + std::to_string(::getpid()) + ".docx"))
          .string();
  WriteInvoice(file);
  kestrane::Engine engine;
  Rate(engine, file, 50, 1);  // warm: the template is opened once and kept
  double first = 0;
  for (int threads : threadCounts) {
    const double rate = Rate(engine, file, reports, threads);
    if (first == 0) first = rate;
    std::printf("%d thread%s: %d reports, %.0f reports/s (%.2fx of %d thread%s)\n", threads, threads == 1 ? "" : "s",
                reports, rate, rate / first, threadCounts[0], threadCounts[0] == 1 ? "" : "s");
  }
  std::filesystem::remove(file);
  return 0;
}
