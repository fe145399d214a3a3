// The everyday tools of the real Kestrevo.exe, driven from outside as a user drives them: the
// tray's pause, the hit counts and the sorted rule list, the never-touch list, rule import and
// export through the standard file dialogs, the live counter, the history's find box and
// "清空记录". Each test checks the files beside the program and the registry afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"
#include "e2e/ScreenShot.h"

using namespace kvtest;

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

const wchar_t kHistoryFile[] = L"拦截记录.txt";
const char kBom[] = "\xEF\xBB\xBF";

// The places of the menus' items (separators do not count).
enum TrayPlace { TrayShow = 0, TrayPauseOrResume = 1, TrayNeverTouch = 2 };
enum PauseLength { Pause15Minutes = 0, Pause1Hour = 1, PauseUntilResumed = 2 };
enum RuleMenuPlace { RuleAdd = 0, RuleModify = 1, RuleDelete = 2, RuleImport = 3, RuleExport = 4, RuleNeverTouch = 5 };
enum HistoryMenuPlace { HistoryNeverTouchThis = 0, HistoryNeverTouchList = 1, HistoryClear = 2 };

// Everything a program keeps under its settings key, as "name=value" lines.
std::vector<std::wstring> SettingsValues() {
    std::vector<std::wstring> out;
    kv::unique_hkey k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, k.put()) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLen = 256;
        if (RegEnumValueW(k.get(), i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::wstring value;
        ReadRegValue(kSettingsKey, name, value);
        out.push_back(std::wstring(name, nameLen) + L"=" + value);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string Utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Today as a rule file's date line writes it (yymmdd).
std::string TodayStamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char s[16];
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.wYear % 100, t.wMonth, t.wDay);
    return s;
}

// A local time `minutes` from `from` (a UTC file time) as the user's clock shows it (no
// seconds).
std::wstring ClockText(FILETIME from, int minutes) {
    ULARGE_INTEGER t{{from.dwLowDateTime, from.dwHighDateTime}};
    t.QuadPart += static_cast<ULONGLONG>(minutes) * 60 * 10000000;
    const FILETIME ft{t.LowPart, t.HighPart};
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&ft, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    wchar_t text[64] = L"";
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, text, 64);
    return text;
}

FILETIME Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

BOOL CALLBACK FindTabs(HWND w, LPARAM lp) {
    if (ClassOf(w) != WC_TABCONTROLW) return TRUE;
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
}

