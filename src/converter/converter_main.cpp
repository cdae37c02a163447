// kestrane-converter: the resident document converter. It hosts LibreOfficeKit (the installed
// LibreOffice, loaded at run time) in a process of its own, so that a crash of LibreOffice ends
// this process and never the program that asked for a conversion. The library starts it, keeps
// it running between conversions and starts it again when it dies (automation/formats/
// resident_converter.cpp).
//
//   kestrane-converter PROGRAM_DIR PROFILE_DIR
//
// Requests come on descriptor 3, a socket, one line each, fields separated by tabs:
//   convert <TAB> INPUT <TAB> OUTPUT <TAB> FORMAT
// and each is answered with "ok" or "error <TAB> message". The first line written is "ready" once
// LibreOffice has started (or an error line, and the process ends). The process ends at the end
// of its input or when the program that started it is gone. Macros are switched off in the
// profile, and documents never fetch what a link names on their own.
// The members that lay out a document and run its commands are outside the stable interface.
#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "util/file_url.h"

namespace {

using kestrane::FileUrl;

constexpr int kChannel = 3;

const char kSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
    "<prop oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
    "<prop oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
    "<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

bool Send(std::string line) {
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::send(kChannel, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One request line; false at the end of the input.
bool ReadLine(std::string& buffer, std::string& line) {
  for (;;) {
    std::size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return true;
    }
    char chunk[4096];
    ssize_t n = ::read(kChannel, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::string TakeError(LibreOfficeKit* kit) {
  char* error = kit->pClass->getError(kit);
  std::string text = error && *error ? error : "no reason given";
  if (error) kit->pClass->freeError(error);
  return text;
}

// Runs "update all" (fields, then indexes, then fields again) on a text document and waits for
// LibreOffice's main loop to have done it (a command runs there, after this call returns), at
// most a few seconds: in some runs the loop never takes the command up, and the document is then
// written with the field results it came with.
void UpdateAll(LibreOfficeKitDocument* doc) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
  } wait;
  doc->pClass->initializeForRendering(doc, nullptr);
  long width = 0, height = 0;
  doc->pClass->getDocumentSize(doc, &width, &height);  // the layout done before the command runs
  doc->pClass->registerCallback(
      doc,
      [](int type, const char* payload, void* data) {
        auto* w = static_cast<Wait*>(data);
        if (type != LOK_CALLBACK_UNO_COMMAND_RESULT || !payload || !std::strstr(payload, ".uno:UpdateAll")) return;
        std::string text = payload;
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        std::lock_guard<std::mutex> lock(w->m);
        w->done = true;
        w->success = text.find("\"success\":true") != std::string::npos;
        w->cv.notify_all();
      },
      &wait);
  for (int attempt = 0; attempt < 1; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(wait.m);
      wait.done = false;
    }
    doc->pClass->postUnoCommand(doc, ".uno:UpdateAll", nullptr, true);
    std::unique_lock<std::mutex> lock(wait.m);
    wait.cv.wait_for(lock, std::chrono::seconds(5), [&] { return wait.done; });
    if (!wait.done || wait.success) break;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  doc->pClass->registerCallback(doc, nullptr, nullptr);
}

std::string Convert(LibreOfficeKit* kit, const std::string& input, const std::string& output,
                    const std::string& format) {
  LibreOfficeKitDocument* doc = kit->pClass->documentLoad(kit, FileUrl(input).c_str());
  if (!doc) return "cannot load the document: " + TakeError(kit);
  // A text document's fields and indexes (tables of contents, page references, page counts) are
  // brought up to date on its layout before it is written as a fixed layout.
  if ((format == "pdf" || format == "xps") && doc->pClass->getDocumentType(doc) == LOK_DOCTYPE_TEXT)
    UpdateAll(doc);
  int saved = doc->pClass->saveAs(doc, FileUrl(output).c_str(), format.c_str(), nullptr);
  doc->pClass->destroy(doc);
  if (!saved) return "cannot write " + format + ": " + TakeError(kit);
  struct stat st;
  if (::stat(output.c_str(), &st) != 0) return "LibreOffice wrote no " + format + " file";
  return "";
}

void WriteSettings(const std::string& profileDir) {
  std::string user = profileDir + "/user";
  ::mkdir(user.c_str(), 0700);
  std::ofstream(user + "/registrymodifications.xcu", std::ios::binary | std::ios::trunc) << kSettings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrane-converter PROGRAM_DIR PROFILE_DIR (started by kestrane)\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Orphaned (the program that started us ended without closing our input): end too, even in
  // the middle of a conversion.
  const pid_t parent = getppid();
  std::thread([parent] {
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    _exit(0);
  }).detach();

  WriteSettings(argv[2]);
  setenv("SAL_USE_VCLPLUGIN", "svp", 1);
  // LibreOffice's temporary folders (lu*.tmp) go inside the profile, which lives in the private
  // folder of the program that started us: they go with it, even when we are killed.
  const std::string temp = std::string(argv[2]) + "/tmp";
  ::mkdir(temp.c_str(), 0700);
  setenv("TMPDIR", temp.c_str(), 1);
  LibreOfficeKit* kit = lok_init_2(argv[1], FileUrl(argv[2]).c_str());
  if (!kit) {
    Send("error\tLibreOfficeKit could not start from " + std::string(argv[1]));
    return 1;
  }
  if (!Send("ready")) _exit(0);

  std::string buffer, line;
  while (ReadLine(buffer, line)) {
    std::vector<std::string> f = Fields(line);
    std::string error;
    if (f.size() != 4 || f[0] != "convert") {
      error = "unknown request";
    } else {
      error = Convert(kit, f[1], f[2], f[3]);
    }
    if (!Send(error.empty() ? "ok" : "error\t" + error)) break;
  }
  // Shutting LibreOffice down properly takes seconds and saves nothing we need.
  _exit(0);
}
