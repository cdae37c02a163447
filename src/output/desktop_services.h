// Small services around the report's Word: waiting for the clipboard to be free, and removing the
// traces the component's temporary documents leave in the user's list of recent documents.
#pragma once

#include <string>

namespace kestrane {

class ReportRun;

// Returns as soon as the report Word's clipboard could be opened (and closes it again at once),
// or after 5000 ms; an error goes to the application's exception display.
void WaitForClipboardOpen(ReportRun& R);

// Removes from the user's recently-used list ($XDG_DATA_HOME/recently-used.xbel, by default
// ~/.local/share/recently-used.xbel) the entries of the component's own temporary documents,
// leaving every other entry and the file's validity as they were. Every failure is ignored.
void ClearRecent(ReportRun& R);
// The same on a given list file; what it removed.
int ClearRecentIn(const std::string& AXbelFile);

}  // namespace kestrane