class EverydayTools : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
    }
    void TearDown() override {
        if (process.Running()) Quit();
        CleanRegistry();
    }

    // Starts Kestrevo and waits for the end of its start-up (the counter is drawn near its end).
    void Start(const AppFolder& app, DWORD startMs = 10000) {
        process = app.Start();
        ASSERT_TRUE(process.Started());
        main = WaitMainWindow(process.Pid());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return ShownCounter(main) >= 0; }, startMs));
    }

    void Quit() {
        EXPECT_TRUE(ChooseTrayMenu(process.Pid(), {3}));  // 退出, the last item
        EXPECT_EQ(WaitExit(process), 0);
    }

    // The main window up and in front, on one of its pages (0 广告拦截, 1 拦截记录), as a
    // click on the page's tab shows it.
    void ShowPage(int index) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, 5000));
        SetForegroundWindow(main);
        HWND tabs = nullptr;
        EnumChildWindows(main, FindTabs, reinterpret_cast<LPARAM>(&tabs));
        ASSERT_NE(tabs, nullptr);
        // Without TCS_BUTTONS, moving the focus selects the tab and tells the parent, as a
        // click does; a tab control that never had the focus only takes it the first time.
        for (int attempt = 0; attempt < 2 && SendMessageW(tabs, TCM_GETCURSEL, 0, 0) != index; ++attempt)
            SendMessageW(tabs, TCM_SETCURFOCUS, index, 0);
        ASSERT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), index);
        const wchar_t* page = index == 0 ? L"广告拦截" : L"拦截记录";
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(ChildByText(main, page, L"KvContainer")) != FALSE; }, 3000));
    }

    HWND RuleList() { return ChildByText(main, L"lvData"); }
    HWND HistoryList() { return ChildByText(main, L"lvBlockList"); }
    HWND FindBox() {
        for (HWND w : Descendants(ChildByText(main, L"拦截记录", L"KvContainer")))
            if (ClassOf(w) == L"Edit") return w;
        return nullptr;
    }
    int Count(HWND lv) { return static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0)); }

    // A right click on a row of a list, and one item of the menu it opens.
    bool ChooseFromRowMenu(HWND lv, int row, int place) {
        const RECT r = ListRowRect(lv, row);
        if (r.bottom <= r.top) return false;
        // A box or dialog that just closed gives the window back a moment later.
        if (!WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }, 5000)) return false;
        SetForegroundWindow(main);
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Each click a little aside from the last: two quick clicks at one place are a
            // double click, which opens no menu.
            ClickAt(lv, {r.left + (++clicks % 2 ? 20 : 40), (r.top + r.bottom) / 2}, /*right=*/true);
            // Now and then (a few times in a hundred, on a busy machine) Wine's virtual desktop
            // loses a click, and no menu comes: the user clicks again.
            if (WaitUntil([&] { return FindOpenMenu(process.Pid()) != nullptr; }, 2000))
                return ChooseMenuItem(process.Pid(), {place});
        }
        return false;
    }

    // A click on a column's header, the list scrolled as far right as it goes first (the hit
    // columns lie beyond the list's width), as the user scrolls to them.
    void ClickHeader(HWND lv, int column) {
        SendMessageW(lv, LVM_SCROLL, 10000, 0);
        HWND header = ListHeader(lv);
        const RECT r = HeaderItemRect(header, column);
        // Each click a little aside from the last, as above.
        const int x = ++clicks % 2 ? r.left + (r.right - r.left) / 3 : r.right - (r.right - r.left) / 3;
        POINT at{x, (r.top + r.bottom) / 2};
        MapWindowPoints(header, lv, &at, 1);
        RECT client;
        GetClientRect(lv, &client);
        ASSERT_TRUE(PtInRect(&client, at)) << "column " << column << " is out of sight";
        ClickAt(lv, at);
    }

    // A message box of Kestrevo with this text: checked, then answered.
    void Answer(const std::wstring& text, int button = IDOK) {
        HWND box = WaitMessageBox(process.Pid(), text);
        ASSERT_NE(box, nullptr) << testing::PrintToString(Utf8(text));
        AnswerMessageBox(box, button);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000));
    }

    // The standard Open or Save As dialog with this title: the file name typed into its name
    // box, then its OK (or Cancel) button.
    void AnswerFileDialog(const std::wstring& title, const std::wstring& file, int button = IDOK) {
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (HWND w : TopLevelsOf(process.Pid()))
                    if (ClassOf(w) == L"#32770" && IsWindowVisible(w) && WindowText(w) == title) dialog = w;
                return dialog != nullptr;
            },
            10000));
        // The name box: the edit inside the combo box cmb13 of the Explorer-style dialog (a
        // ComboBoxEx here), or the plain edit edt1.
        HWND name = GetDlgItem(dialog, 0x47C);
        if (name && ClassOf(name) != L"Edit") {
            HWND inner = nullptr;
            for (HWND c : Descendants(name))
                if (ClassOf(c) == L"Edit") inner = c;
            name = inner;
        }
        if (!name) name = GetDlgItem(dialog, 0x480);
        ASSERT_NE(name, nullptr);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()), SMTO_ABORTIFHUNG, 3000,
                            &ignored);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000));
    }

    // The never-touch list's dialog once it shows, and its controls.
    struct NeverTouchDialog {
        HWND dialog = nullptr, names = nullptr, name = nullptr, add = nullptr, remove = nullptr, close = nullptr;
        bool Complete() const { return dialog && names && name && add && remove && close; }
    };
    NeverTouchDialog WaitNeverTouchDialog() {
        NeverTouchDialog d;
        WaitUntil(
            [&] {
                for (HWND w : TopLevelsOf(process.Pid()))
                    if (ClassOf(w) == L"TFrmNeverTouch" && IsWindowVisible(w)) d.dialog = w;
                return d.dialog != nullptr;
            },
            5000);
        if (!d.dialog) return d;
        for (HWND w : Descendants(d.dialog)) {
            if (ClassOf(w) == WC_LISTVIEWW) d.names = w;
            if (ClassOf(w) == L"Edit") d.name = w;
        }
        d.add = ChildByText(d.dialog, L"添加", L"Button");
        d.remove = ChildByText(d.dialog, L"删除选中", L"Button");
        d.close = ChildByText(d.dialog, L"关闭", L"Button");
        return d;
    }

    // What a list shows on the screen is what it holds: its pixels are the same before and
    // after a full repaint. (A window paints before it takes timer messages, so two scan passes
    // later every paint asked for is done.)
    bool ShowsWhatItHolds(HWND lv) {
        if (!WaitPastStimulus(main)) return false;
        const Shot shown = CaptureWindow(lv);
        RedrawWindow(lv, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        if (!WaitPastStimulus(main)) return false;
        return !shown.pixels.empty() && CaptureWindow(lv) == shown;
    }

    // One key typed into an edit box.
    static void TypeKey(HWND edit, wchar_t c) { PostMessageW(edit, WM_CHAR, c, 1); }

    Process process;
    HWND main = nullptr;
    int clicks = 0;
};

// Pausing ----------------------------------------------------------------------------------

// The hint of our tray icon: the one tooltip whose text changed from `before` to a text that
// starts with `prefix`.
TrayTip ChangedTrayTip(const std::map<HWND, std::wstring>& before, const std::wstring& prefix) {
    TrayTip found;
    WaitUntil(
        [&] {
            for (const TrayTip& t : TrayTips()) {
                const auto was = before.find(t.tooltip);
                if (t.text.rfind(prefix, 0) == 0 && (was == before.end() || was->second != t.text)) {
                    found = t;
                    return true;
                }
            }
            return false;
        },
        5000);
    return found;
}

