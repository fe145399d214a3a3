// The main window's two update commands: "软件更新" (is there a newer program?) and
// "更新数据库" (download a newer public rule database, then restart). Each blocks the UI
// thread for at most its request's time-out; the main window only hands in what they need.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace kv {

// lblCheckUpdateClick: asks the service about softBuildDate; on a newer version asks the user
// (owned by owner) and opens the download page on Yes.
void CheckProgramUpdate(HWND owner, int softBuildDate);

// What the database update needs from the main window.
struct DatabaseUpdateHost {
    HWND owner = nullptr;                  // owns the messages; disabled during the download
    std::function<void()> removeTrayIcon;  // before the restart
    // Before the restart: gives up the single-instance claim, so the instance the shell
    // starts is not turned away by this one, which is still ending.
    std::function<void()> releaseInstance;
    std::function<void()> terminate;  // the orderly shutdown after the restart began
};

// btnProtectClick: asks the service about libBuildDate; a newer database replaces
// PublicData.txt (in the current folder) only when the whole download is a valid rule file,
// then the program restarts through the shell and ends. Every failure leaves the old file
// byte for byte and the window enabled.
void UpdateDatabase(const DatabaseUpdateHost& host, int libBuildDate);

// Writes content as UTF-8 with a byte-order mark and CR LF line ends (TextFileBytes),
// replacing the file in one step (a failed write leaves the old file as it was); true when
// the write succeeded and the file exists. Never throws.
bool SaveTextFile(const std::wstring& fileName, const std::wstring& content);

}  // namespace kv
