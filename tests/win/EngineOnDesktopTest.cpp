// The scan engine against the real desktop: real popups (the kv_popup fixture and one of
// Wine's own programs) closed, killed and clicked shut through the Win32 desktop.
#include <gtest/gtest.h>

#include "rules/Engine.h"
#include "support/TestSupport.h"
#include "win/Queries.h"
#include "win/Win32Desktop.h"

using namespace kv;
using kvtest::Popup;
using kvtest::StartPopup;
using kvtest::WaitUntil;

namespace {

struct Blocks : BlockRecorder {
    std::vector<std::pair<std::wstring, std::wstring>> lines;
    void RecordBlock(const std::wstring& title, const std::wstring& exe) override { lines.emplace_back(title, exe); }
};

struct EngineOnDesktop : ::testing::Test {
    Win32Desktop desktop;
    RuleList rules;
    Blocks blocks;
    ScanEngine engine{desktop, rules, blocks};

    void AddRule(TRuleInfo r) { rules.Append(std::move(r)); }
    // Ticks until pred holds, as the 360 ms timer would (faster here).
    bool TickUntil(const std::function<bool()>& pred, int maxTicks = 20) {
        for (int i = 0; i < maxTicks; ++i) {
            engine.Tick();
            if (pred()) return true;
            kvtest::PumpMessages();
            ::Sleep(50);
        }
        return pred();
    }
};

TRuleInfo CaptionRule(std::wstring caption) {
    TRuleInfo r;
    r.Caption = std::move(caption);
    return r;
}

}  // namespace

TEST_F(EngineOnDesktop, CaptionRuleClosesMatchingPopupAndLeavesOthers) {
    AddRule(CaptionRule(L"广告"));
    Popup ad = StartPopup(L"--title 今日广告推荐 --window --title 今日廣告");
    ASSERT_EQ(ad.windows.size(), 2u);
    ASSERT_TRUE(TickUntil([&] { return !IsWindow(ad.windows[0]); }));
    EXPECT_TRUE(IsWindow(ad.windows[1]));
    ASSERT_EQ(blocks.lines.size(), 1u);
    EXPECT_EQ(blocks.lines[0].first, L"今日广告推荐");
    EXPECT_EQ(blocks.lines[0].second, L"kv_popup.exe");
}

TEST_F(EngineOnDesktop, StarRuleMatchesClassAndExactOuterSizeOnly) {
    TRuleInfo r;
    r.Caption = L"*";
    r.ClassName = L"KvAdClass";
    r.Size = L"420*310";
    AddRule(r);
    Popup p =
        StartPopup(L"--title a --class KvAdClass --size 421 310 --window --title b --class KvAdClass --size 420 310");
    ASSERT_EQ(p.windows.size(), 2u);
    ASSERT_TRUE(TickUntil([&] { return !IsWindow(p.windows[1]); }));
    EXPECT_TRUE(IsWindow(p.windows[0]));
}

TEST_F(EngineOnDesktop, ProcessRuleTerminatesWithExitCodeZeroThenCloses) {
    TRuleInfo r;
    r.Caption = L"no title has this";
    r.ProcName = L"kv_popup.exe";
    r.ForceTerminate = true;
    AddRule(r);
    Popup p = StartPopup(L"--title ordinary --ignore-close");
    ASSERT_FALSE(p.windows.empty());
    ASSERT_TRUE(TickUntil([&] { return p.process.Wait(0); }));
    EXPECT_EQ(p.process.ExitCode(), 0u);
    // Title and process name were read before the kill; the window is gone after it.
    ASSERT_EQ(blocks.lines.size(), 1u);
    EXPECT_EQ(blocks.lines[0], (std::pair<std::wstring, std::wstring>{L"ordinary", L"kv_popup.exe"}));
}

