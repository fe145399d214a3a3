// What the scan never does, whatever a rule says: touch the shell (Wine's own explorer.exe
// windows here), a critical system process, or Kestrevo itself; and click a point where
// another window would get the click.
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/Engine.h"
#include "rules/Protection.h"
#include "support/TestSupport.h"
#include "win/Queries.h"
#include "win/Win32Desktop.h"

using namespace kv;
using kvtest::Popup;
using kvtest::QuoteArg;
using kvtest::ReadFileBytes;
using kvtest::StartPopup;
using kvtest::TempDir;
using kvtest::WaitUntil;

namespace {

struct Blocks : BlockRecorder {
    std::vector<std::pair<std::wstring, std::wstring>> lines;
    void RecordBlock(const std::wstring& title, const std::wstring& exe) override { lines.emplace_back(title, exe); }
};

DWORD ProcessOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

// The top-level windows of Wine's shell: the process of its desktop window, explorer.exe.
std::vector<HWND> ShellWindows() {
    std::vector<WinHandle> all;
    Win32Desktop().TopLevelWindows(all);
    const DWORD shell = ProcessOf(GetDesktopWindow());
    std::vector<HWND> out;
    for (WinHandle w : all)
        if (ProcessOf(ToHwnd(w)) == shell) out.push_back(ToHwnd(w));
    return out;
}

HANDLE OpenShellProcess() {
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessOf(GetDesktopWindow()));
}

TRuleInfo CaptionRule(std::wstring caption) {
    TRuleInfo r;
    r.Caption = std::move(caption);
    return r;
}

}  // namespace

TEST(Protection, WineShellOwnAndCriticalProcessesAreClassifiedOrdinaryWindowsAreNot) {
    Win32Desktop desktop;
    const std::vector<HWND> shell = ShellWindows();
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(GetWindowExeName(shell.front()), L"explorer.exe");
    for (HWND w : shell)
        EXPECT_EQ(desktop.ClassifyProtection(ToWinHandle(w)), Protection::ShellWindow) << GetWindowClassName(w);
    EXPECT_EQ(desktop.ClassifyProtection(ToWinHandle(GetDesktopWindow())), Protection::ShellWindow);

    // A window of our own process.
    const HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(desktop.ClassifyProtection(ToWinHandle(own)), Protection::OwnProcess);
    DestroyWindow(own);

    // The same popup program, once as itself and once under a critical process's name.
    TempDir dir;
    const std::wstring dwm = dir.File(L"dwm.exe");
    ASSERT_TRUE(CopyFileW(kvtest::ProgramPath(L"kv_popup.exe").c_str(), dwm.c_str(), FALSE));
    Popup critical = StartPopup(L"--title critical", 10000, dwm);
    Popup ordinary = StartPopup(L"--title ordinary");
    ASSERT_FALSE(critical.windows.empty());
    ASSERT_FALSE(ordinary.windows.empty());
    EXPECT_EQ(desktop.ClassifyProtection(ToWinHandle(critical.Main())), Protection::CriticalProcess);
    EXPECT_EQ(desktop.ClassifyProtection(ToWinHandle(ordinary.Main())), Protection::None);
}

