// The real Kestrevo.exe, started from a temporary folder of its own, driven from outside with
// window messages as the desktop would: single instance, first start, tray, switches, rule
// deletion, history and counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"

using namespace kvtest;

namespace {

const char kPublicRules[] =
    "261215\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n";
const char kPrivateRules[] =
    "\xEF\xBB\xBF"
    "261201\r\n"
    "Kestrevo e2e private one|KvE2eOne|400*300||0|0|0|0\r\n"
    "Kestrevo e2e private two|KvE2eTwo|||1|0|-3|7\r\n";

const wchar_t kNoPublicData[] = L"找不到公共弹窗数据库文件:PublicData.txt";
const wchar_t kFirstStartNotice[] = L"软件运行后将会自动最小化到 系统托盘 区域!";
const wchar_t kDeleteQuestion[] = L"您确定删除该项吗?";
const wchar_t kPublicRefused[] = L"公共库不允许修改！只有自行添加的才能修改。";

// Where the picture controls sit in the main window's client area (they are windowless: a
// press at their place is a press on them).
const POINT kCloseButton{625 + 13, 13};
const POINT kStartSwitch{535 + 35, 122 + 12};
const POINT kAutoBlockSwitch{535 + 35, 165 + 12};

std::wstring Lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { CleanRegistry(); }
    void TearDown() override { CleanRegistry(); }

    // Every start after the first shows only the tray icon.
    static void NotFirstStart() { WriteSetting(L"FirstTimeRun", false); }

    // A started Kestrevo whose main window exists.
    struct Running {
        Process process;
        HWND main = nullptr;
    };
    static Running StartAndWait(const AppFolder& app, const std::wstring& args = L"", DWORD startMs = 10000) {
        Running r;
        r.process = app.Start(args);
        EXPECT_TRUE(r.process.Started());
        r.main = WaitMainWindow(r.process.Pid());
        EXPECT_NE(r.main, nullptr);
        // The window answers messages already while it starts (calls such as adding the
        // tray icon wait for other processes and take incoming messages meanwhile); the
        // counter is drawn near the end of start-up, so a drawn digit means it is done.
        WaitUntil([&] { return QueryDigit(r.main, 1) >= 0; }, startMs);
        return r;
    }

    static int QueryDigit(HWND main, int picture) {
        DWORD_PTR digit = static_cast<DWORD_PTR>(-1);
        if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, picture, 0, SMTO_ABORTIFHUNG, 3000, &digit)) return -2;
        return static_cast<int>(static_cast<LRESULT>(digit));
    }

    static void ShowMain(HWND main) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }

    static void Quit(Running& r) {
        ChooseTrayMenuItem(r.process.Pid(), TrayQuitItem);
        EXPECT_EQ(WaitExit(r.process), 0);
    }
};

TEST_F(MainWindow, SecondStartBringsTheRunningWindowUpAndEndsWithExitCodeZero) {
    AppFolder app(kPublicRules);
    NotFirstStart();
    Running first = StartAndWait(app);
    ASSERT_NE(first.main, nullptr);
    EXPECT_FALSE(IsWindowVisible(first.main)) << "a later start shows only the tray icon";

    Process second = app.Start();
    EXPECT_EQ(WaitExit(second), 0);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(first.main) != FALSE; }, 5000));
    EXPECT_TRUE(first.process.Running());
    Quit(first);
}

TEST_F(MainWindow, AnyParameterStartsASecondIndependentInstance) {
    AppFolder app(kPublicRules);
    NotFirstStart();
    Running first = StartAndWait(app);
    Running second = StartAndWait(app, L"x");
    ASSERT_NE(second.main, nullptr);
    EXPECT_NE(second.main, first.main);
    EXPECT_TRUE(WaitPastStimulus(second.main));
    EXPECT_TRUE(second.process.Running()) << "the second instance keeps running";
    EXPECT_FALSE(IsWindowVisible(first.main)) << "the first one is not disturbed";
    Quit(second);
    Quit(first);
}

