// The demo's one form, without its window: the template path, the table test.DBF shown in the
// grid as dataset DS1, the memo of custom parameters and the report component with the settings
// the form stores, and what the form's buttons do. The web page (demo_site.h) shows it; each
// operation is serialized, since the component and its table serve one report at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demo/demo_database.h"
#include "kestrane/core/kestrane.h"
#include "kestrane/data/dbf.h"
#include "kestrane/component.h"

namespace kestrane::demo {

// A finished report, as a .docx and as the engine's HTML export.
struct DemoReport {
  int number = 0;
  std::string docx, html;
};

// The records of the grid, as text.
struct DemoGrid {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
};

struct DemoOptions {
  std::string folder;   // the demo folder: test.docx, test.DBF, the other templates and tables
  bool desktop = false;  // a desktop session: reports and templates open in its programs too
  std::size_t keptReports = 20;  // older reports are forgotten
};

class DemoForm {
 public:
  // FormCreate: the template is the folder's test.docx, Table1 (test.DBF) is opened and the
  // folder's tables are loaded for the pool queries. Raises when test.DBF cannot be opened.
  explicit DemoForm(const DemoOptions& options);
  ~DemoForm();

  const std::string& Folder() const { return folder_; }
  // Edit1's first text: the full path of the folder's test.docx.
  std::string DefaultTemplate() const;
  // m1's first lines.
  static std::string DefaultMemo() { return "s=Hello!\ncondition1=1"; }
  // The templates "..." offers: those of the demo folder and those uploaded, as full paths.
  std::vector<std::string> Templates() const;
  DemoGrid Grid();

  // Whether the path (absolute, or relative to the demo folder) names a file the demo may read:
  // one in the demo folder, links resolved, or an uploaded one. Gives back the full path.
  bool Allowed(const std::string& path, std::string& fullPath) const;
  // Keeps an uploaded template (its name without folders) beside the other uploads; gives back
  // its full path.
  std::string Upload(const std::string& fileName, const std::string& bytes);

  // Button1Click: fills the template with the memo's name=value lines as custom tag values and
  // keeps the report. A missing template raises the component's "Template PATH not found!".
  DemoReport Preview(const std::string& templatePath, const std::string& memo);
  // The problems of the template as Preview would fill it (the memo's values, Table1 as DS1):
  // errors and warnings with their places. Tags the memo does not answer are left out, as the
  // form's OnTag answers every tag.
  std::vector<Finding> Check(const std::string& templatePath, const std::string& memo);
  // A kept report, or nullptr.
  std::shared_ptr<const DemoReport> Report(int number) const;
  // Button2Click: opens the template in the desktop's program; false when there is none (the
  // page then offers the file as a download).
  bool Edit(const std::string& templatePath);

 private:
  std::string Checked(const std::string& templatePath) const;

  std::string folder_;
  bool desktop_;
  std::size_t keptReports_;
  mutable std::mutex mutex_;
  std::string table1File_;  // checked before anything is loaded
  TDbfTable table1_;
  DemoDatabase database_;
  TKestrane kestrane1_;
  std::string uploads_;  // made on the first upload
  std::deque<std::shared_ptr<const DemoReport>> reports_;
  int lastReport_ = 0;
};

}  // namespace kestrane::demo