std::map<HWND, std::wstring> TrayTipTexts() {
    std::map<HWND, std::wstring> texts;
    for (const TrayTip& t : TrayTips()) texts[t.tooltip] = t.text;
    return texts;
}

std::wstring TrayTipText(HWND tooltip) {
    for (const TrayTip& t : TrayTips())
        if (t.tooltip == tooltip) return t.text;
    return {};
}

// While blocking is paused no scan pass runs at all, so no pass can come past a popup to
// prove it was left alone. The pass counter is watched instead: it must stand still, with the
// popup open, for as long as three passes took right before the pause (the program's own
// rhythm on this machine, however busy it is).
class PassRhythm {
public:
    explicit PassRhythm(HWND main) {
        const DWORD t0 = GetTickCount();
        const long long from = QueryPasses(main);
        WaitUntil([&] { return QueryPasses(main) >= from + 3; }, 10000, 5);
        threePassesMs_ = GetTickCount() - t0;
    }
    // True when the counter did not move and `open` held all that time.
    bool StandsStill(HWND main, const std::function<bool()>& open) const {
        const long long from = QueryPasses(main);
        const DWORD t0 = GetTickCount();
        while (GetTickCount() - t0 < threePassesMs_) {
            if (QueryPasses(main) != from || !open()) return false;
            Sleep(20);
        }
        return QueryPasses(main) == from && open();
    }
    DWORD Ms() const { return threePassesMs_; }

private:
    DWORD threePassesMs_ = 0;
};

TEST_F(EverydayTools, PauseFromTheTrayLetsPopupsBeSaysUntilWhenAndResumesFromTheMenuOrAtARestart) {
    AppFolder app("261215\r\nKestrevo e2e pause popup||||0|0|0|0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start(app));
    const DWORD pid = process.Pid();
    const std::vector<std::wstring> settings = SettingsValues();
    const PassRhythm rhythm(main);
    const std::map<HWND, std::wstring> running = TrayTipTexts();

    // 暂停拦截 > 15 分钟: the hint says until when, the icon turns grey.
    const FILETIME before = Now();
    ASSERT_TRUE(ChooseTrayMenu(pid, {TrayPauseOrResume, Pause15Minutes}));
    const TrayTip paused = ChangedTrayTip(running, L"Kestrevo已暂停拦截");
    const FILETIME after = Now();
    ASSERT_NE(paused.tooltip, nullptr);
    const std::wstring untilEarliest = L"Kestrevo已暂停拦截, 将于 " + ClockText(before, 15) + L" 恢复";
    const std::wstring untilLatest = L"Kestrevo已暂停拦截, 将于 " + ClockText(after, 15) + L" 恢复";
    EXPECT_TRUE(paused.text == untilEarliest || paused.text == untilLatest) << Utf8(paused.text);
    const std::wstring runningHint = running.count(paused.tooltip) ? running.at(paused.tooltip) : L"";
    EXPECT_EQ(runningHint, L"Kestrevo已最小化");
    RECT icon = paused.icon;
    InflateRect(&icon, -2, -2);
    EXPECT_LT(CaptureScreen(icon).Colourfulness(), 24) << "the paused icon is grey";

    // A popup the rule matches stays open while paused.
    Popup first = StartPopup(L"--title \"Kestrevo e2e pause popup 1\"");
    ASSERT_NE(first.Main(), nullptr);
    EXPECT_TRUE(rhythm.StandsStill(main, [&] { return first.process.Running(); }))
        << "no pass ran and the popup stayed for " << rhythm.Ms() << " ms";
    EXPECT_FALSE(FileExists(app.File(kHistoryFile)));
    EXPECT_EQ(SettingsValues(), settings) << "a pause is not kept: a restart ends it";

    // 恢复拦截 from the menu: the popup goes at once, the hint and the icon come back.
    ASSERT_TRUE(ChooseTrayMenu(pid, {TrayPauseOrResume}));
    EXPECT_TRUE(first.process.Wait(5000)) << "blocked again after the resume";
    EXPECT_TRUE(WaitUntil([&] { return TrayTipText(paused.tooltip) == L"Kestrevo已最小化"; }, 5000));
    EXPECT_GT(CaptureScreen(icon).Colourfulness(), 40) << "the program's own colours again";

    // The menu offers the pause again: 直到手动恢复.
    const std::map<HWND, std::wstring> resumed = TrayTipTexts();
    ASSERT_TRUE(ChooseTrayMenu(pid, {TrayPauseOrResume, PauseUntilResumed}));
    const TrayTip untilResumed = ChangedTrayTip(resumed, L"Kestrevo已暂停拦截");
    EXPECT_EQ(untilResumed.tooltip, paused.tooltip);
    EXPECT_EQ(untilResumed.text, L"Kestrevo已暂停拦截, 直到手动恢复");
    Popup second = StartPopup(L"--title \"Kestrevo e2e pause popup 2\"");
    ASSERT_NE(second.Main(), nullptr);
    EXPECT_TRUE(rhythm.StandsStill(main, [&] { return second.process.Running(); }));

    // A restart ends the pause: blocking is on at every start.
    Quit();
    EXPECT_TRUE(second.process.Running());
    ASSERT_NO_FATAL_FAILURE(Start(app));
    EXPECT_TRUE(second.process.Wait(5000)) << "the new start blocks it";
    // Written in the pass that closed it.
    EXPECT_TRUE(WaitUntil([&] { return ShownCounter(main) == 2; }, 3000));
    const std::string history = ReadFileBytes(app.File(kHistoryFile));
    EXPECT_EQ(history.find("Kestrevo e2e pause popup 1|"), 0u) << history;
    EXPECT_NE(history.find("\r\nKestrevo e2e pause popup 2|"), std::string::npos) << history;
    EXPECT_EQ(SettingsValues(), settings);
}

// Hit counts -------------------------------------------------------------------------------

// RuleHits.txt as count and last block (seconds since 1970) by rule line.
std::map<std::string, std::pair<long long, long long>> ReadHits(const std::string& bytes) {
    std::map<std::string, std::pair<long long, long long>> hits;
    size_t at = bytes.rfind(kBom, 0) == 0 ? 3 : 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        if (b != std::string::npos)
            hits[line.substr(b + 1)] = {std::stoll(line.substr(0, a)), std::stoll(line.substr(a + 1, b - a - 1))};
        at = end + 2;
    }
    return hits;
}

