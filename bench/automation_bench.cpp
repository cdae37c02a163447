// Speed of the document engine, as the processors use it. bench/engine_bench.sh runs it at two
// sizes (10x apart) and beside python-docx.
// Usage:
//   automation_bench make PARAGRAPHS TAGS_PER_PARAGRAPH FILE   writes a test document
//   automation_bench open-save FILE OUT      open, change one character, save (the main part is
//                                            rewritten from the model)
//   automation_bench replace-all FILE        one Find.Execute replacing every tag
//   automation_bench find-put FILE           Selection.Find.Execute + Selection.Text put per tag
//   automation_bench table-fill ROWS [OUT]   the dataset-table fill of a 6-column table: per record,
//                                            each cell of the template row fetched, selected and
//                                            written, then a row inserted above it; saved to OUT
//   automation_bench table-type ROWS [OUT]   the same table made by Tables.Add, then filled by
//                                            TypeText and MoveRight(wdCell), which adds each next
//                                            row from the last cell; saved to OUT
// Each prints the seconds taken by the timed part.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "automation/package/package.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"

namespace {

using namespace kestrane::word;
using Clock = std::chrono::steady_clock;
constexpr long kColumns = 6;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Make(long paragraphs, long tags, const std::string& file) {
  std::string body;
  body.reserve(static_cast<std::size_t>(paragraphs) * (100 + 60 * tags));
  for (long i = 0; i < paragraphs; ++i) {
    body += "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Line " +
            std::to_string(i) + " of the report: </w:t></w:r>";
    for (long k = 0; k < tags; ++k)
      // Tags split over runs, as editors leave them.
      body += "<w:r><w:t>&lt;#</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>TAG</w:t></w:r>"
              "<w:r><w:t xml:space=\"preserve\">&gt; and </w:t></w:r>";
    body += "</w:p>";
  }
  Package pkg = Package::Create(file);
  pkg.EnsureDefault("xml", "application/xml");
  pkg.EnsureDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
  pkg.Write("word/document.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                body + "<w:sectPr/></w:body></w:document>");
  pkg.SetContentTypeOverride(
      "word/document.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  pkg.AddRelationship("", kRelOfficeDocument, "word/document.xml");
  pkg.SaveAs(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: automation_bench make|open-save|replace-all|find-put ...\n");
    return 2;
  }
  try {
    std::string mode = argv[1];
    if (mode == "make" && argc == 5) {
      Make(std::atol(argv[2]), std::atol(argv[3]), argv[4]);
      return 0;
    }
    Application app = CreateOleObject("Word.Application");
    if (mode == "open-save" && argc == 4) {
      auto start = Clock::now();
      Document doc = app.Documents().Add(argv[2]);
      doc.Range(0, 1).SetText("l");
      doc.SaveAs(argv[3]);
      std::printf("open-save %.3f\n", Since(start));
    } else if (mode == "replace-all") {
      Document doc = app.Documents().Add(argv[2]);
      auto start = Clock::now();
      bool found = doc.Content().Find().Execute("<#tag>", false, false, false, false, false, true,
                                                wdFindContinue, false, "value", wdReplaceAll);
      double s = Since(start);
      if (!found || doc.Content().Find().Execute("<#tag>")) throw kestrane::Exception("tags left");
      std::printf("replace-all %.3f\n", s);
    } else if (mode == "find-put") {
      app.Documents().Add(argv[2]);
      Selection sel = app.Selection();
      auto start = Clock::now();
      sel.HomeKey(wdStory);
      long pairs = 0;
      while (sel.Find().Execute("<#tag>", false, false, false, false, false, true, wdFindAsk)) {
        sel.SetText("value");
        ++pairs;
      }
      std::printf("find-put %.3f pairs %ld\n", Since(start), pairs);
    } else if (mode == "table-fill") {
      long rows = std::atol(argv[2]);
      // A long text before the table, as a report has: finding the table must not walk it.
      Document doc = app.Documents().Add();
      Selection sel0 = app.Selection();
      for (int i = 0; i < 2000; ++i) sel0.TypeText("Introduction paragraph " + std::to_string(i) + "\r");
      Table t = doc.Tables().Add(sel0.Range(), 3, kColumns);
      Selection sel = app.Selection();
      auto start = Clock::now();
      for (long rec = rows; rec > 0; --rec) {
        for (long j = 1; j <= kColumns; ++j) {
          doc.Tables().Item(1).Rows().Item(2).Cells().Item(j).Select();
          sel.SetText("record " + std::to_string(rec) + " cell " + std::to_string(j));
        }
        if (rec > 1) sel.InsertRows(1);
      }
      if (argc > 3) doc.SaveAs(argv[3]);
      double s = Since(start);
      if (t.Rows().Count() != rows + 2) throw kestrane::Exception("wrong row count");
      std::printf("table-fill %.3f\n", s);
    } else if (mode == "table-type") {
      long rows = std::atol(argv[2]);
      Document doc = app.Documents().Add();
      Selection sel = app.Selection();
      auto start = Clock::now();
      // One row to start with (Tables.Add stops at 32767 rows); moving on from the last cell adds
      // the next row, as it does in Word.
      Table t = doc.Tables().Add(sel.Range(), 1, kColumns);
      for (long rec = 1; rec <= rows; ++rec)
        for (long j = 1; j <= kColumns; ++j) {
          sel.TypeText("record " + std::to_string(rec) + " cell " + std::to_string(j));
          if (rec < rows || j < kColumns) sel.MoveRight(wdCell);
        }
      if (argc > 3) doc.SaveAs(argv[3]);
      double s = Since(start);
      if (t.Rows().Count() != rows) throw kestrane::Exception("wrong row count");
      std::printf("table-type %.3f\n", s);
    } else {
      std::fprintf(stderr, "automation_bench: bad arguments\n");
      return 2;
    }
    app.Quit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "automation_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
