// A fixture for driving the report component through whole templates: templates are built with
// the engine's test document builder into a private folder, and the finished report is read back
// through the component's own Word objects.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "automation/doc_builder.h"
#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"

namespace kestrane {

// Reaches the component's private state for the tests.
class TKestraneTestAccess {
 public:
  static word::Application& W(TKestrane& k) { return k.W; }
  static word::Document& WDoc(TKestrane& k) { return k.WDoc; }
  static std::string& Temp_pool(TKestrane& k) { return k.Temp_pool; }
  static void HandleError(TKestrane& k, const std::string& msg) { k.HandleError(msg); }
  static std::string& tmpFile(TKestrane& k) { return k.tmpFile; }
  // The range mode of the replacement primitive, over a table row.
  static void ReplaceInRow(TKestrane& k, word::Row row, const std::string& tag,
                           const std::string& value) {
    k.ReplaceCurSelection([row] { return row.Range(); }, tag, value, false);
  }
};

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

  // Parses the template with the component as the test configured it.
  void Render(TKestrane& k, const DocBuilder& builder) {
    k.SetFilename(Template(builder));
    k.Parse();
  }

  static word::Document& Doc(TKestrane& k) { return TKestraneTestAccess::WDoc(k); }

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

}  // namespace kestrane