TEST_F(EverydayTools, HitCountsAreKeptBesideTheRulesSurviveARestartAndSortingChangesOnlyTheView) {
    const std::string one = "Kestrevo e2e hit one||||0|0|0|0";
    const std::string two = "Kestrevo e2e hit two||||0|0|0|0";
    const std::string never = "Kestrevo e2e hit never||||0|0|0|0";
    AppFolder app("261215\r\n" + one + "\r\n");
    const std::string privateRules = std::string(kBom) + "261201\r\n" + two + "\r\n" + never + "\r\n";
    WriteBytes(app.File(L"PrivateData.txt"), privateRules);
    ASSERT_NO_FATAL_FAILURE(Start(app));
    ASSERT_NO_FATAL_FAILURE(ShowPage(0));
    HWND lv = RuleList();
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(ReadListView(lv, 7), (Rows{{L"1", L"Kestrevo e2e hit one", L"", L"", L"是", L"0", L""},
                                         {L"2", L"Kestrevo e2e hit two", L"", L"", L"否", L"0", L""},
                                         {L"3", L"Kestrevo e2e hit never", L"", L"", L"否", L"0", L""}}));

    const long long t0 = std::time(nullptr);
    for (const wchar_t* title : {L"Kestrevo e2e hit one A", L"Kestrevo e2e hit two", L"Kestrevo e2e hit one B"}) {
        Popup p = StartPopup(L"--title " + QuoteArg(title));
        ASSERT_NE(p.Main(), nullptr);
        EXPECT_TRUE(p.process.Wait(5000)) << Utf8(title);
    }
    // Written at the end of the pass that closed the popup.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto h = ReadHits(ReadFileBytes(app.File(L"RuleHits.txt")));
            return h[one].first == 2 && h[two].first == 1;
        },
        5000));
    const long long t1 = std::time(nullptr);
    const std::string hitsFile = ReadFileBytes(app.File(L"RuleHits.txt"));
    EXPECT_EQ(hitsFile.rfind(kBom, 0), 0u);
    auto hits = ReadHits(hitsFile);
    EXPECT_EQ(hits[one].first, 2);
    EXPECT_EQ(hits[two].first, 1);
    EXPECT_EQ(hits.count(never), 0u) << "a rule that blocked nothing has no line";
    for (const std::string& rule : {one, two}) {
        EXPECT_GE(hits[rule].second, t0);
        EXPECT_LE(hits[rule].second, t1);
    }
    EXPECT_EQ(ReadFileBytes(app.File(L"PrivateData.txt")), privateRules) << "never inside the rule files";

    // The list shows each rule's count and its last block, written as the history's times are.
    ASSERT_TRUE(WaitUntil([&] { return ReadListRow(lv, 0, 7)[5] == L"2"; }, 3000));
    Rows rows = ReadListView(lv, 7);
    Rows history = ReadListView(HistoryList(), 4);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(rows[0][5], L"2");
    EXPECT_EQ(rows[1][5], L"1");
    EXPECT_EQ(rows[2][5], L"0");
    // The same date as the block's history line (the clock may pass a second in between).
    const auto date = [](const std::wstring& t) { return t.substr(0, t.find(L' ')); };
    EXPECT_EQ(date(rows[0][6]), date(history[2][3])) << Utf8(rows[0][6]);
    EXPECT_EQ(date(rows[1][6]), date(history[1][3])) << Utf8(rows[1][6]);
    EXPECT_FALSE(rows[0][6].empty());
    EXPECT_EQ(rows[2][6], L"");

    // A click on 拦截次数 sorts by it, and again the other way round; the header shows which.
    HWND header = ListHeader(lv);
    const auto captions = [&] {
        std::vector<std::wstring> c;
        for (const auto& row : ReadListView(lv, 7))
            c.push_back(row[1].substr(std::wstring(L"Kestrevo e2e hit ").size()));
        return c;
    };
    ASSERT_NO_FATAL_FAILURE(ClickHeader(lv, 5));
    EXPECT_TRUE(WaitUntil([&] { return captions() == std::vector<std::wstring>{L"never", L"two", L"one"}; }, 3000));
    EXPECT_EQ(HeaderSortArrow(header, 5), HDF_SORTUP);

    // The scan keeps the rules' order: a popup both "one" and "two" match is "one"'s.
    Popup both = StartPopup(L"--title \"Kestrevo e2e hit one Kestrevo e2e hit two\"");
    ASSERT_NE(both.Main(), nullptr);
    EXPECT_TRUE(both.process.Wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return ReadHits(ReadFileBytes(app.File(L"RuleHits.txt")))[one].first == 3; }, 5000));
    EXPECT_EQ(ReadHits(ReadFileBytes(app.File(L"RuleHits.txt")))[two].first, 1);

    ASSERT_NO_FATAL_FAILURE(ClickHeader(lv, 5));
    EXPECT_TRUE(WaitUntil([&] { return captions() == std::vector<std::wstring>{L"one", L"two", L"never"}; }, 3000));
    EXPECT_EQ(HeaderSortArrow(header, 5), HDF_SORTDOWN);
    // By last block, the rule that never blocked anything comes first.
    ASSERT_NO_FATAL_FAILURE(ClickHeader(lv, 6));
    EXPECT_TRUE(WaitUntil([&] { return captions().front() == L"never"; }, 3000));
    EXPECT_EQ(HeaderSortArrow(header, 6), HDF_SORTUP);
    EXPECT_EQ(HeaderSortArrow(header, 5), 0);
    EXPECT_EQ(ReadFileBytes(app.File(L"PrivateData.txt")), privateRules) << "sorting changes only the view";

    // A restart, with a newer database that lists another rule first: the counts follow the
    // rules' fields.
    Quit();
    const std::string hitsAtQuit = ReadFileBytes(app.File(L"RuleHits.txt"));
    WriteBytes(app.File(L"PublicData.txt"), "261230\r\nKestrevo e2e hit newer||||0|0|0|0\r\n" + one + "\r\n");
    ASSERT_NO_FATAL_FAILURE(Start(app));
    lv = RuleList();
    rows = ReadListView(lv, 7);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][1], L"Kestrevo e2e hit newer");
    EXPECT_EQ(rows[0][5], L"0");
    EXPECT_EQ(rows[1][1], L"Kestrevo e2e hit one");
    EXPECT_EQ(rows[1][5], L"3");
    EXPECT_EQ(rows[2][5], L"1");
    EXPECT_EQ(rows[3][5], L"0");
    EXPECT_EQ(ReadFileBytes(app.File(L"RuleHits.txt")), hitsAtQuit) << "a start only reads the counts";
}

