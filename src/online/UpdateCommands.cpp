#include "online/UpdateCommands.h"

#include "online/Launcher.h"
#include "online/ServiceProtocol.h"
#include "online/UpdateService.h"
#include "ui/App.h"
#include "win/Http.h"
#include "win/Shell.h"
#include "win/TextFile.h"

namespace kv {

namespace {

const wchar_t kPublicFile[] = L"PublicData.txt";
const wchar_t kNetworkError[] = L"网络异常!";
const wchar_t kDownloadFailed[] = L"下载失败!";

// The trimmed answer of one service request.
std::wstring AskService(const std::wstring& url) {
    return TrimAnswer(HttpGetText(url, kServiceReadTimeoutMs));
}

// The window takes no input while the database comes, and takes it again however that ends.
class DisabledWhileAlive {
public:
    explicit DisabledWhileAlive(HWND w) : w_(w) {
        if (w_) EnableWindow(w_, FALSE);
    }
    ~DisabledWhileAlive() {
        if (w_) EnableWindow(w_, TRUE);
    }
    DisabledWhileAlive(const DisabledWhileAlive&) = delete;
    DisabledWhileAlive& operator=(const DisabledWhileAlive&) = delete;

private:
    HWND w_;
};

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

void CheckProgramUpdate(HWND owner, int softBuildDate) {
    const std::wstring answer = AskService(CheckNewUrl(UpdateServiceBaseUrl(), softBuildDate));
    if (answer.empty()) {
        ui::MsgBox(owner, kNetworkError);
        return;
    }
    if (GetResponseValue(answer, L"shouldupdate") != L"1") {
        ui::MsgBox(owner, L"当前已是最新版本,无需更新!");
        return;
    }
    const std::wstring version = GetResponseValue(answer, L"version");
    const std::wstring downpage = GetResponseValue(answer, L"downpage");
    const std::wstring whatsnew = GetResponseValue(answer, L"whatsnew");
    if (ui::AskYesNo(owner, L"发现新版本: " + version, whatsnew + L"\r\r是否下载更新?")) OpenPage(downpage);
}

void UpdateDatabase(const DatabaseUpdateHost& host, int libBuildDate) {
    const std::wstring answer = AskService(CheckLibUrl(UpdateServiceBaseUrl(), libBuildDate));
    if (answer.empty()) {
        ui::MsgBox(host.owner, kNetworkError);
        return;
    }
    if (GetResponseValue(answer, L"shouldupdate") != L"1") {
        ui::MsgBox(host.owner, L"数据库已是最新版本,无需更新!");
        return;
    }
    const std::wstring fileUrl = GetResponseValue(answer, L"addatabase");
    ui::MsgBox(host.owner, L"检测到新的弹窗数据库，软件现将自动更新数据库(该更新不会影响到您手动添加的拦截数据)");

    bool restart = false;
    {
        DisabledWhileAlive disabled(host.owner);
        // Only a complete, valid rule file may replace the database: a body cut at the size
        // limit, a captive portal's page or a garbled answer would otherwise be saved, and the
        // restarted program would refuse to start on it.
        ResponseText body;
        if (!HttpGetBody(fileUrl, kDatabaseReadTimeoutMs, body) || CheckDatabaseBody(body) != DatabaseCheck::Ok ||
            !SaveTextFile(kPublicFile, body.Text)) {
            ui::MsgBox(host.owner, kDownloadFailed);
        } else {
            ui::MsgBox(host.owner, L"弹窗数据库下载成功, 软件现将自动重启!");
            restart = true;
        }
    }
    if (!restart) return;
    if (host.removeTrayIcon) host.removeTrayIcon();
    if (host.releaseInstance) host.releaseInstance();
    RestartViaShell(GetProgramPath());
    if (host.terminate) host.terminate();
}

}  // namespace kv
