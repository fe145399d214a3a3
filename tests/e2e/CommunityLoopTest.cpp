// The whole community loop, against the second update service that the test run starts
// (tests/service/serve.sh, DIR/loop): Kestrevo reports a popup it does not block with
// "上报该广告", a maintainer accepts the report with an edited title in the console and
// publishes, Kestrevo's "更新数据库" downloads the new database and restarts, and the new
// instance closes the popup by the public rule.
#include <gtest/gtest.h>

#include "support/ServiceSupport.h"  // winsock2.h before windows.h

#include <tlhelp32.h>

#include <regex>
#include <set>

#include "app/AppConfig.h"
#include "e2e/ConsoleDriver.h"
#include "e2e/EditorDriver.h"

using namespace kvtest;

namespace {

const char kAppDatabase[] =
    "261201\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n";

const wchar_t kReportQuestion[] =
    L"上传的广告窗口信息将会自动集成到公共数据库中,集全部网友的力量一起消灭广告!\r\r上传的广告信息如下:\r";
const wchar_t kReportThanks[] = L"上传广告信息成功, 感谢您的分享!\r\r服务器返回结果:";
const wchar_t kDatabaseNotice[] = L"检测到新的弹窗数据库，软件现将自动更新数据库(该更新不会影响到您手动添加的拦截数据)";
const wchar_t kRestartNotice[] = L"弹窗数据库下载成功, 软件现将自动重启!";
const POINT kUpdateDatabaseButton{459 + 86, 345 + 17};

std::wstring LoopServiceUrl() {
    std::string url = ReadFileBytes(ServiceFile(L"loop\\url"));
    return std::wstring(url.begin(), url.end());
}

std::wstring Widen(const std::string& utf8) {
    std::wstring out;
    kv::Utf8ToWide(utf8, out);
    return out;
}

// Every running Kestrevo whose program file is exe.
std::set<DWORD> KestrevosOf(const std::wstring& exe) {
    std::set<DWORD> pids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
        if (_wcsicmp(e.szExeFile, L"Kestrevo.exe") != 0) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        if (!p) continue;
        wchar_t image[MAX_PATH] = {};
        DWORD n = MAX_PATH;
        if (QueryFullProcessImageNameW(p, 0, image, &n) && _wcsicmp(image, exe.c_str()) == 0)
            pids.insert(e.th32ProcessID);
        CloseHandle(p);
    }
    CloseHandle(snap);
    return pids;
}

// Scan passes the main window has run so far.
long Passes(HWND main) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(main, kv::WM_KVQUERYPASSES, 0, 0, SMTO_ABORTIFHUNG, 3000, &n)) return -1;
    return static_cast<long>(n);
}

// True once the main window has run a whole pass after this call: what a pass would do to a
// window that is already there has been done then.
bool WaitNextPass(HWND main) {
    const long now = Passes(main);
    return now >= 0 && WaitUntil([&] { return Passes(main) > now + 1; }, 5000);
}

int Digit(HWND main) {
    DWORD_PTR d = static_cast<DWORD_PTR>(-1);
    if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, 1, 0, SMTO_ABORTIFHUNG, 3000, &d)) return -2;
    return static_cast<int>(static_cast<LRESULT>(d));
}

bool Answer(DWORD pid, const std::wstring& text, int id = IDOK, DWORD timeoutMs = 15000) {
    HWND box = WaitMessageBox(pid, text, timeoutMs);
    if (!box) return false;
    AnswerMessageBox(box, id);
    return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
}

void EndKestrevo(DWORD pid) {
    ChooseTrayMenuItem(pid, TrayQuitItem);
    HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!p) return;
    if (WaitForSingleObject(p, 10000) != WAIT_OBJECT_0) TerminateProcess(p, 1);
    CloseHandle(p);
}

class CommunityLoop : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
    }
    void TearDown() override {
        for (DWORD pid : KestrevosOf(app.Exe())) EndKestrevo(pid);
        CleanRegistry();
    }
    AppFolder app{kAppDatabase};
};

}  // namespace