// The never-touch list ---------------------------------------------------------------------

TEST_F(EverydayTools, ProgramAddedFromAHistoryRowIsNeverTouchedUntilTheDialogRemovesIt) {
    AppFolder app("261215\r\nKestrevo e2e never touch||||0|0|0|0\r\n");
    const std::wstring neverTouchFile = app.File(L"白名单.txt");
    ASSERT_NO_FATAL_FAILURE(Start(app));
    Popup first = StartPopup(L"--title \"Kestrevo e2e never touch 1\"");
    ASSERT_NE(first.Main(), nullptr);
    ASSERT_TRUE(first.process.Wait(5000));
    ASSERT_NO_FATAL_FAILURE(ShowPage(1));
    HWND history = HistoryList();
    ASSERT_TRUE(WaitUntil([&] { return Count(history) == 1; }, 3000));
    const std::wstring exe = ReadListRow(history, 0, 4)[2];
    ASSERT_FALSE(exe.empty());

    // 不再拦截此程序 on the row: the program goes on the list and into its file.
    ASSERT_TRUE(ChooseFromRowMenu(history, 0, HistoryNeverTouchThis));
    ASSERT_NO_FATAL_FAILURE(Answer(L"已将 " + exe + L" 加入白名单, 以后不会再拦截它的窗口。"));
    EXPECT_EQ(ReadFileBytes(neverTouchFile), kBom + Utf8(exe) + "\r\n");

    // Its next popup stays, also under its name written in other letters; another program's
    // popup goes.
    TempDir copies;
    const std::wstring otherCase = copies.File(L"KV_Popup.EXE"), other = copies.File(L"kv_other.exe");
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_popup.exe").c_str(), otherCase.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_popup.exe").c_str(), other.c_str(), FALSE));
    Popup kept = StartPopup(L"--title \"Kestrevo e2e never touch 2\"");
    Popup keptToo = StartPopup(L"--title \"Kestrevo e2e never touch 3\" --pos 200 200", 10000, otherCase);
    ASSERT_NE(kept.Main(), nullptr);
    ASSERT_NE(keptToo.Main(), nullptr);
    Popup closed = StartPopup(L"--title \"Kestrevo e2e never touch 4\" --pos 300 300", 10000, other);
    ASSERT_NE(closed.Main(), nullptr);
    EXPECT_TRUE(closed.process.Wait(5000)) << "another program is blocked";
    ASSERT_TRUE(WaitPastStimulus(main));
    EXPECT_TRUE(kept.process.Running());
    EXPECT_TRUE(keptToo.process.Running());
    EXPECT_EQ(Count(history), 2) << "only the other program's popup is recorded";

    // The dialog from the tray lists it; it adds a name typed in and refuses bad or known ones.
    ASSERT_TRUE(ChooseTrayMenu(process.Pid(), {TrayNeverTouch}));
    NeverTouchDialog d = WaitNeverTouchDialog();
    ASSERT_TRUE(d.Complete());
    EXPECT_EQ(WindowText(d.dialog), L"白名单");
    EXPECT_EQ(ReadListView(d.names, 1), (Rows{{exe}}));
    HWND names = d.names, name = d.name, add = d.add, remove = d.remove;

    struct AddCase {
        const wchar_t* typed;
        const wchar_t* refusal;  // nullptr: added
    } cases[] = {{L"notepad.exe", nullptr},
                 {L"NOTEPAD.EXE", L"该程序已在白名单中。"},
                 {L"C:\\tools\\x.exe", L"请输入程序的文件名, 例如 notepad.exe"},
                 {L"", L"请输入程序的文件名, 例如 notepad.exe"}};
    for (const AddCase& c : cases) {
        SCOPED_TRACE(Utf8(c.typed));
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed), SMTO_ABORTIFHUNG, 3000, &ignored);
        PostMessageW(add, BM_CLICK, 0, 0);
        if (c.refusal) {
            ASSERT_NO_FATAL_FAILURE(Answer(c.refusal));
        }
        EXPECT_TRUE(WaitUntil([&] { return Count(names) == 2; }, 3000));
    }
    EXPECT_EQ(ReadListView(names, 1), (Rows{{exe}, {L"notepad.exe"}}));
    EXPECT_EQ(ReadFileBytes(neverTouchFile), kBom + Utf8(exe) + "\r\nnotepad.exe\r\n");

    // "删除选中" takes the program off the list: its popups are blocked again.
    SelectListRow(names, 0);
    PostMessageW(remove, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return Count(names) == 1; }, 3000));
    EXPECT_EQ(ReadListView(names, 1), (Rows{{L"notepad.exe"}}));
    EXPECT_EQ(ReadFileBytes(neverTouchFile), std::string(kBom) + "notepad.exe\r\n");
    PostMessageW(d.close, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(d.dialog); }, 3000));
    EXPECT_TRUE(kept.process.Wait(5000));
    EXPECT_TRUE(keptToo.process.Wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return Count(history) == 4; }, 3000));

    // Opened again (from the rule list's menu), the dialog lists what was added meanwhile.
    ASSERT_TRUE(ChooseFromRowMenu(history, 0, HistoryNeverTouchThis));
    ASSERT_NO_FATAL_FAILURE(Answer(L"已将 " + exe + L" 加入白名单, 以后不会再拦截它的窗口。"));
    ASSERT_NO_FATAL_FAILURE(ShowPage(0));
    ASSERT_TRUE(ChooseFromRowMenu(RuleList(), 0, RuleNeverTouch));
    d = WaitNeverTouchDialog();
    ASSERT_TRUE(d.Complete());
    EXPECT_EQ(ReadListView(d.names, 1), (Rows{{L"notepad.exe"}, {exe}}));
    EXPECT_EQ(ReadFileBytes(neverTouchFile), std::string(kBom) + "notepad.exe\r\n" + Utf8(exe) + "\r\n");
    PostMessageW(d.close, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(d.dialog); }, 3000));
}