TEST_F(EngineOnDesktop, StubbornWindowIsClickedShutOnSecondMeetingAndCursorReturns) {
    TRuleInfo r = CaptionRule(L"顽固弹窗");
    r.MouseClk = true;
    r.OffsetX = 30;
    r.OffsetY = 12;
    AddRule(r);
    Popup p = StartPopup(L"--title 顽固弹窗 --pos 200 150 --size 400 300 --close-button 30 12");
    ASSERT_FALSE(p.windows.empty());
    SetCursorPos(50, 60);

    engine.Tick();  // first meeting: only WM_CLOSE, which it ignores
    EXPECT_TRUE(IsWindow(p.windows[0]));
    EXPECT_TRUE(blocks.lines.empty());

    engine.Tick();  // second meeting: click at (right - 30, top + 12), then close
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(p.windows[0]); }, 2000));
    // The move back is the last input of the click's sequence; the system takes it a moment
    // after the press.
    POINT pt{};
    EXPECT_TRUE(WaitUntil([&] { return GetCursorPos(&pt) && pt.x == 50 && pt.y == 60; }, 2000)) << pt.x << "," << pt.y;
    EXPECT_EQ(blocks.lines.size(), 1u);
}

TEST_F(EngineOnDesktop, WindowThatHidesOnCloseIsRecordedOnceWhileHiddenAndAgainWhenItReturns) {
    AddRule(CaptionRule(L"躲猫猫"));
    Popup p = StartPopup(L"--title 躲猫猫 --hide-on-close");
    ASSERT_FALSE(p.windows.empty());
    engine.Tick();
    EXPECT_FALSE(IsWindowVisible(p.windows[0]));
    engine.Tick();  // still hidden: not acted on, not recorded again
    engine.Tick();
    EXPECT_EQ(blocks.lines.size(), 1u);
    ShowWindow(p.windows[0], SW_SHOWNOACTIVATE);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(p.windows[0]) != FALSE; }, 2000));
    engine.Tick();
    EXPECT_FALSE(IsWindowVisible(p.windows[0]));
    EXPECT_EQ(blocks.lines.size(), 2u);
}

TEST_F(EngineOnDesktop, BuiltInTargetsAreCancelledAndClosed) {
    const std::wstring title = L"Embarcadero RAD Studio 2010 - InstallAware Wizard";
    Popup wizard =
        StartPopup(L"--title \"" + title + L"\" --class TPoolTemplate --ignore-close --closing-child Cancel");
    Popup confirm = StartPopup(L"--title \"" + title + L"\" --class #32770 --ignore-close --closing-child &Yes");
    Popup skype = StartPopup(L"--title \"TOM-Skype (TM)\" --class TBrowserBaseForm");
    ASSERT_FALSE(wizard.windows.empty());
    ASSERT_FALSE(confirm.windows.empty());
    ASSERT_FALSE(skype.windows.empty());
    engine.Tick();
    EXPECT_TRUE(WaitUntil(
        [&] { return !IsWindow(wizard.windows[0]) && !IsWindow(confirm.windows[0]) && !IsWindow(skype.windows[0]); },
        3000));
    EXPECT_TRUE(blocks.lines.empty());
}

// A program that no one here wrote: Wine's own notepad, blocked by title, by class and size,
// and by process name.
TEST_F(EngineOnDesktop, BlocksWineNotepadByTitleClassAndProcess) {
    auto startNotepad = [](kvtest::Process& proc) -> HWND {
        if (!proc.Start(L"notepad.exe")) return nullptr;
        HWND found = nullptr;
        WaitUntil(
            [&] {
                found = FindProcessMainWindow(proc.Pid());
                return found != nullptr;
            },
            10000);
        return found;
    };

    // Each rule is made from the running notepad's own facts.
    const std::vector<std::function<TRuleInfo(HWND)>> rulesFor = {
        [](HWND w) { return CaptionRule(GetWindowCaption(w)); },
        [](HWND w) {
            TRuleInfo r = CaptionRule(L"*");
            r.ClassName = GetWindowClassName(w);
            r.Size = GetWindowSizeText(w);
            return r;
        },
        [](HWND) {
            TRuleInfo r = CaptionRule(L"no title has this");
            r.ProcName = L"notepad.exe";
            r.ForceTerminate = true;
            return r;
        },
    };
    for (const auto& ruleFor : rulesFor) {
        kvtest::Process np;
        HWND w = startNotepad(np);
        ASSERT_NE(w, nullptr);
        AddRule(ruleFor(w));
        EXPECT_TRUE(TickUntil([&] { return np.Wait(0); }));
        EXPECT_EQ(np.ExitCode(), 0u);  // closed, or ended by the process rule with code 0
        rules.Clear();
    }
    EXPECT_EQ(blocks.lines.size(), 3u);
}
