// Small services around the report's Word. WaitForClipboardOpen waits (busily, for at most five
// seconds) until the clipboard of the report's Word can be opened. ClearRecent removes the traces
// of the component's temporary documents from the desktop's list of recently used files, the XDG
// recently-used.xbel of the user: only bookmarks of files in the library's own temporary folder
// go; the rest of the file is written back as it was read, atomically, and a file that cannot be
// read as XML is left alone. ChangeFileOpenDir points Word's file-open folder somewhere
// (declared with the document output).
#include "output/desktop_services.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/report_run.h"
#include "output/document_output.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"
#include "util/files.h"
#include "util/tempfiles.h"

namespace kestrane {
namespace {

constexpr std::uint32_t kClipboardWaitMS = 5000;

// The path a file:// URI names ("" for any other URI), its %XX escapes decoded.
std::string FilePathOfUri(const std::string& uri) {
  static const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return {};
  std::string path;
  for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string RecentlyUsedFile() {
  const std::string folder = UserDataFolder();
  return folder.empty() ? "" : folder + "/recently-used.xbel";
}

// Whether the path names one of the library's own temporary documents.
bool IsOwnTemporaryFile(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.find('/', folder.size()) == std::string::npos;
}

}  // namespace

void WaitForClipboardOpen(ReportRun& R) {
  try {
    const std::uint32_t t0 = GetTickCount();
    bool opened = false;
    while (!opened && static_cast<std::uint32_t>(GetTickCount() - t0) < kClipboardWaitMS)
      opened = R.W.OpenClipboard();
    if (opened) R.W.CloseClipboard();
  } catch (const std::exception& e) {
    R.Component.ShowError(e.what());
  }
}

int ClearRecentIn(const std::string& AXbelFile) {
  std::error_code ec;
  if (AXbelFile.empty() || !std::filesystem::is_regular_file(AXbelFile, ec)) return 0;
  std::string folder;
  try {
    folder = TempFolder();
  } catch (const std::exception&) {
    return 0;  // no temporary folder: nothing of ours can be listed
  }
  pugi::xml_document xbel;
  const unsigned parseFlags = pugi::parse_full & ~pugi::parse_eol;
  if (!xbel.load_file(AXbelFile.c_str(), parseFlags)) return 0;
  pugi::xml_node root = xbel.child("xbel");
  if (!root) return 0;
  int removed = 0;
  for (pugi::xml_node bookmark = root.child("bookmark"); bookmark;) {
    pugi::xml_node next = bookmark.next_sibling("bookmark");
    if (IsOwnTemporaryFile(FilePathOfUri(bookmark.attribute("href").value()), folder)) {
      // The blank that stood before the entry goes with it, so no empty lines pile up.
      pugi::xml_node before = bookmark.previous_sibling();
      if (before && before.type() == pugi::node_pcdata &&
          std::string(before.value()).find_first_not_of(" \t\r\n") == std::string::npos)
        root.remove_child(before);
      root.remove_child(bookmark);
      ++removed;
    }
    bookmark = next;
  }
  if (removed == 0) return 0;
  std::ostringstream out;
  xbel.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // Written beside the list and renamed over it: a reader never sees half a file.
  const std::string temporary = AXbelFile + ".kestrane-new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::filesystem::remove(temporary, ec);
      return 0;
    }
  }
  std::filesystem::permissions(temporary, std::filesystem::status(AXbelFile, ec).permissions(), ec);
  std::filesystem::rename(temporary, AXbelFile, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return 0;
  }
  return removed;
}

void ClearRecent(ReportRun&) {
  try {
    ClearRecentIn(RecentlyUsedFile());
  } catch (const std::exception&) {
    // The list is the desktop's; nothing here may fail a report.
  }
}

void ChangeFileOpenDir(ReportRun& R, const std::string& Dir) {
  std::size_t characters = 0;
  for (unsigned char c : Trim(Dir))
    if ((c & 0xC0) != 0x80) ++characters;
  if (characters >= 2) R.W.ChangeFileOpenDirectory(Dir);
}

}  // namespace kestrane