// Import and export ------------------------------------------------------------------------

TEST_F(EverydayTools, ExportWritesTheUsersRulesAndImportAddsOnlyNewValidOnesOrNothingFromABadFile) {
    const std::string mineOne = "Kestrevo e2e mine one|KvOne|400*300||0|0|0|0";
    const std::string mineTwo = "Kestrevo e2e mine two|||x.exe|1|0|0|0";
    const std::string publicRule = "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0";
    AppFolder app("261215\r\n" + publicRule + "\r\n");
    const std::string privateRules = std::string(kBom) + "261201\r\n" + mineOne + "\r\n" + mineTwo + "\r\n";
    WriteBytes(app.File(L"PrivateData.txt"), privateRules);
    ASSERT_NO_FATAL_FAILURE(Start(app));
    ASSERT_NO_FATAL_FAILURE(ShowPage(0));
    HWND lv = RuleList();
    ASSERT_EQ(Count(lv), 3);
    TempDir files;

    // 导出我的规则: the rule file format, the user's own rules only.
    const std::wstring exported = files.File(L"我的规则.txt");
    ASSERT_TRUE(ChooseFromRowMenu(lv, 0, RuleExport));
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(L"导出我的规则", exported));
    ASSERT_NO_FATAL_FAILURE(Answer(L"已导出到 " + exported));
    EXPECT_EQ(ReadFileBytes(exported), kBom + TodayStamp() + "\r\n" + mineOne + "\r\n" + mineTwo + "\r\n");

    // Cancelled, the dialog changes nothing.
    ASSERT_TRUE(ChooseFromRowMenu(lv, 0, RuleImport));
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(L"导入规则", L"", IDCANCEL));
    ASSERT_TRUE(WaitPastStimulus(main));
    EXPECT_EQ(FindMessageBox(process.Pid(), L"Kestrevo"), nullptr);
    EXPECT_EQ(Count(lv), 3);

    // 导入规则: new rules in, duplicates (of a public rule, of the user's, within the file)
    // and invalid lines skipped, and the message counts each.
    const std::string newRule = "Kestrevo e2e imported|KvImp|||0|1|5|6";
    const std::wstring import = files.File(L"import.txt");
    WriteBytes(import, "261230\r\n" + mineOne + "\r\n" + publicRule + "\r\n" + newRule +
                           "\r\nnot a rule\r\n开始||||0|0|0|0\r\n" + newRule + "\r\n");
    ASSERT_TRUE(ChooseFromRowMenu(lv, 0, RuleImport));
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(L"导入规则", import));
    ASSERT_NO_FATAL_FAILURE(Answer(L"已导入 1 条规则; 跳过重复的 3 条, 无效的 2 条。"));
    const std::string withImport =
        std::string(kBom) + TodayStamp() + "\r\n" + mineOne + "\r\n" + mineTwo + "\r\n" + newRule + "\r\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(app.File(L"PrivateData.txt")) == withImport; }, 5000))
        << ReadFileBytes(app.File(L"PrivateData.txt"));
    const Rows listed = ReadListView(lv, 5);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[3], (std::vector<std::wstring>{L"4", L"Kestrevo e2e imported", L"KvImp", L"", L"否"}));

    // A bad file changes nothing, and says so.
    struct BadFile {
        const char* name;
        std::string bytes;
    } bad[] = {{"NoDateLine", newRule + "\r\n"},
               {"NotUtf8", "261230\r\nKestrevo e2e \xC4\xE3\xBA\xC3||||0|0|0|0\r\n"},
               {"Empty", ""}};
    for (const BadFile& b : bad) {
        SCOPED_TRACE(b.name);
        const std::wstring file = files.File(L"bad.txt");
        WriteBytes(file, b.bytes);
        ASSERT_TRUE(ChooseFromRowMenu(lv, 0, RuleImport));
        ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(L"导入规则", file));
        HWND box = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (HWND w : TopLevelsOf(process.Pid()))
                    if (ClassOf(w) == L"#32770" && IsWindowVisible(w))
                        for (HWND c : Descendants(w))
                            if (WindowText(c).find(L"没有导入任何规则") != std::wstring::npos) box = w;
                return box != nullptr;
            },
            5000));
        AnswerMessageBox(box, IDOK);
        ASSERT_TRUE(WaitPastStimulus(main));
        EXPECT_EQ(ReadFileBytes(app.File(L"PrivateData.txt")), withImport);
        EXPECT_EQ(ReadListView(lv, 5), listed);
    }
}

