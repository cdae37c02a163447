// A fixture for driving the report component through whole templates: templates are built with
// the engine's test document builder into a private folder, and the finished report is read back
// through the component's own Word objects (its ReportRun).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "automation/doc_builder.h"
#include "automation/om/state.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml_checks.h"
#include "kestrane/automation/services.h"
#include "kestrane/automation/word.h"
#include "core/engine_state.h"
#include "core/report_run.h"
#include "kestrane/core/kestrane.h"

namespace kestrane {

using word::testing::DocBuilder;
using word::testing::Run;

class ComponentTest : public ::testing::Test {
 public:
  ComponentTest() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrane-component-test-" + std::to_string(::getpid()) + "-" +
            std::to_string(++counter));
    std::filesystem::create_directories(dir_);
    // A document handed to the user is written under the user's data folder: keep it here.
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  ~ComponentTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Template(const DocBuilder& builder, const std::string& name = "template.docx") {
    builder.Save(Path(name));
    return Path(name);
  }

  // Parses the template with the component as the test configured it. The report must hold no
  // schema problem and no problem across its parts (unresolved ids, duplicate drawing ids,
  // unpaired bookmarks, ...) that its template did not have.
  void Render(TKestrane& k, const DocBuilder& builder) {
    const std::string file = Template(builder);
    k.SetFilename(file);
    k.Parse();
    ExpectNoNewProblems(k, file);
  }

  static void ExpectNoNewProblems(TKestrane& k, const std::string& templateFile) {
    word::Document& doc = Doc(k);
    if (IsDispatchDead(doc)) return;
    word::Package before = word::Package::Open(templateFile);
    word::Package after = word::Package::FromBytes(doc.State()->doc->SaveToBytes(), "report");
    EXPECT_EQ(word::testing::Lines(word::testing::NewProblems(word::testing::DocumentProblems(before),
                                                              word::testing::DocumentProblems(after))),
              "")
        << "problems the report has and its template had not";
  }

  // The main text after a parse of a template of these paragraphs by a new component, set up
  // by configure.
  std::string BodyOf(const std::vector<std::string>& paragraphs,
                     const std::function<void(TKestrane&)>& configure = nullptr) {
    DocBuilder b;
    for (const std::string& p : paragraphs) b.Para(p);
    TKestrane k;
    if (configure) configure(k);
    Render(k, b);
    return Body(k);
  }

  static word::Document& Doc(TKestrane& k) { return ReportRun::Of(k).WDoc; }

  // The report as independent readers see it: python-docx opens it, and pandoc's plain text and
  // LibreOffice's PDF (read back by pdftotext) hold each of the texts.
  void ExpectReadersSee(TKestrane& k, const std::vector<std::string>& texts) {
    const std::string docx = Path("readers.docx"), plain = Path("readers.txt"), pdf = Path("readers.pdf");
    {
      std::ofstream out(docx, std::ios::binary);
      out << Doc(k).State()->doc->SaveToBytes();
    }
    EXPECT_EQ(std::system(("/usr/bin/python3 -c 'import sys, docx; docx.Document(sys.argv[1])' '" + docx + "'").c_str()), 0)
        << "python-docx";
    ASSERT_EQ(std::system(("pandoc -f docx -t plain '" + docx + "' -o '" + plain + "' 2>/dev/null").c_str()), 0);
    {
      std::ofstream out(pdf, std::ios::binary);
      std::ifstream in(docx, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out << word::ConvertDocx(bytes, "pdf", std::chrono::seconds(120));
    }
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + pdf + ".txt'").c_str()), 0);
    auto read = [](const std::string& file) {
      std::ifstream in(file, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string pandocText = read(plain), pdfText = read(pdf + ".txt");
    for (const std::string& t : texts) {
      EXPECT_NE(pandocText.find(t), std::string::npos) << "pandoc: " << t << "\n" << pandocText;
      EXPECT_NE(pdfText.find(t), std::string::npos) << "LibreOffice: " << t << "\n" << pdfText;
    }
  }

  // The main text, paragraphs separated by "\r", without the last paragraph mark.
  static std::string Body(TKestrane& k) { return WithoutLastMark(Doc(k).Content().Text()); }

  static std::string ShapeText(TKestrane& k, long index) {
    return WithoutLastMark(Doc(k).Shapes().Item(index).TextFrame().TextRange().Text());
  }

  static std::string HeaderText(TKestrane& k, long section, int kind, bool header = true) {
    word::Section s = Doc(k).Sections().Item(section);
    return WithoutLastMark((header ? s.Headers() : s.Footers()).Item(kind).Range().Text());
  }

  static std::string WithoutLastMark(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  }

  std::filesystem::path dir_;
};

// One paragraph list per case, parsed with the component as configure sets it up.
struct TextCase {
  const char* name;
  std::vector<std::string> paragraphs;
  std::string expected;  // paragraphs joined by "\r"
};

inline void RenderCases(ComponentTest& test, const std::vector<TextCase>& cases,
                        const std::function<void(TKestrane&)>& configure = nullptr) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test.BodyOf(c.paragraphs, configure), c.expected);
  }
}

}  // namespace kestrane
