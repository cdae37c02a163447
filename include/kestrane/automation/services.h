// What the engine offers beside documents to the programs built on it (the report server, the demo
// page): whether LibreOffice is there for the formats the engine does not write itself, the pools
// of resident converter processes that convert for it, and showing a file in the desktop's viewer.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::word {

bool LibreOfficeAvailable();

// A pool of resident converters: `count` kestrane-converter processes, each hosting LibreOffice
// with a profile folder of its own, that convert documents (to PDF above all) without starting
// LibreOffice for each one. A conversion takes a free converter (callers queue, first come, first
// served), and N of them run at once on N converters. A converter that dies is started again for
// the next caller; one that runs past a conversion's time limit is killed and started afresh.
// LibreOffice crashing never ends the caller. Its owner holds it: an application given one
// converts there, else in the process's own (one converter, for the components given none).
class ConverterPool {
 public:
  explicit ConverterPool(int count = 1);
  ~ConverterPool();  // ends its converters and removes their profiles
  ConverterPool(const ConverterPool&) = delete;
  ConverterPool& operator=(const ConverterPool&) = delete;

  // Whether conversions can go this way: LibreOffice is installed (soffice in PATH) and the
  // kestrane-converter program is found (beside the running program, in ../libexec/kestrane, or
  // where the library was installed).
  static bool Available();

  // Converts inPath (an absolute path) into outPath as format ("pdf", "odt", "rtf", "docx"...) with
  // LibreOffice's export filter options ("" for its own), starting a converter when none runs. A
  // PDF shows every field and index as its pages came out (tables of contents, page references):
  // LibreOffice brings them up to date first, unless updateFields says the document has none
  // that need it. Throws naming the file when the conversion fails, a converter cannot start, or
  // the time is up before the file is written (waiting for a free converter included).
  void Convert(const std::string& inPath, const std::string& outPath, const std::string& format,
               const std::string& filterOptions, std::chrono::milliseconds timeout, bool updateFields = true);

  // Starts the first `count` converters (all for -1) that do not run, ahead of their first
  // conversion and without waiting for them to be ready; false when they cannot run. The others
  // start when conversions queue for them, and stay.
  bool Start(int count = -1);
  // Kills every converter now (safe from any thread); the conversions under way fail, and none is
  // started again.
  void Stop();

  int Count() const;
  // The converters' process ids, 0 for one that does not run.
  std::vector<int> Pids() const;
  // How many times a converter process has been started (a restart after one died counts again).
  long Starts() const;
  // How many of those started a converter in the place of one that ran before.
  long Restarts() const;

  // The process's pool, for the applications given none of their own.
  static ConverterPool& Process();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A .docx's bytes converted by LibreOffice to format ("pdf", "odt", "rtf") within timeout, for a
// program that has the report's bytes and not the document (its render ran elsewhere). What external
// relationships name is dropped first, as for every conversion, and the package is not parsed as a
// document: only its relationships are read. Throws when LibreOffice is missing, fails, or runs past
// the time (it is stopped then).
// Converts in `converters`, with LibreOffice's export filter options (see PdfFilterOptions).
std::string ConvertDocx(std::string docx, const std::string& format, std::chrono::milliseconds timeout);
std::string ConvertDocx(std::string docx, const std::string& format, std::chrono::milliseconds timeout,
                        ConverterPool& converters, const std::string& filterOptions = "");

// LibreOffice's PDF export options: PDF/A of part pdfA (1, 2 or 3, conformance b; 0 for plain PDF,
// which may have transparency and need not embed its fonts) and tagged PDF (structure tags for
// headings, tables, lists and pictures' alternative text).
std::string PdfFilterOptions(int pdfA, bool tagged);

// Shows a file in viewerCommand, else in xdg-open when a desktop session is there. Does not wait for
// the viewer; returns false, never throws, when nothing could show it.
bool OpenInViewer(const std::string& path, const std::string& viewerCommand = "");

}  // namespace kestrane::word
