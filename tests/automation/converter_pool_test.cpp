// The resident converters with LibreOffice: one killed while it converts is replaced and the
// conversion goes through, one past its time limit is stopped and started afresh, two convert at
// once each in a profile of its own, and the PDF export options are read back with poppler.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "automation/doc_builder.h"
#include "automation/formats/process.h"
#include "automation/package/package.h"
#include "kestrane/automation/services.h"
#include "kestrane/host/exception.h"

namespace kestrane::word {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ConverterPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ConverterPool::Available()) GTEST_SKIP() << "LibreOffice or kestrane-converter is not there";
    dir_ = fs::temp_directory_path() / ("kestrane-converters-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A document long enough that converting it takes a while (tens of pages).
  std::string Long(const std::string& name) {
    testing::DocBuilder doc;
    for (int i = 0; i < 2000; ++i) doc.Para("Line " + std::to_string(i) + " of a long document that takes its time");
    return Write(name, doc.Bytes());
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string Out(const std::string& name) { return (dir_ / name).string(); }

  // The profile folder a converter process was started with (its last argument).
  static std::string ProfileOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {}), last;
    for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
      end = all.find('\0', start);
      last = all.substr(start, end - start);
    }
    return last;
  }

  fs::path dir_;
};

TEST_F(ConverterPoolTest, AConverterKilledWhileItConvertsIsReplacedAndTheConversionGoesThrough) {
  ConverterPool pool(1);
  const std::string input = Long("long.docx");
  pool.Convert(input, Out("warm.pdf"), "pdf", "", 120s);
  const int first = pool.Pids().at(0);
  ASSERT_GT(first, 0);
  std::thread killer([first] {
    std::this_thread::sleep_for(100ms);  // the next conversion is under way
    ::kill(first, SIGKILL);
  });
  EXPECT_NO_THROW(pool.Convert(input, Out("again.pdf"), "pdf", "", 120s));
  killer.join();
  EXPECT_TRUE(fs::file_size(Out("again.pdf")) > 0);
  EXPECT_NE(pool.Pids().at(0), first);
  EXPECT_GT(pool.Pids().at(0), 0);
  EXPECT_EQ(pool.Restarts(), 1);
  EXPECT_NE(::kill(first, 0), 0) << "the killed converter was not reaped";
}

TEST_F(ConverterPoolTest, AConversionPastItsTimeIsStoppedAndTheNextFindsAFreshConverter) {
  ConverterPool pool(1);
  const std::string input = Long("long.docx");
  pool.Convert(input, Out("warm.pdf"), "pdf", "", 120s);
  const int first = pool.Pids().at(0);
  try {
    pool.Convert(input, Out("late.pdf"), "pdf", "", 50ms);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("did not finish converting"), std::string::npos) << e.what();
  }
  EXPECT_NE(::kill(first, 0), 0) << "the converter that ran late goes on";
  EXPECT_NO_THROW(pool.Convert(input, Out("next.pdf"), "pdf", "", 120s));
  EXPECT_EQ(pool.Restarts(), 1);
}

// Two conversions at once go to two converters, each with its own profile: neither waits for the
// other's converter.
TEST_F(ConverterPoolTest, ConvertersServeAtOnceEachInAProfileOfItsOwn) {
  ConverterPool pool(2);
  const std::string input = Long("long.docx");
  std::vector<std::thread> threads;
  std::vector<std::string> errors(2);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 2; ++i)
          pool.Convert(input, Out("out" + std::to_string(t) + std::to_string(i) + ".pdf"), "pdf", "", 120s);
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(errors, std::vector<std::string>(2));
  const std::vector<int> pids = pool.Pids();
  ASSERT_EQ(pids.size(), 2u);
  ASSERT_GT(pids[0], 0);
  ASSERT_GT(pids[1], 0);
  EXPECT_NE(pids[0], pids[1]);
  const std::set<std::string> profiles{ProfileOf(pids[0]), ProfileOf(pids[1])};
  EXPECT_EQ(profiles.size(), 2u);
  for (const std::string& p : profiles) EXPECT_TRUE(fs::is_directory(p)) << p;
  EXPECT_EQ(pool.Starts(), 2);
}

