// kestrane-converter: the resident document converter. It hosts LibreOfficeKit (the installed
// LibreOffice, loaded at run time) in a process of its own, so that a crash of LibreOffice ends
// this process and never the program that asked for a conversion. The library starts it, keeps
// it running between conversions and starts it again when it dies (automation/formats/
// converter_pool.cpp).
//
//   kestrane-converter PROGRAM_DIR PROFILE_DIR
//
// Requests come on descriptor 3, a socket, as frames (automation/formats/converter_protocol.h): a
// file to convert, its format, the export filter's options and whether every field and index is
// brought up to date first (for PDF: the pages as they came out); each is answered once the file
// is written, or with why not. The first answer says LibreOffice is ready (or why it could not start,
// and the process ends). The process ends at the end of its input or when the program that started
// it is gone. Macros are switched off in the profile, and documents never fetch what a link names
// on their own.
//
// The document's commands and callbacks are LibreOfficeKit's "unstable" part: their layout is that
// of the LibreOffice whose headers these are, the one installed beside them and loaded.
#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>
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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/formats/converter_protocol.h"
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

using kestrane::word::ConverterAnswer;

bool Send(ConverterAnswer::Kind kind, std::string message = "") {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return kestrane::WriteFrame(kChannel, kestrane::word::ToFrame(ConverterAnswer{kind, std::move(message)}));
}

std::string TakeError(LibreOfficeKit* kit) {
  char* error = kit->pClass->getError(kit);
  std::string text = error && *error ? error : "no reason given";
  if (error) kit->pClass->freeError(error);
  return text;
}

// The end of a command posted to a document: LibreOfficeKit runs it on LibreOffice's own thread
// and says, in a callback, when it is done. Writer's update commands return nothing, which the
// callback reports as "success": false; that they ended is what counts.
class CommandDone {
 public:
  explicit CommandDone(std::string command) : command_(std::move(command)) {}

  static void Callback(int type, const char* payload, void* data) {
    auto* self = static_cast<CommandDone*>(data);
    if (type != LOK_CALLBACK_UNO_COMMAND_RESULT || payload == nullptr) return;
    const std::string text = payload;
    if (text.find("\"" + self->command_ + "\"") == std::string::npos) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->done_ = true;
    self->changed_.notify_all();
  }

  // Whether the command ended within the time.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return done_; });
  }

 private:
  std::string command_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

// Brings every field and index of a text document up to date (tables of contents and their page
// numbers, cross-references, numbers of pages) as LibreOffice lays it out. The command runs on
// LibreOffice's thread; its end is waited for, so the export that follows sees what it did.
bool UpdateEverything(LibreOfficeKitDocument* doc) {
  if (doc->pClass->getDocumentType(doc) != LOK_DOCTYPE_TEXT) return true;
  CommandDone done(".uno:UpdateAll");
  doc->pClass->registerCallback(doc, CommandDone::Callback, &done);
  // A command posted right after the load is now and then dropped without a word (the document's
  // frame is not yet the active one that LibreOfficeKit dispatches to), so one that has not
  // ended is posted again, ever less often: an update that only runs long ends all the same,
  // and one posted twice updates the same fields twice.
  bool updated = false;
  auto wait = std::chrono::milliseconds(20);
  for (auto spent = std::chrono::milliseconds(0); !updated && spent < std::chrono::seconds(60); spent += wait) {
    doc->pClass->postUnoCommand(doc, ".uno:UpdateAll", nullptr, true);
    updated = done.Wait(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(1000));
  }
  doc->pClass->registerCallback(doc, nullptr, nullptr);
  return updated;
}

ConverterAnswer Convert(LibreOfficeKit* kit, const kestrane::word::ConvertRequest& r) {
  LibreOfficeKitDocument* doc = kit->pClass->documentLoad(kit, FileUrl(r.input).c_str());
  if (!doc) return {ConverterAnswer::Kind::NotLoaded, "cannot load the document: " + TakeError(kit)};
  if (r.updateFields && !UpdateEverything(doc)) {
    doc->pClass->destroy(doc);
    return {ConverterAnswer::Kind::NotWritten, "LibreOffice did not bring the fields and indexes up to date in time"};
  }
  int saved = doc->pClass->saveAs(doc, FileUrl(r.output).c_str(), r.format.c_str(),
                                  r.filterOptions.empty() ? nullptr : r.filterOptions.c_str());
  doc->pClass->destroy(doc);
  if (!saved) return {ConverterAnswer::Kind::NotWritten, "cannot write " + r.format + ": " + TakeError(kit)};
  struct stat st;
  if (::stat(r.output.c_str(), &st) != 0)
    return {ConverterAnswer::Kind::NotWritten, "LibreOffice wrote no " + r.format + " file"};
  return {ConverterAnswer::Kind::Done, ""};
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
    Send(ConverterAnswer::Kind::NotStarted, "LibreOfficeKit could not start from " + std::string(argv[1]));
    return 1;
  }
  if (!Send(ConverterAnswer::Kind::Ready)) _exit(0);

  kestrane::Frame frame;
  while (kestrane::ReadFrame(kChannel, frame) == kestrane::FrameRead::Ok) {
    kestrane::word::ConvertRequest request;
    const ConverterAnswer answer = kestrane::word::FromFrame(frame, request)
                                       ? Convert(kit, request)
                                       : ConverterAnswer{ConverterAnswer::Kind::Refused, "unknown request"};
    if (!kestrane::WriteFrame(kChannel, kestrane::word::ToFrame(answer))) break;
  }
  // Shutting LibreOffice down properly takes seconds and saves nothing we need.
  _exit(0);
}
