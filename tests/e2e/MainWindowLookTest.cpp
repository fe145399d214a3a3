// The real Kestrevo.exe's main window as the user meets it: where its side labels sit and in
// which colour (read from the screen), which presses move the window, and no system menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"
#include "e2e/ScreenShot.h"

using namespace kvtest;

namespace {

const char kPublicRules[] =
    "261215\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n";

int QueryDigit(HWND main, int picture) {
    DWORD_PTR digit = static_cast<DWORD_PTR>(-1);
    if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, picture, 0, SMTO_ABORTIFHUNG, 3000, &digit)) return -2;
    return static_cast<int>(static_cast<LRESULT>(digit));
}

// The box around the text pixels (darker than `below`) within a region of the shot.
struct Ink {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    int darkest = 255;
    bool Found() const { return right >= 0; }
};

Ink FindInk(const Shot& s, RECT region, int below) {
    Ink ink;
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x) {
            const int l = Shot::Luma(s.At(x, y));
            if (l >= below) continue;
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x);
            ink.bottom = std::max(ink.bottom, y);
            ink.darkest = std::min(ink.darkest, l);
        }
    return ink;
}

class MainWindowLook : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
        p = app.Start();
        main = WaitMainWindow(p.Pid());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return QueryDigit(main, 1) >= 0; }, 10000));
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, 5000));
    }
    void TearDown() override {
        // A close request ends it as "退出" does (the tray menu would open under the cursor,
        // which these tests leave over the window).
        if (p.Running()) {
            PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_EQ(WaitExit(p), 0);
        }
        CleanRegistry();
    }

    AppFolder app{kPublicRules};
    Process p;
    HWND main = nullptr;
};

// The side labels start at x 461 like "已拦截:" above them, "自动拦截" sits at y 168 as
// "开机运行" at 128, and the note under the update button is silver.
TEST_F(MainWindowLook, SideLabelsSitWhereTheLayoutPutsThemAndTheNoteIsSilver) {
    // Read once the window has drawn itself: the form draws its background and windowless
    // controls in one go, so the white card behind 开机运行 means its text is there too.
    Shot s;
    ASSERT_TRUE(WaitUntil(
        [&] {
            s = CaptureClient(main);
            return s.width == 652 && s.height == 435 && Shot::Luma(s.At(520, 119)) > 240;
        },
        5000));

    // Dark text on the white cards (right of each card's accent bar, which ends at x 458).
    const Ink startup = FindInk(s, {459, 124, 530, 150}, 140);
    const Ink autoBlock = FindInk(s, {459, 162, 530, 192}, 140);
    const Ink support = FindInk(s, {459, 208, 560, 234}, 140);
    ASSERT_TRUE(startup.Found() && autoBlock.Found() && support.Found());
    for (const Ink* i : {&startup, &autoBlock, &support}) {
        EXPECT_GE(i->left, 461);
        EXPECT_LE(i->left, 464) << "a label's text starts right of x 461";
    }
    EXPECT_NEAR(autoBlock.top - 168, startup.top - 128, 1) << "自动拦截 sits at y 168";

    // Grey text on white: nothing in it is darker than its own colour, silver (192).
    const Ink note = FindInk(s, {470, 381, 645, 400}, 235);
    ASSERT_TRUE(note.Found());
    EXPECT_GE(note.darkest, 185);
    EXPECT_LE(note.darkest, 195);
}

// Injected left-button drags, as the user's mouse makes them.
struct DragCase {
    const char* name;
    bool onPage;  // blank space of the rule page; otherwise the window's background picture
    bool moves;
};

void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowDrag : public MainWindowLook, public ::testing::WithParamInterface<DragCase> {};

bool InMoveLoop(HWND w) {
    GUITHREADINFO info{sizeof(info)};
    return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && (info.flags & GUI_INMOVESIZE);
}

TEST_P(MainWindowDrag, MovesTheWindowOnlyFromItsBackground) {
    const DragCase& c = GetParam();
    POINT at;
    if (c.onPage) {
        HWND page = ChildByText(main, L"广告拦截", L"KvContainer");
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(IsWindowVisible(page));
        RECT pr;
        GetWindowRect(page, &pr);
        at = {pr.left + 200, pr.bottom - 8};  // below the list, right of the buttons
    } else {
        at = {380, 20};
        ClientToScreen(main, &at);
    }
    SetForegroundWindow(main);
    RECT before;
    GetWindowRect(main, &before);
    const POINT to{at.x + 40, at.y + 30};
    MouseAt(at, 0);
    WaitUntil(
        [&] {
            POINT now;
            return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
        },
        2000);
    MouseAt(at, MOUSEEVENTF_LEFTDOWN);
    const bool moving = WaitUntil([&] { return InMoveLoop(main); }, c.moves ? 3000 : 700);
    MouseAt(to, 0);
    if (c.moves)
        WaitUntil(
            [&] {
                RECT r;
                GetWindowRect(main, &r);
                return r.left != before.left;
            },
            3000);
    MouseAt(to, MOUSEEVENTF_LEFTUP);
    WaitUntil([&] { return !InMoveLoop(main); }, 3000);
    RECT after;
    GetWindowRect(main, &after);
    EXPECT_EQ(moving, c.moves);
    EXPECT_EQ(after.left - before.left, c.moves ? 40 : 0);
    EXPECT_EQ(after.top - before.top, c.moves ? 30 : 0);
}

INSTANTIATE_TEST_SUITE_P(Presses, MainWindowDrag,
                         ::testing::Values(DragCase{"BlankPageSpace", true, false},
                                           DragCase{"WindowBackground", false, true}),
                         [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowLook, SystemMenuNeverOpens) {
    SetForegroundWindow(main);
    // Alt+Space as the keyboard delivers it, and the taskbar's request for the menu.
    PostMessageW(main, WM_SYSCHAR, L' ', static_cast<LPARAM>(KF_ALTDOWN) << 16);
    EXPECT_TRUE(WaitPastStimulus(main));
    EXPECT_EQ(FindOpenMenu(p.Pid()), nullptr);
    POINT pt{100, 100};
    PostMessageW(main, 0x0313 /* WM_POPUPSYSTEMMENU */, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_TRUE(WaitPastStimulus(main));
    EXPECT_EQ(FindOpenMenu(p.Pid()), nullptr);
    if (HWND menu = FindOpenMenu(p.Pid())) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
}

}  // namespace