TEST_F(CommunityLoop, AReportedPopupIsAcceptedPublishedDownloadedAndThenClosedByThePublicRule) {
    const std::wstring service = LoopServiceUrl();
    ASSERT_FALSE(service.empty()) << "the loop's update service was not started";
    WriteSettingString(L"UpdateServiceBaseUrl", service);

    // A popup no rule knows, under a title of its own for each run.
    const std::wstring id = std::to_wstring(GetTickCount());
    const std::wstring title = L"Kestrevo 社区测试弹窗 " + id + L" - 今日特价";
    Popup ad = StartPopup(L"--title \"" + title + L"\" --class KvLoopAd --size 300 220 --pos 10 20");
    ASSERT_FALSE(ad.windows.empty());

    Process k = app.Start();
    HWND main = WaitMainWindow(k.Pid());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return FindEditor(k.Pid()) != nullptr && Digit(main) >= 0; }, 10000));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    ASSERT_TRUE(WaitNextPass(main));
    EXPECT_TRUE(IsWindow(ad.Main())) << "no rule blocks the popup yet";

    // Kestrevo: "+", the crosshair dragged onto the popup, "上报该广告", yes.
    PostMessageW(ChildByText(main, L"+", L"Button"), BM_CLICK, 0, 0);
    HWND editor = WaitEditorShown(k.Pid());
    ASSERT_NE(editor, nullptr);
    const POINT from = ClientToScreenPt(editor, kCrosshair);
    RECT r{};
    GetWindowRect(ad.Main(), &r);
    const POINT to{r.left + 150, r.top + 110};
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    DragTo(from, to);
    ReleaseLeft(to);
    ASSERT_TRUE(WaitUntil([&] { return !Picking(editor); }, 5000));
    ASSERT_EQ(TextAt(editor, kEdtCaption), title);
    const std::wstring size = TextAt(editor, kEdtSize);
    EXPECT_EQ(TextAt(editor, kEdtClass), L"KvLoopAd");
    EXPECT_EQ(TextAt(editor, kEdtProcName), L"kv_popup.exe");
    const std::wstring report = L"窗口标题:" + title + L" 类名:KvLoopAd 宽高:" + size +
                                L" 是否强制关闭进程:0 进程名:kv_popup.exe 是否模拟鼠标点击关闭按钮:0 鼠标X:12 Y:12";
    PressButtonAt(editor, kBtnUploadRule);
    ASSERT_TRUE(Answer(k.Pid(), kReportQuestion + report, IDYES));
    ASSERT_TRUE(Answer(k.Pid(), std::wstring(kReportThanks) + L"已收到, 谢谢! 这个窗口已被举报 1 次。"));
    PostMessageW(editor, WM_CLOSE, 0, 0);  // reported, not added as a rule of the user's own
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor) && IsWindowEnabled(main); }, 5000));

    // The maintainer: signs in, finds the report, accepts it with a shorter title, publishes.
    ConsoleClient console(service);
    ASSERT_TRUE(console.SignIn(L"e2e", Widen(ReadFileBytes(ServiceFile(L"loop\\password")))));
    HttpAnswer queue = console.Get(L"/admin/?p=queue&q=" + kv::UrlEncode(id, true));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(queue.body, m, std::regex("p=report&amp;id=([0-9a-f]{64})"))) << queue.body;
    const std::string reportId = m[1];
    EXPECT_NE(queue.body.find(kv::WideToUtf8(title)), std::string::npos) << "the queue shows the reported title";
    console.Get(L"/admin/?p=report&id=" + Widen(reportId));
    const std::wstring rule = L"Kestrevo 社区测试弹窗 " + id;
    HttpAnswer accepted = console.Post({{L"do", L"accept"},
                                        {L"id", Widen(reportId)},
                                        {L"caption", rule},
                                        {L"class_name", L"KvLoopAd"},
                                        {L"size", size},
                                        {L"proc_name", L"kv_popup.exe"},
                                        {L"offset_x", L"12"},
                                        {L"offset_y", L"12"}});
    ASSERT_EQ(accepted.status, 303u) << accepted.body;
    console.Get(L"/admin/?p=publish");
    ASSERT_EQ(console.Post({{L"do", L"publish"}}).status, 303u);
    HttpAnswer versions = console.Get(L"/admin/?p=versions");
    EXPECT_NE(versions.body.find("已发布"), std::string::npos) << versions.body;

    // Kestrevo: "更新数据库" takes the new database and restarts.
    ASSERT_TRUE(WaitNextPass(main));
    EXPECT_TRUE(IsWindow(ad.Main())) << "the running Kestrevo does not know the new rule yet";
    ClickClient(main, kUpdateDatabaseButton);
    ASSERT_TRUE(Answer(k.Pid(), kDatabaseNotice));
    ASSERT_TRUE(Answer(k.Pid(), kRestartNotice));
    EXPECT_EQ(WaitExit(k, 15000), 0) << "the old instance ends after starting the new one";
    const std::string saved = ReadFileBytes(app.File(L"PublicData.txt"));
    EXPECT_NE(saved.find(kv::WideToUtf8(rule) + "|KvLoopAd|" + kv::WideToUtf8(size) + "|kv_popup.exe|0|0|12|12\r\n"),
              std::string::npos)
        << saved;

    // The new instance closes the popup by the public rule and records the block.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ad.Main()); }, 20000)) << "the reported popup is closed";
    std::set<DWORD> running;
    ASSERT_TRUE(WaitUntil([&] { return (running = KestrevosOf(app.Exe())).size() == 1; }, 10000));
    HWND newMain = FindMainWindow(*running.begin());
    ASSERT_NE(newMain, nullptr);
    HWND lv = ChildByText(newMain, L"lvData");
    ASSERT_NE(lv, nullptr);
    // The service's database replaced the one Kestrevo had: its one rule is the accepted one.
    EXPECT_EQ(ReadListView(lv, 5), (std::vector<std::vector<std::wstring>>{{L"1", rule, L"KvLoopAd", size, L"是"}}));
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFileBytes(app.File(L"拦截记录.txt")).find("kv_popup.exe") != std::string::npos; }, 5000))
        << "the block is in the history";
}