// The counter and the history --------------------------------------------------------------

TEST_F(EverydayTools, CounterShowsEachBlockAsItHappensAndStopsAt9999) {
    AppFolder app("261215\r\nKestrevo e2e counted||||0|0|0|0\r\n");
    std::string lines;
    for (int i = 1; i <= 9998; ++i) lines += "old " + std::to_string(i) + "|o.exe|t\r\n";
    WriteBytes(app.File(kHistoryFile), lines);
    ASSERT_NO_FATAL_FAILURE(Start(app, 60000));
    EXPECT_EQ(ShownCounter(main), 9998);
    HWND history = HistoryList();

    Popup first = StartPopup(L"--title \"Kestrevo e2e counted 1\"");
    ASSERT_NE(first.Main(), nullptr);
    EXPECT_TRUE(first.process.Wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return ShownCounter(main) == 9999; }, 3000)) << "at once, not at the next start";

    Popup second = StartPopup(L"--title \"Kestrevo e2e counted 2\"");
    ASSERT_NE(second.Main(), nullptr);
    EXPECT_TRUE(second.process.Wait(5000));
    ASSERT_TRUE(WaitUntil([&] { return Count(history) == 10000; }, 3000));
    ASSERT_TRUE(WaitPastStimulus(main));
    EXPECT_EQ(ShownCounter(main), 9999) << "the 10,000th block: four digits never wrap round to 0000";
}