TEST_F(MainWindow, WithoutPublicDataTheMessageShowsAndTheProgramEnds) {
    AppFolder app("", /*withPublicData=*/false);
    Process p = app.Start();
    HWND box = WaitMessageBox(p.Pid(), kNoPublicData);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(box), L"Kestrevo");
    AnswerMessageBox(box, IDOK);
    EXPECT_EQ(WaitExit(p), 0);
    EXPECT_FALSE(FileExists(app.File(L"PrivateData.txt")));
}

TEST_F(MainWindow, FirstStartSwitchesAutostartOnAndEveryLaterStartStaysInTheTray) {
    AppFolder app(kPublicRules);
    Process p = app.Start();
    HWND notice = WaitMessageBox(p.Pid(), kFirstStartNotice);
    ASSERT_NE(notice, nullptr);
    HWND main = FindMainWindow(p.Pid());
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(IsWindowVisible(main)) << "the notice comes before the window";

    std::wstring run, first;
    ASSERT_TRUE(ReadRegValue(kRunKey, L"KESTREVO", run));
    EXPECT_EQ(Lower(run), Lower(L"\"" + app.Exe() + L"\"")) << "the program's path, quoted";
    ASSERT_TRUE(ReadRegValue(kSettingsKey, L"FirstTimeRun", first));
    EXPECT_TRUE(SettingIsFalse(first));

    AnswerMessageBox(notice, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, 5000));
    Running r{std::move(p), main};
    Quit(r);

    Running again = StartAndWait(app);
    // The scan begins only after start-up, the notice included.
    EXPECT_TRUE(WaitPastStimulus(again.main));
    EXPECT_FALSE(IsWindowVisible(again.main));
    EXPECT_EQ(FindMessageBox(again.process.Pid(), kFirstStartNotice), nullptr);
    Quit(again);
}

TEST_F(MainWindow, CloseButtonHidesToTheTrayAndOnlyQuitEndsTheProgram) {
    AppFolder app(kPublicRules);
    NotFirstStart();
    Running r = StartAndWait(app);
    ShowMain(r.main);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(r.main) != FALSE; }, 5000));

    ClickClient(r.main, kCloseButton);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(r.main); }, 5000));
    EXPECT_TRUE(WaitPastStimulus(r.main));
    EXPECT_TRUE(r.process.Running());

    // The system close command does the same.
    ShowMain(r.main);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(r.main) != FALSE; }, 5000));
    PostMessageW(r.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(r.main); }, 5000));
    EXPECT_TRUE(WaitPastStimulus(r.main));
    EXPECT_TRUE(r.process.Running());

    // "显示" in the tray menu brings it back, "退出" ends it.
    ChooseTrayMenuItem(r.process.Pid(), TrayShowItem);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(r.main) != FALSE; }, 5000));
    Quit(r);
}

TEST_F(MainWindow, TrayBalloonIsShownOnTheFirstCloseEverAndNeverAgain) {
    AppFolder app(kPublicRules);
    NotFirstStart();
    std::wstring shown;
    for (int start = 0; start < 2; ++start) {
        Running r = StartAndWait(app);
        for (int close = 0; close < 2; ++close) {
            ShowMain(r.main);
            ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(r.main) != FALSE; }, 5000));
            size_t balloonsBefore = VisibleBalloons(L"Kestrevo已最小化到这里").size();
            ClickClient(r.main, kCloseButton);
            ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(r.main); }, 5000));
            EXPECT_TRUE(WaitUntil(
                [&] { return ReadRegValue(kSettingsKey, L"bBallowShown", shown) && SettingIsTrue(shown); }, 3000));
            bool firstEver = start == 0 && close == 0;
            bool appeared =
                WaitUntil([&] { return VisibleBalloons(L"Kestrevo已最小化到这里").size() > balloonsBefore; },
                          firstEver ? 3000 : 700);
            EXPECT_EQ(appeared, firstEver) << "start " << start << ", close " << close;
        }
        Quit(r);
    }
}

