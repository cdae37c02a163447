// Running external programs: fork and exec of an argument vector (never a shell), the child in its
// own process group so that a time limit can stop it with everything it started, its stdout and
// stderr collected for the error message. A status pipe closed by exec tells "could not start"
// apart from "started and failed". Viewers are started detached (double fork) and not waited for.
// LibreOffice runs with a private profile per process, removed when the process ends.
#include "automation/formats/external.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "automation/formats/resident_converter.h"
#include "kestrane/host/exception.h"
#include "kestrane/util/tempfiles.h"
#include "util/signal_cleanup.h"

namespace kestrane::word {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxOutput = 64 * 1024;
constexpr auto kConversionTimeout = std::chrono::minutes(3);
constexpr auto kPrintTimeout = std::chrono::minutes(1);

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Exception(std::string("Cannot create a pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// In the child after fork: only async-signal-safe calls from here to exec.
[[noreturn]] void ExecChild(char* const* argv, int out, int status) {
  // The program starts clean: no signal mask or ignored SIGPIPE of ours, and no descriptor of ours
  // but the three standard ones (the status pipe closes itself on exec).
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO);
  dup2(out >= 0 ? out : devNull, STDOUT_FILENO);
  dup2(out >= 0 ? out : devNull, STDERR_FILENO);
  execvp(argv[0], argv);
  int error = errno;
  ssize_t ignored = ::write(status, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Reads the errno a child sent before failing to exec; 0 when exec succeeded.
int ExecError(Pipe& status) {
  status.CloseWrite();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(status.read, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == sizeof error ? error : 0;
}

std::string StartError(const std::string& program, int error) {
  if (error == ENOENT) return "Cannot run " + program + ": the program is not installed";
  return "Cannot run " + program + ": " + std::strerror(error);
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of(" \r\n\t") + 1);
  size_t start = trimmed.find_last_of('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

std::string FileUrl(const std::string& path) {
  std::string url = "file://";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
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

std::string Absolute(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty() || argv[0].empty()) throw Exception("No program to run");
  std::vector<char*> pointers = ArgvPointers(argv);
  Pipe output, status;
  pid_t pid = fork();
  if (pid < 0) throw Exception("Cannot run " + argv[0] + ": " + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);
    ExecChild(pointers.data(), output.write, status.write);
  }
  setpgid(pid, pid);  // also here, so that the group exists whichever side runs first
  // A SIGINT or SIGTERM of ours ends the program too: it is in a group of its own, out of reach of
  // a terminal's Ctrl-C.
  EndOnSignal(pid);
  struct Forget {
    pid_t pid;
    ~Forget() { ForgetProcessGroup(pid); }
  } forget{pid};
  output.CloseWrite();
  if (int error = ExecError(status)) {
    waitpid(pid, nullptr, 0);
    throw Exception(StartError(argv[0], error));
  }

  ProgramResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int waitStatus = 0;
  bool exited = false;
  // Read until the child has exited and its output is drained. A grandchild may keep the pipe open
  // after the child is gone, so its exit, not the end of the pipe, ends the wait.
  for (;;) {
    bool gotData = false;
    if (output.read >= 0) {
      pollfd fd{output.read, POLLIN, 0};
      if (poll(&fd, 1, 50) > 0) {
        char buffer[4096];
        ssize_t n = ::read(output.read, buffer, sizeof buffer);
        if (n > 0) {
          gotData = true;
          size_t room = kMaxOutput - std::min(kMaxOutput, result.output.size());
          result.output.append(buffer, std::min(static_cast<size_t>(n), room));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          output.CloseRead();
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // ECHILD: the application ignores SIGCHLD, so the child was reaped for us (status unknown).
    pid_t reaped = exited ? 0 : waitpid(pid, &waitStatus, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) {
      if (reaped < 0) waitStatus = -1;
      exited = true;
      continue;  // one more pass reads what it wrote just before exiting
    }
    if (exited && (output.read < 0 || !gotData)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (exited) break;
      kill(-pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      result.timedOut = true;
      return result;
    }
  }
  result.exitCode = waitStatus != -1 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return result;
}

bool ProgramAvailable(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    std::string candidate = dir + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool LibreOfficeAvailable() { return !LibreOfficeProgram().empty(); }

std::string ConvertWithLibreOffice(const std::string& inPath, const std::string& targetExt) {
  std::string what = inPath + " to " + targetExt;
  bool plainExtension = !targetExt.empty() && targetExt.size() <= 10 &&
                        std::all_of(targetExt.begin(), targetExt.end(), [](unsigned char c) { return std::isalnum(c); });
  if (!plainExtension) throw Exception("Cannot convert " + inPath + ": unknown format '" + targetExt + "'");
  std::string input = Absolute(inPath);
  if (!fs::is_regular_file(input)) throw Exception("Cannot convert " + what + ": the file does not exist");
  std::string program = LibreOfficeProgram();
  if (program.empty()) throw Exception("LibreOffice is not installed: cannot convert " + what);

  // The resident converter keeps its own queue; soffice runs are one at a time.
  const bool resident = ResidentConverterAvailable();
  std::unique_lock<std::mutex> lock(gLibreOfficeMutex, std::defer_lock);
  if (!resident) lock.lock();
  std::string outDir = NewTempFolder("convert-");
  try {
    if (resident) {
      // LibreOffice stays loaded in the resident converter: no start-up per document.
      std::string out = outDir + "/" + fs::path(input).stem().string() + "." + targetExt;
      ConvertInResidentConverter(input, out, targetExt);
      return out;
    }
    // The input path is absolute, so it can never be read as an option.
    ProgramResult run = RunProgram({program, "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                                    "-env:UserInstallation=" + FileUrl(gProfile.Path()), "--convert-to", targetExt,
                                    "--outdir", outDir, input},
                                   kConversionTimeout);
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
    return produced;
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(outDir, ignored);
    throw;
  }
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
    std::vector<std::string> argv{viewer, Absolute(path)};
    std::vector<char*> pointers = ArgvPointers(argv);
    Pipe status;
    pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
      // The viewer is orphaned at once, so nobody has to wait for it.
      setsid();
      pid_t viewerPid = fork();
      if (viewerPid == 0) ExecChild(pointers.data(), -1, status.write);
      _exit(viewerPid < 0 ? 1 : 0);
    }
    int middleStatus = 0;
    while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(middleStatus) || WEXITSTATUS(middleStatus) != 0) return false;
    return ExecError(status) == 0;
  } catch (...) {
    return false;
  }
}

std::string UserDocumentsFolder() {
  std::string base;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeDir = home && *home ? home : "";
    if (homeDir.empty()) {
      if (passwd* pw = getpwuid(getuid())) homeDir = pw->pw_dir ? pw->pw_dir : "";
    }
    if (homeDir.empty()) throw Exception("Cannot find the user's home folder for documents");
    base = homeDir + "/.local/share";
  }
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
