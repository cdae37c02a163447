// kestrane-converter: the resident document converter. It hosts LibreOfficeKit (the installed
// LibreOffice, loaded at run time) in a process of its own, so that a crash of LibreOffice ends
// this process and never the program that asked for a conversion. The library starts it, keeps
// it running between conversions and starts it again when it dies (automation/formats/
// resident_converter.cpp).
//
//   kestrane-converter PROGRAM_DIR PROFILE_DIR
//
// Requests come on descriptor 3, a socket, as frames (automation/formats/converter_protocol.h): a
// file to convert, its format and the export filter's options; each is answered once the file is
// written, or with why not. The first answer says LibreOffice is ready (or why it could not start,
// and the process ends). The process ends at the end of its input or when the program that started
// it is gone. Macros are switched off in the profile, and documents never fetch what a link names
// on their own.
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

ConverterAnswer Convert(LibreOfficeKit* kit, const kestrane::word::ConvertRequest& r) {
  LibreOfficeKitDocument* doc = kit->pClass->documentLoad(kit, FileUrl(r.input).c_str());
  if (!doc) return {ConverterAnswer::Kind::NotLoaded, "cannot load the document: " + TakeError(kit)};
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