TEST_F(MainWindow, AutostartSwitchRemovesAndRewritesTheRunValue) {
    AppFolder app(kPublicRules);
    NotFirstStart();
    const std::wstring exe = app.Exe();
    const std::wstring quoted = L"\"" + exe + L"\"";
    // Earlier versions wrote the path unquoted: both read as "on".
    for (const std::wstring& preset : {exe, quoted}) {
        SCOPED_TRACE(testing::PrintToString(preset));
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, L"KESTREVO", 0, REG_SZ, reinterpret_cast<const BYTE*>(preset.c_str()),
                       static_cast<DWORD>((preset.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);

        Running r = StartAndWait(app);
        ShowMain(r.main);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(r.main) != FALSE; }, 5000));
        std::wstring run;
        // The switch shows "on": a click turns autostart off...
        ClickClient(r.main, kStartSwitch);
        EXPECT_TRUE(WaitUntil([&] { return !ReadRegValue(kRunKey, L"KESTREVO", run); }, 3000));
        // ...and the "off" picture now sits at the same place: a click there turns it on again,
        // with the path quoted (unquoted, a path with spaces could start another program).
        ClickClient(r.main, kStartSwitch);
        EXPECT_TRUE(WaitUntil([&] { return ReadRegValue(kRunKey, L"KESTREVO", run); }, 3000));
        EXPECT_EQ(Lower(run), Lower(quoted));
        Quit(r);
    }
}

// A running instance that hangs does not hang a later start: the later start asks it to come
// up, waits a few seconds at most, and ends.
TEST_F(MainWindow, SecondStartWhileTheRunningInstanceHangsEndsAfterAFewSeconds) {
    AppFolder app(kPublicRules);
    NotFirstStart();
    // The running instance: its claim, and a window of its class that stops handling messages.
    kv::unique_handle claim(CreateMutexW(nullptr, FALSE, L"DizedAV"));
    ASSERT_TRUE(claim);
    TempDir scratch;
    const std::wstring log = scratch.File(L"hung.log");
    Popup hung = StartPopup(
        L"--class TFrmDizedAV --title Kestrevo --hang-after-ms 100 --exit-after-ms 60000 --log-file " + QuoteArg(log));
    ASSERT_FALSE(hung.windows.empty());
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(log).find("hang") != std::string::npos; }, 5000));

    Process second = app.Start();
    EXPECT_EQ(WaitExit(second, 20000), 0) << "the later start ends although the running one hangs";
    EXPECT_EQ(FindMainWindow(second.Pid()), nullptr);
}