TEST(Protection, RulesAimedAtWineShellWindowsAreSkippedAndThePassGoesOn) {
    Win32Desktop desktop;
    RuleList rules;
    Blocks blocks;
    ScanEngine engine(desktop, rules, blocks);
    const std::vector<HWND> shell = ShellWindows();
    ASSERT_FALSE(shell.empty());
    kv::unique_handle shellProcess(OpenShellProcess());
    ASSERT_TRUE(shellProcess);

    // Every kind of rule, made from the shell windows' own facts: by process name with
    // termination, by title and class, by class and size, and a stubborn-window click.
    TRuleInfo byProcess = CaptionRule(L"no title has this");
    byProcess.ProcName = L"explorer.exe";
    byProcess.ForceTerminate = true;
    rules.Append(byProcess);
    size_t titled = 0;
    for (HWND w : shell) {
        const std::wstring title = GetWindowCaption(w);
        if (!title.empty()) {
            ++titled;
            TRuleInfo r = CaptionRule(title);
            r.ClassName = GetWindowClassName(w);
            r.MouseClk = true;
            rules.Append(r);
        }
        TRuleInfo r = CaptionRule(L"*");
        r.ClassName = GetWindowClassName(w);
        r.Size = GetWindowSizeText(w);
        rules.Append(r);
    }
    ASSERT_GT(titled, 0u) << "no titled shell window for the caption rules to find";
    rules.Append(CaptionRule(L"壳后广告"));
    Popup ad = StartPopup(L"--title 壳后广告");
    ASSERT_FALSE(ad.windows.empty());

    for (int tick = 0; tick < 3; ++tick) engine.Tick();
    EXPECT_EQ(WaitForSingleObject(shellProcess.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the shell was ended";
    for (HWND w : shell) EXPECT_TRUE(IsWindow(w)) << GetWindowClassName(w);
    // The rest of the pass went on: the popup after the shell's rules was closed. (Every
    // program has a "Default IME" window, so a caption rule made from the shell's may also
    // have closed another program's, above the shell's in the Z order: that is what it says.)
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ad.Main()); }, 2000));
    EXPECT_NE(std::find(blocks.lines.begin(), blocks.lines.end(),
                        std::pair<std::wstring, std::wstring>{L"壳后广告", L"kv_popup.exe"}),
              blocks.lines.end());
    for (const auto& [title, exe] : blocks.lines)
        EXPECT_NE(exe, L"explorer.exe") << "recorded: " << std::string(title.begin(), title.end());
}

// A stubborn popup under another window: brought up without being activated and clicked
// shut when that works, left unclicked (but still sent its close request) when the window
// over it stays on top.
TEST(SafeClick, ClickOnlyLandsOnTheTargetItself) {
    for (bool coverIsTopmost : {false, true}) {
        Win32Desktop desktop;
        RuleList rules;
        Blocks blocks;
        ScanEngine engine(desktop, rules, blocks);
        TRuleInfo r = CaptionRule(L"顽固弹窗");
        r.MouseClk = true;
        r.OffsetX = 30;
        r.OffsetY = 12;
        rules.Append(r);
        TempDir dir;
        const std::wstring targetLog = dir.File(L"target.txt"), coverLog = dir.File(L"cover.txt");
        Popup target = StartPopup(L"--title 顽固弹窗 --pos 200 150 --size 400 300 --close-button 30 12 --log-file " +
                                  QuoteArg(targetLog));
        // The user's document over the popup's close button: (600 - 30, 150 + 12) is inside it.
        Popup cover = StartPopup(std::wstring(coverIsTopmost ? L"--topmost " : L"") +
                                 L"--title 用户文档 --pos 450 100 --size 300 200 --ignore-close --log-file " +
                                 QuoteArg(coverLog));
        ASSERT_FALSE(target.windows.empty());
        ASSERT_FALSE(cover.windows.empty());
        ASSERT_TRUE(WaitUntil([&] { return desktop.TopLevelAt({570, 162}) == ToWinHandle(cover.Main()); }, 3000));

        engine.Tick();  // first meeting: the close request, which it ignores
        engine.Tick();  // second meeting: the click, if it reaches the target
        const bool closed = WaitUntil([&] { return !IsWindow(target.Main()); }, coverIsTopmost ? 300 : 3000);
        EXPECT_EQ(closed, !coverIsTopmost) << "topmost cover: " << coverIsTopmost;
        EXPECT_EQ(blocks.lines.size(), coverIsTopmost ? 0u : 1u);
        EXPECT_EQ(ReadFileBytes(coverLog).find("click"), std::string::npos) << "the user's window got the click";
        EXPECT_TRUE(IsWindow(cover.Main()));
        // Unclicked, it still got its second close request; clicked away, it needed none.
        const std::string log = ReadFileBytes(targetLog);
        size_t closes = 0;
        for (size_t at = log.find("close "); at != std::string::npos; at = log.find("close ", at + 1)) ++closes;
        EXPECT_EQ(closes, coverIsTopmost ? 2u : 1u) << log;
        if (coverIsTopmost) {
            EXPECT_EQ(log.find("click"), std::string::npos);
        }
    }
}
