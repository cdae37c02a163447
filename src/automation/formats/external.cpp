// The programs the engine hands work to: LibreOffice converting a file (in the resident converters
// when it is there, else one soffice run at a time with a private profile per process, removed when
// the process ends; the file it writes, not its exit code, tells success), the print spooler, the
// desktop's viewer, and the per-user folder for documents handed to the user. The programs run
// through process.cpp.
#include "automation/formats/external.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "automation/formats/process.h"
#include "kestrane/host/exception.h"
#include "util/file_url.h"
#include "util/files.h"
#include "util/scope_guard.h"
#include "util/tempfiles.h"

namespace kestrane::word {

namespace {

namespace fs = std::filesystem;

constexpr auto kPrintTimeout = std::chrono::minutes(1);

std::string LastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of(" \r\n\t") + 1);
  size_t start = trimmed.find_last_of('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// One LibreOffice profile per process: creating one costs seconds, and two instances must not share
// one. It lives in the library's temporary folder, which goes (with it) when the process ends.
class LibreOfficeProfile {
 public:
  const std::string& Path() {
    if (path_.empty()) path_ = NewTempFolder("lo-profile-");
    return path_;
  }

 private:
  std::string path_;
};

std::mutex gLibreOfficeMutex;
LibreOfficeProfile gProfile;

std::string LibreOfficeProgram() {
  for (const char* name : {"soffice", "libreoffice"}) {
    if (ProgramAvailable(name)) return name;
  }
  return "";
}

// The export filter of a format whose filter options are given (only PDF's are).
std::string ExportFilter(const std::string& ext) { return ext == "pdf" ? "writer_pdf_Export" : ext; }

std::string Absolute(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

bool LibreOfficeAvailable() { return !LibreOfficeProgram().empty(); }

std::string PdfFilterOptions(int pdfA, bool tagged) {
  // The export filter's own settings, as LibreOfficeKit and --convert-to take them.
  std::string json = "{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"" + std::string(tagged ? "true" : "false") +
                     "\"}";
  if (pdfA >= 1 && pdfA <= 3)
    json += ",\"SelectPdfVersion\":{\"type\":\"long\",\"value\":\"" + std::to_string(pdfA) + "\"}";
  return json + "}";
}

std::string ConvertWithLibreOffice(const std::string& inPath, const std::string& targetExt,
                                   std::chrono::milliseconds timeout, const Conversion& how) {
  std::string what = inPath + " to " + targetExt;
  bool plainExtension = !targetExt.empty() && targetExt.size() <= 10 &&
                        std::all_of(targetExt.begin(), targetExt.end(), [](unsigned char c) { return std::isalnum(c); });
  if (!plainExtension) throw Exception("Cannot convert " + inPath + ": unknown format '" + targetExt + "'");
  std::string input = Absolute(inPath);
  if (!fs::is_regular_file(input)) throw Exception("Cannot convert " + what + ": the file does not exist");
  std::string program = LibreOfficeProgram();
  if (program.empty()) throw Exception("LibreOffice is not installed: cannot convert " + what);

  // The resident converters keep their own queue; soffice runs are one at a time.
  const bool resident = ConverterPool::Available();
  std::unique_lock<std::mutex> lock(gLibreOfficeMutex, std::defer_lock);
  if (!resident) lock.lock();
  std::string outDir = NewTempFolder("convert-");
  // The folder goes on any error; a converted file is handed back in it.
  ScopeGuard removeOutDir{[&outDir] {
    std::error_code ignored;
    fs::remove_all(outDir, ignored);
  }};
  if (resident) {
    // LibreOffice stays loaded in the resident converter: no start-up per document.
    std::string out = outDir + "/" + fs::path(input).stem().string() + "." + targetExt;
    (how.converters ? *how.converters : ConverterPool::Process())
        .Convert(input, out, targetExt, how.filterOptions, timeout, how.updateFields);
    removeOutDir.Dismiss();
    return out;
  }
  // The input path is absolute, so it can never be read as an option.
  ProgramResult run = RunProgram({program, "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                                  "-env:UserInstallation=" + FileUrl(gProfile.Path()), "--convert-to",
                                  how.filterOptions.empty() ? targetExt
                                                            : targetExt + ":" + ExportFilter(targetExt) + ":" +
                                                                  how.filterOptions,
                                  "--outdir", outDir, input},
                                 timeout);
  if (run.timedOut) throw Exception("LibreOffice did not finish converting " + what + " in time");
  std::string produced;
  for (const auto& item : fs::directory_iterator(outDir)) {
    if (item.is_regular_file()) produced = item.path().string();
  }
  // The file, not the exit code, tells success: LibreOffice exits 0 when it could not load the input.
  if (produced.empty()) {
    std::string why = LastLine(run.output);
    throw Exception("LibreOffice could not convert " + what + (why.empty() ? "" : ": " + why));
  }
  removeOutDir.Dismiss();
  return produced;
}

void RemoveConvertedFile(const std::string& convertedPath) {
  std::error_code ignored;
  fs::path file(convertedPath);
  fs::remove(file, ignored);
  // Only ever remove a folder ConvertWithLibreOffice made.
  if (file.parent_path().filename().string().rfind("convert-", 0) == 0 &&
      file.parent_path().parent_path().string() + "/" == TempFolder())
    fs::remove(file.parent_path(), ignored);
}

void PrintFile(const std::string& pdfPath, int copies, const std::string& printCommand) {
  std::string command = printCommand.empty() ? "lp" : printCommand;
  if (copies < 1) throw Exception("Cannot print " + pdfPath + ": the number of copies must be at least 1");
  std::string file = Absolute(pdfPath);
  if (!fs::is_regular_file(file)) throw Exception("Cannot print " + pdfPath + ": the file does not exist");
  if (!ProgramAvailable(command))
    throw Exception("Cannot print " + pdfPath + ": the print command '" + command + "' is not installed");
  ProgramResult run = RunProgram({command, "-n", std::to_string(copies), file}, kPrintTimeout);
  if (run.timedOut) throw Exception("Cannot print " + pdfPath + ": '" + command + "' did not finish in time");
  if (run.exitCode != 0) {
    std::string why = LastLine(run.output);
    throw Exception("Cannot print " + pdfPath + ": " + (why.empty() ? "'" + command + "' failed" : why));
  }
}

bool OpenInViewer(const std::string& path, const std::string& viewerCommand) {
  try {
    std::string viewer = viewerCommand;
    if (viewer.empty()) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if ((!display || !*display) && (!wayland || !*wayland)) return false;
      viewer = "xdg-open";
    }
    if (!ProgramAvailable(viewer)) return false;
    return StartDetached({viewer, Absolute(path)});
  } catch (...) {
    return false;
  }
}

std::string UserDocumentsFolder() {
  const std::string base = UserDataFolder();
  if (base.empty()) throw Exception("Cannot find the user's home folder for documents");
  std::error_code error;
  if (!fs::exists(base)) {
    fs::create_directories(base, error);
    if (error) throw Exception("Cannot create " + base + ": " + error.message());
    ::chmod(base.c_str(), 0700);
  }
  std::string folder = base;
  for (const char* part : {"kestrane", "documents"}) {
    folder += "/";
    folder += part;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw Exception("Cannot create " + folder + ": " + std::strerror(errno));
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
      throw Exception("Cannot use " + folder + ": not a folder owned by this user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
      throw Exception("Cannot restrict " + folder + ": " + std::strerror(errno));
  }
  return folder;
}

}  // namespace kestrane::word