// History file bytes -> the rows of lvBlockList and the counter digits.
struct HistoryCase {
    const char* name;
    std::string bytes;
    std::vector<std::vector<std::wstring>> rows;
    int digits[4];  // imgNum4 (thousands) .. imgNum1 (units)
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryOnStart : public MainWindow, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(HistoryOnStart, ListsEveryLineSplitAtTheFirstTwoBarsAndCountsThem) {
    const HistoryCase& c = GetParam();
    AppFolder app(kPublicRules);
    WriteBytes(app.File(L"拦截记录.txt"), c.bytes);
    NotFirstStart();
    Running r = StartAndWait(app);
    HWND lv = ChildByText(r.main, L"lvBlockList");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(ReadListView(lv, 4), c.rows);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(QueryDigit(r.main, 4 - i), c.digits[i]) << "imgNum" << (4 - i);
    Quit(r);
    EXPECT_EQ(ReadFileBytes(app.File(L"拦截记录.txt")), c.bytes) << "reading never rewrites the file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryOnStart,
    ::testing::Values(HistoryCase{"NoFile", "", {}, {0, 0, 0, 0}},
                      HistoryCase{"BarsAndLineEnds",
                                  "title|app.exe|2026-12-15 10:00:00\r\nonly|one bar\nno bar at all\rx|y|z|w\r\n\r\n",
                                  {{L"1", L"title", L"app.exe", L"2026-12-15 10:00:00"},
                                   {L"2", L"only", L"", L"one bar"},
                                   {L"3", L"", L"", L"no bar at all"},
                                   {L"4", L"x", L"y", L"z|w"},
                                   {L"5", L"", L"", L""}},
                                  {0, 0, 0, 5}},
                      HistoryCase{"Utf8WithMark",
                                  "\xEF\xBB\xBF\xE5\xB9\xBF\xE5\x91\x8A|ad.exe|t\r\n",
                                  {{L"1", L"广告", L"ad.exe", L"t"}},
                                  {0, 0, 0, 1}},
                      HistoryCase{"Utf16WithMark",
                                  std::string("\xFF\xFE"
                                              "a\0|\0b\0|\0c\0\r\0\n\0",
                                              16),
                                  {{L"1", L"a", L"b", L"c"}},
                                  {0, 0, 0, 1}}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, TwelveThousandLinesAreAllListedAndTheCounterStopsAt9999) {
    AppFolder app(kPublicRules);
    std::string bytes;
    for (int i = 1; i <= 12345; ++i) {
        bytes += 'w';
        bytes += std::to_string(i);
        bytes += "|p.exe|t\r\n";
    }
    WriteBytes(app.File(L"拦截记录.txt"), bytes);
    NotFirstStart();
    DWORD t0 = GetTickCount();
    Running r = StartAndWait(app, L"", 120000);
    std::printf("start-up with 12,345 history lines: %lu ms\n", GetTickCount() - t0);
    HWND lv = ChildByText(r.main, L"lvBlockList");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 12345);
    EXPECT_EQ(ReadListRow(lv, 12344, 4), (std::vector<std::wstring>{L"12345", L"w12345", L"p.exe", L"t"}));
    // Four digits cannot show 12,345: the counter never wraps round to a smaller number.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(QueryDigit(r.main, n), 9) << "imgNum" << n;
    Quit(r);
}

// The rule list as every deletion case finds it: the public rules first, then the private ones.
const std::vector<std::vector<std::wstring>> kListedRules{
    {L"1", L"Kestrevo e2e public rule", L"KvE2ePublic", L"", L"是"},
    {L"2", L"Kestrevo e2e private one", L"KvE2eOne", L"400*300", L"否"},
    {L"3", L"Kestrevo e2e private two", L"KvE2eTwo", L"", L"否"}};

// One press of "-" as a user makes it: a row selected (or none), the box that comes, the
// answer; then the list and PrivateData.txt.
enum class DeleteBox { None, Question, PublicRefused };

struct DeletionCase {
    const char* name;
    int row;  // the selected row of lvData; -1: none
    DeleteBox box;
    int answer;          // the button pressed on the box
    bool quitAtAnswer;   // the close comes with the answer, while the save message is queued
    bool deletesRowTwo;  // else the list and PrivateData.txt stay as they were
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

class RuleDeletion : public MainWindow, public ::testing::WithParamInterface<DeletionCase> {
protected:
    void TearDown() override {
        if (r.process.Running()) Quit(r);
        MainWindow::TearDown();
    }

