// The real Kestrevo.exe through its start-up: ended while a start-up box is open, kept in a
// drive's root folder, and started a second time while its first-start notice is open.
#include <gtest/gtest.h>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"

using namespace kvtest;

namespace {

const char kPublicRules[] =
    "261215\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n";
const char kBrokenRules[] =
    "261215\r\n"
    "a line with too few fields|KvE2eBroken\r\n";
const wchar_t kDataBroken[] = L"数据异常! 请重新更新软件!";
const wchar_t kNoPublicData[] = L"找不到公共弹窗数据库文件:PublicData.txt";
const wchar_t kFirstStartNotice[] = L"软件运行后将会自动最小化到 系统托盘 区域!";

int QueryDigit(HWND main, int picture) {
    DWORD_PTR digit = static_cast<DWORD_PTR>(-1);
    if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, picture, 0, SMTO_ABORTIFHUNG, 3000, &digit)) return -2;
    return static_cast<int>(static_cast<LRESULT>(digit));
}

// Start-up is done once the counter is drawn (near its end).
bool WaitStartedUp(HWND main, DWORD timeoutMs = 10000) {
    return WaitUntil([&] { return QueryDigit(main, 1) >= 0; }, timeoutMs);
}

void Quit(Process& p) {
    ChooseTrayMenuItem(p.Pid(), TrayQuitItem);
    EXPECT_EQ(WaitExit(p), 0);
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { CleanRegistry(); }
    void TearDown() override { CleanRegistry(); }
};

// Which rule file holds the broken line, and how the user ends the program meanwhile.
struct EndDuringBoxCase {
    const char* name;
    bool brokenPublic;
    bool quitFromTray;  // "退出" in the tray menu; otherwise a close request to the window
};

void PrintTo(const EndDuringBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class EndedDuringStartUpBox : public StartUp, public ::testing::WithParamInterface<EndDuringBoxCase> {};

TEST_P(EndedDuringStartUpBox, StopsStartUpAndExitsCleanly) {
    const EndDuringBoxCase& c = GetParam();
    AppFolder app(c.brokenPublic ? kBrokenRules : kPublicRules);
    if (!c.brokenPublic) WriteBytes(app.File(L"PrivateData.txt"), kBrokenRules);
    WriteSetting(L"FirstTimeRun", false);
    Process p = app.Start();
    HWND box = WaitMessageBox(p.Pid(), kDataBroken);
    ASSERT_NE(box, nullptr);
    HWND main = FindMainWindow(p.Pid());
    ASSERT_NE(main, nullptr);

    if (c.quitFromTray)
        ASSERT_TRUE(ChooseTrayMenuItem(p.Pid(), TrayQuitItem));
    else
        PostMessageW(main, WM_CLOSE, 0, 0);
    // The end of the loop closes the box; a box that stays is answered as a user would.
    if (!WaitUntil([&] { return !IsWindow(box) || !p.Running(); }, 2000)) AnswerMessageBox(box, IDOK);
    EXPECT_EQ(WaitExit(p), 0) << "start-up ran on after the window was closed";
    EXPECT_FALSE(FileExists(app.File(L"拦截记录.txt")));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndedDuringStartUpBox,
                         ::testing::Values(EndDuringBoxCase{"BrokenPublicRulesQuitFromTray", true, true},
                                           EndDuringBoxCase{"BrokenPrivateRulesCloseRequest", false, false}),
                         [](const ::testing::TestParamInfo<EndDuringBoxCase>& info) {
                             return std::string(info.param.name);
                         });

// Kestrevo.exe and its files in the root folder of the drive that holds the temporary
// folders, started from a folder on the same drive: "C:" alone would mean that folder.
class InDriveRoot : public StartUp {
protected:
    void SetUp() override {
        StartUp::SetUp();
        root = cwd.Path().substr(0, 3);
        RemoveFiles();
    }
    void TearDown() override {
        RemoveFiles();
        StartUp::TearDown();
    }
    void RemoveFiles() {
        for (const wchar_t* name : {L"Kestrevo.exe", L"PublicData.txt", L"PrivateData.txt", L"拦截记录.txt"})
            DeleteFileW((root + name).c_str());
    }

    TempDir cwd;
    std::wstring root;
};

TEST_F(InDriveRoot, FindsItsFilesInTheRootFolder) {
    ASSERT_EQ(root.substr(1), L":\\") << "temporary folders are on a lettered drive";
    ASSERT_TRUE(CopyFileW(ProgramPath(L"Kestrevo.exe").c_str(), (root + L"Kestrevo.exe").c_str(), FALSE));
    WriteBytes(root + L"PublicData.txt", kPublicRules);
    WriteSetting(L"FirstTimeRun", false);

    Process p;
    ASSERT_TRUE(p.Start(QuoteArg(root + L"Kestrevo.exe"), cwd.Path()));
    HWND main = WaitMainWindow(p.Pid());
    ASSERT_NE(main, nullptr);
    bool missing = false;
    WaitUntil([&] { return (missing = FindMessageBox(p.Pid(), kNoPublicData) != nullptr) || QueryDigit(main, 1) >= 0; },
              10000);
    EXPECT_FALSE(missing) << "PublicData.txt was looked for in the starting folder";
    EXPECT_EQ(QueryDigit(main, 1), 0);
    if (missing) AnswerMessageBox(FindMessageBox(p.Pid(), kNoPublicData), IDOK);
    if (p.Running()) Quit(p);
}

// A window's place in the Z order, 0 = topmost.
int ZIndex(HWND w) {
    int i = 0;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT), ++i)
        if (h == w) return i;
    return -1;
}

TEST_F(StartUp, SecondStartWhileTheFirstStartNoticeIsOpenBringsTheNoticeUpAboveTheWindow) {
    AppFolder app(kPublicRules);
    Process first = app.Start();
    HWND notice = WaitMessageBox(first.Pid(), kFirstStartNotice);
    ASSERT_NE(notice, nullptr);
    HWND main = FindMainWindow(first.Pid());
    ASSERT_NE(main, nullptr);

    Process second = app.Start();
    EXPECT_EQ(WaitExit(second), 0);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == notice; }, 3000)) << "the box has the input";
    EXPECT_LT(ZIndex(notice), ZIndex(main)) << "the window covers the box";

    AnswerMessageBox(notice, IDOK);
    ASSERT_TRUE(WaitStartedUp(main));
    Quit(first);
}

}  // namespace