const char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\xf8\xcf\x50\x0f\x00\x03\x86\x01\x80"
    "\x5a\x34\x7d\x6b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// A heading, a table and a picture whose description is its alternative text.
std::string Accessible() {
  const std::string drawing =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/>"
      "<wp:docPr id=\"1\" name=\"Logo\" descr=\"The company's logo\"/><a:graphic "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"0\" "
      "name=\"logo.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdLogo\"/><a:stretch>"
      "<a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
      "cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing></w:r></w:p>";
  Package pkg = Package::FromBytes(testing::DocBuilder()
                                       .Para({{"Terms", ""}}, "<w:outlineLvl w:val=\"0\"/>")
                                       .Table({{"a", "b"}, {"c", "d"}})
                                       .Raw(drawing)
                                       .Bytes(),
                                   "accessible.docx");
  std::string xml = pkg.Read("word/document.xml");
  const std::string ns =
      " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::size_t root = xml.find("<w:document") + std::string("<w:document").size();
  if (xml.find("xmlns:wp=") == std::string::npos) xml.insert(root, ns);
  pkg.Write("word/document.xml", xml);
  pkg.Write("word/media/logo.png", std::string(kPng, sizeof kPng - 1));
  pkg.EnsureDefault("png", "image/png");
  const std::string id = pkg.AddRelationship(
      "word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
      "media/logo.png");
  xml = pkg.Read("word/document.xml");
  xml.replace(xml.find("rIdLogo"), 7, id);
  pkg.Write("word/document.xml", xml);
  return pkg.SaveToBytes();
}

TEST_F(ConverterPoolTest, PdfOptionsReachTheExportFilter) {
  if (!ProgramAvailable("pdfinfo")) GTEST_SKIP() << "poppler's pdfinfo is not installed";
  ConverterPool pool(1);
  const std::string docx = Accessible();
  // LibreOffice tags every PDF/A it writes, and writes a tagged PDF/A-1 as PDF/A-1a (which
  // meets 1b's rules too).
  const struct {
    int pdfA;
    bool tagged;
    const char* taggedLine;
    const char* part;         // "" for none
    const char* conformance;
  } cases[] = {
      {0, true, "Tagged:          yes", "", ""},
      {0, false, "Tagged:          no", "", ""},
      {1, true, "Tagged:          yes", "1", "A"},
      {2, true, "Tagged:          yes", "2", "B"},
      {3, false, "Tagged:          yes", "3", "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pdfA) + (c.tagged ? " tagged" : " untagged"));
    const std::string pdf = ConvertDocx(docx, "pdf", 120s, pool, PdfFilterOptions(c.pdfA, c.tagged));
    const std::string file = Write("out.pdf", pdf);
    const std::string info = RunProgram({"pdfinfo", file}, 60s).output;
    EXPECT_NE(info.find(c.taggedLine), std::string::npos) << info;
    const std::string meta = RunProgram({"pdfinfo", "-meta", file}, 60s).output;
    if (*c.part) {
      EXPECT_NE(meta.find(std::string("<pdfaid:part>") + c.part + "</pdfaid:part>"), std::string::npos) << meta;
      EXPECT_NE(meta.find(std::string("<pdfaid:conformance>") + c.conformance + "</pdfaid:conformance>"),
                std::string::npos)
          << meta;
    } else {
      EXPECT_EQ(meta.find("pdfaid:part"), std::string::npos) << meta;
    }
    if (c.tagged && c.pdfA == 0) {
      const std::string tags = RunProgram({"pdfinfo", "-struct", file}, 60s).output;
      for (const char* tag : {"H1", "Table", "Figure"}) EXPECT_NE(tags.find(tag), std::string::npos) << tags;
      // The picture's description is its alternative text (a UTF-16 string).
      std::string alt = "/Alt<FEFF";
      for (unsigned char ch : std::string("The company's logo")) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04X", ch);
        alt += hex;
      }
      EXPECT_NE(pdf.find(alt + ">"), std::string::npos);
    }
  }
}