    AppFolder app{kPublicRules};
    Running r;
};

TEST_P(RuleDeletion, DeletesAPrivateRuleOnlyWhenTheUserConfirms) {
    const DeletionCase& c = GetParam();
    WriteBytes(app.File(L"PrivateData.txt"), kPrivateRules);
    NotFirstStart();
    r = StartAndWait(app);
    ShowMain(r.main);
    HWND lv = ChildByText(r.main, L"lvData");
    HWND deleteButton = ChildByText(r.main, L"-", L"Button");
    ASSERT_NE(lv, nullptr);
    ASSERT_NE(deleteButton, nullptr);
    ASSERT_EQ(ReadListView(lv, 5), kListedRules);
    const DWORD pid = r.process.Pid();

    SelectListRow(lv, c.row);
    PostMessageW(deleteButton, BM_CLICK, 0, 0);
    if (c.box == DeleteBox::None) {
        ASSERT_TRUE(WaitPastStimulus(r.main));
        EXPECT_EQ(FindMessageBox(pid, kDeleteQuestion), nullptr);
    } else {
        const bool question = c.box == DeleteBox::Question;
        HWND box = WaitMessageBox(pid, question ? kDeleteQuestion : kPublicRefused);
        ASSERT_NE(box, nullptr);
        if (question) {
            EXPECT_EQ(WindowText(box), L"警告");
        } else {
            EXPECT_EQ(FindMessageBox(pid, kDeleteQuestion), nullptr) << "refused without asking";
        }
        AnswerMessageBox(box, c.answer);
        if (c.quitAtAnswer) {
            PostMessageW(r.main, WM_CLOSE, 0, 0);
            EXPECT_EQ(WaitExit(r.process), 0);
        } else if (!c.deletesRowTwo) {
            ASSERT_TRUE(WaitPastStimulus(r.main));
        }
    }

    const std::wstring privateData = app.File(L"PrivateData.txt");
    std::vector<std::vector<std::wstring>> listed = kListedRules;
    if (c.deletesRowTwo) {
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::string now = ReadFileBytes(privateData);
                return now.find("private one") == std::string::npos && now.find("private two") != std::string::npos;
            },
            5000));
        std::string file = ReadFileBytes(privateData);
        EXPECT_EQ(file.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_NE(file.find("\r\nKestrevo e2e private two|KvE2eTwo|||1|0|-3|7\r\n"), std::string::npos) << file;
        EXPECT_EQ(file.find("public"), std::string::npos) << "public rules are never written";
        // Deletion leaves the other numbers as they were.
        listed.erase(listed.begin() + 1);
    } else {
        EXPECT_EQ(ReadFileBytes(privateData), std::string(kPrivateRules));
    }
    if (!c.quitAtAnswer) {
        EXPECT_EQ(ReadListView(lv, 5), listed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, RuleDeletion,
    ::testing::Values(
        DeletionCase{"ConfirmedRemovesTheRowAndRewritesPrivateData", 1, DeleteBox::Question, IDYES, false, true},
        DeletionCase{"AnsweringNoChangesNothing", 2, DeleteBox::Question, IDNO, false, false},
        DeletionCase{"SelectingNothingAsksNothingAndChangesNothing", -1, DeleteBox::None, 0, false, false},
        DeletionCase{"PublicRuleIsRefused", 0, DeleteBox::PublicRefused, IDOK, false, false},
        DeletionCase{"SaveStillQueuedAtQuitIsWrittenBeforeTheTearDown", 1, DeleteBox::Question, IDYES, true, true}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(MainWindow, BlockedPopupIsRecordedAndTheAutoBlockSwitchStopsAndRestartsBlocking) {
    AppFolder app(
        "261215\r\n"
        "Kestrevo e2e blocked popup||||0|0|0|0\r\n");
    NotFirstStart();
    Running r = StartAndWait(app);
    HWND lv = ChildByText(r.main, L"lvBlockList");
    ASSERT_NE(lv, nullptr);

    Popup first = StartPopup(L"--title \"Kestrevo e2e blocked popup 1\"");
    ASSERT_NE(first.Main(), nullptr);
    EXPECT_TRUE(first.process.Wait(5000)) << "the scan closes it";
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0) == 1; }, 3000));
    std::vector<std::wstring> row = ReadListRow(lv, 0, 4);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], L"1");
    EXPECT_EQ(row[1], L"Kestrevo e2e blocked popup 1");
    EXPECT_EQ(Lower(row[2]), L"kv_popup.exe");
    EXPECT_FALSE(row[3].empty());
    std::string file = ReadFileBytes(app.File(L"拦截记录.txt"));
    EXPECT_EQ(file.rfind("Kestrevo e2e blocked popup 1|", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    EXPECT_TRUE(WaitUntil([&] { return QueryDigit(r.main, 1) == 1; }, 3000)) << "the counter shows each block at once";

    // Switched off, nothing is blocked; switched on again, blocking resumes.
    ShowMain(r.main);
    ClickClient(r.main, kAutoBlockSwitch);
    // A title with characters that an ANSI code page may not hold (Korean, and one outside
    // the basic plane) must come back unchanged after a restart.
    const std::wstring title2 = L"Kestrevo e2e blocked popup 2 \uAD11\uACE0 \U0001F600";
    Popup second = StartPopup(L"--title " + QuoteArg(title2));
    ASSERT_NE(second.Main(), nullptr);
    EXPECT_FALSE(second.process.Wait(1500));
    ClickClient(r.main, kAutoBlockSwitch);
    EXPECT_TRUE(second.process.Wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0) == 2; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return QueryDigit(r.main, 1) == 2; }, 3000));
    Quit(r);

    Running again = StartAndWait(app);
    HWND lv2 = ChildByText(again.main, L"lvBlockList");
    ASSERT_NE(lv2, nullptr);
    auto rows = ReadListView(lv2, 4);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], L"Kestrevo e2e blocked popup 1");
    EXPECT_EQ(rows[1][1], title2);
    EXPECT_EQ(QueryDigit(again.main, 1), 2);
    Quit(again);
}

}  // namespace
