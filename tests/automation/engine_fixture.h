// A test fixture with a fresh engine application and a private folder for the files a test writes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "doc_builder.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/exception.h"
#include <ctime>
#include <fstream>
#include <functional>

namespace kestrane::word::testing {

// Gives each test its own numbered folder and a running application, and undoes both when the test
// ends. A test describes a body with DocBuilder, and Open saves it into that folder and loads it
// through the application.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrane-engine-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(dir_);
    app_ = CreateOleObject("Word.Application");
  }
  ~EngineTest() override {
    // A test may already have quit the application itself.
    if (!app_.IsDead()) app_.Quit();
    // The error_code overload keeps a failed cleanup from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  Document Open(const DocBuilder& builder, const std::string& name = "in.docx") {
    builder.Save(Path(name));
    return app_.Documents().Add(Path(name));
  }

  Application app_;
  std::filesystem::path dir_;
};

}  // namespace kestrane::word::testing