// A table of contents whose stored entries are wrong (every heading on page 99) and a page count
// that says 77: in the PDF, every entry shows the page its heading stands on, conversion after
// conversion in the same converter and for a report's bytes, and the count is the report's.
TEST_F(ConverterPoolTest, APdfShowsTheFieldsAndIndexesAsThePagesCameOut) {
  if (!ProgramAvailable("pdftotext")) GTEST_SKIP() << "poppler's pdftotext is not installed";
  const auto field = [](const std::string& instruction, const std::string& result) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " +
           instruction + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
           result + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  testing::DocBuilder doc;
  doc.Raw("<w:p>" + field("TOC \\o \"1-3\" \\u", "Section 1 99") + "</w:p>");
  doc.Raw("<w:p><w:r><w:t>Pages: </w:t></w:r>" + field("NUMPAGES", "77") + "</w:p>");
  for (int h = 1; h <= 8; ++h) {
    // Sections of different lengths, so that the pages the headings fall on are no simple count.
    if (h % 3 == 0) doc.Raw("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    doc.Para({{"Section " + std::to_string(h), ""}}, "<w:outlineLvl w:val=\"0\"/>");
    for (int line = 0; line < 10 + 7 * h; ++line) doc.Para("Text of section " + std::to_string(h));
  }
  const std::string input = Write("toc.docx", doc.Bytes());
  ConverterPool pool(1);
  std::string first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const std::string out = Out("toc" + std::to_string(run) + ".pdf");
    // The last one as a report's PDF is made, which asks for the update when the fields need it.
    if (run < 2)
      pool.Convert(input, out, "pdf", "", 120s);
    else
      Write("toc2.pdf", ConvertDocx(doc.Bytes(), "pdf", 120s, pool));
    const std::string all = RunProgram({"pdftotext", "-layout", out, "-"}, 60s).output;
    // The page each heading stands on, and what the table of contents says of it.
    std::vector<std::string> pages;
    for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
      end = all.find('\f', start);
      if (end == std::string::npos) end = all.size();
      pages.push_back(all.substr(start, end - start));
    }
    ASSERT_GT(pages.size(), 2u) << all;
    if (pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
    const std::size_t count = pages[0].find("Pages:");
    ASSERT_NE(count, std::string::npos) << pages[0];
    EXPECT_EQ(std::atoi(pages[0].c_str() + count + 6), static_cast<int>(pages.size())) << pages[0];
    for (int h = 1; h <= 8; ++h) {
      const std::string heading = "Section " + std::to_string(h);
      std::size_t on = 0;
      // (A heading stands alone on its line; the table of contents' entries run on to their page.)
      for (std::size_t p = 0; p < pages.size() && on == 0; ++p) {
        const std::size_t at = pages[p].find(heading + "\n");
        if (at != std::string::npos && (at == 0 || pages[p][at - 1] == '\n' || pages[p][at - 1] == ' ')) on = p + 1;
      }
      ASSERT_GT(on, 0u) << heading << " is on no page";
      const std::size_t entry = pages[0].find(heading);
      ASSERT_NE(entry, std::string::npos) << pages[0];
      const std::string line = pages[0].substr(entry, pages[0].find('\n', entry) - entry);
      EXPECT_EQ(line.substr(line.find_last_not_of("0123456789") + 1), std::to_string(on)) << line;
    }
    if (run == 0) first = pages[0];
    EXPECT_EQ(pages[0], first);
  }
}

}  // namespace
}  // namespace kestrane::word
