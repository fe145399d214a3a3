// The main window's two update commands: "软件更新" (is there a newer program?) and
// "更新数据库" (download a newer public rule database, then restart). Their requests run
// through the window's RequestRunner, off the UI thread; the boxes come in the same order as
// ever, from the requests' completions. The main window only hands in what they need.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "online/RequestRunner.h"

namespace kv {

// Shown when an answer names a download page that is not a web page.
inline constexpr wchar_t kBadDownloadPage[] = L"下载地址异常, 为了您的安全, 软件没有打开它! 请到官方网站下载新版本。";
// Shown when the restart after a database update could not be started.
inline constexpr wchar_t kRestartFailedLoaded[] = L"软件未能自动重启, 新的弹窗数据库已直接生效!";
inline constexpr wchar_t kRestartFailedNotLoaded[] = L"软件未能自动重启, 请手动重新启动软件以使用新的弹窗数据库!";

// lblCheckUpdateClick: asks the service about softBuildDate; on a newer version asks the user
// (owned by owner) and opens the download page on Yes, when it is a web page (http or https).
// Nothing happens while the runner is busy.
void CheckProgramUpdate(RequestRunner& requests, HWND owner, int softBuildDate);

// What the database update needs from the main window.
struct DatabaseUpdateHost {
    HWND owner = nullptr;                   // owns the messages; disabled during the download
    std::function<void()> removeTrayIcon;   // before the restart
    std::function<void()> restoreTrayIcon;  // the restart could not be started
    // Before the restart: gives up the single-instance claim, so the instance the shell
    // starts is not turned away by this one, which is still ending. Taken again when the
    // restart could not be started.
    std::function<void()> releaseInstance;
    std::function<void()> retakeInstance;
    // The restart could not be started: loads the new PublicData.txt in place of the public
    // rules (and its date); false when that failed.
    std::function<bool()> reloadPublicRules;
    std::function<void()> terminate;  // the orderly shutdown after the restart began
};

// btnProtectClick: asks the service about libBuildDate; a newer database replaces
// PublicData.txt (in the current folder) only when the whole download is a valid rule file,
// then the program restarts through the shell and ends. A restart that cannot be started
// leaves the program running with the new rules. Every failure leaves the old file byte for
// byte and the window enabled. Nothing happens while the runner is busy.
void UpdateDatabase(RequestRunner& requests, const DatabaseUpdateHost& host, int libBuildDate);

// Writes content as UTF-8 with a byte-order mark and CR LF line ends (TextFileBytes),
// replacing the file in one step (a failed write leaves the old file as it was); true when
// the write succeeded and the file exists. Never throws.
bool SaveTextFile(const std::wstring& fileName, const std::wstring& content);

}  // namespace kv