TEST_F(EverydayTools, FindBoxFiltersTheHistoryAsOneTypesAndClearingAsksFirst) {
    AppFolder app("261215\r\nKestrevo e2e find||||0|0|0|0\r\n");
    const std::string lines = std::string(kBom) +
                              "今日广告 Ad|ad.exe|2026-12-01 10:00:00\r\n"
                              "记事本|np.exe|2026-12-02 11:00:00\r\n"
                              "天气|weather.exe|2026-12-03 12:00:00\r\n"
                              "Another|AdTool.exe|2026-12-04 13:00:00\r\n";
    WriteBytes(app.File(kHistoryFile), lines);
    ASSERT_NO_FATAL_FAILURE(Start(app));
    ASSERT_NO_FATAL_FAILURE(ShowPage(1));
    HWND history = HistoryList(), box = FindBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(Count(history), 4);
    EXPECT_EQ(ShownCounter(main), 4);

    // Key by key: each keystroke filters (titles, process names and times, any case).
    using Numbers = std::vector<std::wstring>;
    const auto numbers = [&] {
        Numbers n;
        for (const auto& row : ReadListView(history, 4)) n.push_back(row[0]);
        return n;
    };
    TypeKey(box, L'a');
    EXPECT_TRUE(WaitUntil([&] { return numbers() == Numbers{L"1", L"3", L"4"}; }, 3000));
    EXPECT_TRUE(ShowsWhatItHolds(history)) << "the rows on the screen are the filtered ones";
    TypeKey(box, L'D');
    EXPECT_TRUE(WaitUntil([&] { return numbers() == Numbers{L"1", L"4"}; }, 3000));
    EXPECT_EQ(ReadListRow(history, 1, 4), (Numbers{L"4", L"Another", L"AdTool.exe", L"2026-12-04 13:00:00"}));

    // A block that matches shows at once in the filtered list; the counter counts every line.
    Popup p = StartPopup(L"--title \"Kestrevo e2e find AD\"");
    ASSERT_NE(p.Main(), nullptr);
    EXPECT_TRUE(p.process.Wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return numbers() == Numbers{L"1", L"4", L"5"}; }, 3000));
    EXPECT_EQ(ShownCounter(main), 5);

    // Backspaces bring every line back; a time finds its line, a text that is nowhere none.
    TypeKey(box, VK_BACK);
    TypeKey(box, VK_BACK);
    EXPECT_TRUE(WaitUntil([&] { return Count(history) == 5; }, 3000));
    for (wchar_t c : std::wstring(L"12-03")) TypeKey(box, c);
    EXPECT_TRUE(WaitUntil([&] { return numbers() == Numbers{L"3"}; }, 3000));
    EXPECT_TRUE(ShowsWhatItHolds(history));
    TypeKey(box, L'x');
    EXPECT_TRUE(WaitUntil([&] { return Count(history) == 0; }, 3000));
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_TRUE(WaitUntil([&] { return Count(history) == 5; }, 3000));
    const std::string file = ReadFileBytes(app.File(kHistoryFile));

    // 清空记录 asks first: "no" keeps everything.
    ASSERT_TRUE(ChooseFromRowMenu(history, 0, HistoryClear));
    HWND question = WaitMessageBox(process.Pid(), L"确定要清空全部拦截记录吗? 清空后不能恢复。");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(WindowText(question), L"清空记录");
    AnswerMessageBox(question, IDNO);
    ASSERT_TRUE(WaitPastStimulus(main));
    EXPECT_EQ(Count(history), 5);
    EXPECT_EQ(ReadFileBytes(app.File(kHistoryFile)), file);
    EXPECT_EQ(ShownCounter(main), 5);

    // "yes" empties the list, the file and the counter, for good.
    ASSERT_TRUE(ChooseFromRowMenu(history, 0, HistoryClear));
    ASSERT_NO_FATAL_FAILURE(Answer(L"确定要清空全部拦截记录吗? 清空后不能恢复。", IDYES));
    EXPECT_TRUE(WaitUntil([&] { return Count(history) == 0; }, 3000));
    EXPECT_EQ(ReadFileBytes(app.File(kHistoryFile)), "");
    EXPECT_EQ(ShownCounter(main), 0);

    // The next block starts the history anew, in the list and in the file.
    Popup next = StartPopup(L"--title \"Kestrevo e2e find after\"");
    ASSERT_NE(next.Main(), nullptr);
    EXPECT_TRUE(next.process.Wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return ShownCounter(main) == 1; }, 3000));
    EXPECT_EQ(numbers(), Numbers{L"1"});
    const std::string after = ReadFileBytes(app.File(kHistoryFile));
    EXPECT_EQ(after.rfind("Kestrevo e2e find after|", 0), 0u) << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
    Quit();
    ASSERT_NO_FATAL_FAILURE(Start(app));
    EXPECT_EQ(Count(HistoryList()), 1);
    EXPECT_EQ(ShownCounter(main), 1);
}

}  // namespace
