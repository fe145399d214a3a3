#include "online/UpdateCommands.h"

#include "online/Http.h"
#include "online/Launcher.h"
#include "online/ServiceProtocol.h"
#include "online/UpdateService.h"
#include "rules/RuleFile.h"
#include "ui/App.h"
#include "win/Shell.h"
#include "win/TextFile.h"

namespace kv {

namespace {

const wchar_t kNetworkError[] = L"网络异常!";
const wchar_t kDownloadFailed[] = L"下载失败!";

// The trimmed answer of one service request; empty when it failed.
std::wstring AnswerOf(const RequestResult& r) {
    return r.ok ? TrimAnswer(r.body.Text) : std::wstring();
}

// The window a completion's box belongs to. The answer may come while a modal dialog of ours
// (the rule editor) keeps the main window disabled: a box owned by the main window would
// enable it again when it closes, under that dialog. The box goes to the dialog then.
HWND BoxOwner(HWND owner) {
    if (!owner || IsWindowEnabled(owner)) return owner;
    HWND popup = GetLastActivePopup(owner);
    return popup && popup != owner && IsWindowVisible(popup) && IsWindowEnabled(popup) ? popup : owner;
}

}  // namespace

bool SaveTextFile(const std::wstring& fileName, const std::wstring& content) {
    try {
        // The file is replaced in one step, so a failed write leaves the old file whole; that
        // old file must not count as saved.
        std::wstring error;
        if (!WriteFileReplacing(fileName, TextFileBytes(content), error)) return false;
        return GetFileAttributesW(fileName.c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}

void CheckProgramUpdate(RequestRunner& requests, HWND owner, int softBuildDate) {
    requests.Start(CheckNewUrl(UpdateServiceBaseUrl(), softBuildDate), kServiceReadTimeoutMs,
                   [owner](RequestResult& r) {
                       const std::wstring answer = AnswerOf(r);
                       const HWND box = BoxOwner(owner);
                       if (answer.empty()) {
                           ui::MsgBox(box, kNetworkError);
                           return;
                       }
                       if (GetResponseValue(answer, L"shouldupdate") != L"1") {
                           ui::MsgBox(box, L"当前已是最新版本,无需更新!");
                           return;
                       }
                       const std::wstring version = GetResponseValue(answer, L"version");
                       const std::wstring downpage = GetResponseValue(answer, L"downpage");
                       const std::wstring whatsnew = GetResponseValue(answer, L"whatsnew");
                       if (!ui::AskYesNo(box, L"发现新版本: " + version, whatsnew + L"\r\r是否下载更新?")) return;
                       // The answer comes over plain http: only a web page may go to the shell,
                       // never a program, a file or another protocol's handler.
                       if (!downpage.empty() && !OpenPage(downpage)) ui::MsgBox(BoxOwner(owner), kBadDownloadPage);
                   });
}

namespace {

// The database file has come (or not): replace PublicData.txt, restart.
void DatabaseDownloaded(RequestRunner& requests, const DatabaseUpdateHost& host, RequestResult& r) {
    // Only a complete, valid rule file may replace the database: a body cut at the size
    // limit, a captive portal's page or a garbled answer would otherwise be saved, and the
    // restarted program would refuse to start on it.
    if (!r.ok || CheckDatabaseBody(r.body) != DatabaseCheck::Ok || !SaveTextFile(kPublicFile, r.body.Text)) {
        ui::MsgBox(BoxOwner(host.owner), kDownloadFailed);
        return;
    }
    ui::MsgBox(BoxOwner(host.owner), L"弹窗数据库下载成功, 软件现将自动重启!");
    if (requests.Closed()) return;  // ended meanwhile: the new file is there for the next start
    if (host.removeTrayIcon) host.removeTrayIcon();
    if (host.releaseInstance) host.releaseInstance();
    if (RestartViaShell(GetProgramPath())) {
        if (host.terminate) host.terminate();
        return;
    }
    // Nothing could be started: this instance goes on, with the new rules.
    if (host.restoreTrayIcon) host.restoreTrayIcon();
    if (host.retakeInstance) host.retakeInstance();
    const bool loaded = host.reloadPublicRules && host.reloadPublicRules();
    ui::MsgBox(BoxOwner(host.owner), loaded ? kRestartFailedLoaded : kRestartFailedNotLoaded);
}

}  // namespace

void UpdateDatabase(RequestRunner& requests, const DatabaseUpdateHost& host, int libBuildDate) {
    requests.Start(
        CheckLibUrl(UpdateServiceBaseUrl(), libBuildDate), kServiceReadTimeoutMs, [&requests, host](RequestResult& r) {
            const std::wstring answer = AnswerOf(r);
            if (answer.empty()) {
                ui::MsgBox(BoxOwner(host.owner), kNetworkError);
                return;
            }
            if (GetResponseValue(answer, L"shouldupdate") != L"1") {
                ui::MsgBox(BoxOwner(host.owner), L"数据库已是最新版本,无需更新!");
                return;
            }
            const std::wstring fileUrl = GetResponseValue(answer, L"addatabase");
            ui::MsgBox(BoxOwner(host.owner),
                       L"检测到新的弹窗数据库，软件现将自动更新数据库(该更新不会影响到您手动添加的拦截数据)");
            // The window takes no input while the database comes, and takes it again however
            // that ends (a modal dialog that already disabled it keeps it so).
            const bool disable = host.owner && IsWindowEnabled(host.owner);
            if (disable) EnableWindow(host.owner, FALSE);
            const bool started =
                requests.Start(fileUrl, kDatabaseReadTimeoutMs, [&requests, host, disable](RequestResult& file) {
                    if (disable) EnableWindow(host.owner, TRUE);
                    DatabaseDownloaded(requests, host, file);
                });
            if (!started && disable) EnableWindow(host.owner, TRUE);
        });
}

}  // namespace kv
