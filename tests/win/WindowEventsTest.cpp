// The window-event hooks under Wine: other programs' windows coming up ask for a scan pass
// through one posted message per burst; our own windows and child windows do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/TestSupport.h"
#include "win/WindowEvents.h"

using namespace kv;
using kvtest::Popup;
using kvtest::StartPopup;
using kvtest::WaitUntil;

namespace {

constexpr UINT kRequest = WM_APP + 77;
constexpr UINT kMarker = WM_APP + 78;
int g_requests = 0;
int g_markers = 0;

LRESULT CALLBACK TargetProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRequest) ++g_requests;
    if (msg == kMarker) ++g_markers;
    return DefWindowProcW(w, msg, wp, lp);
}

struct WindowEvents : ::testing::Test {
    HWND target = nullptr;
    WindowEventHooks hooks;

    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TargetProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvEventTarget";
        RegisterClassW(&wc);
        target = CreateWindowExW(0, L"KvEventTarget", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(target, nullptr);
        g_requests = g_markers = 0;
    }
    void TearDown() override {
        hooks.Stop();
        DestroyWindow(target);
    }
    // Everything queued to us so far has been handled: our own message, posted now, came back.
    void RoundTrip() {
        const int before = g_markers;
        PostMessageW(target, kMarker, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return g_markers > before; }, 3000));
    }
};

}  // namespace

// Wine 8 reports only EVENT_OBJECT_CREATE among the hooked events (no show, no rename), so
// this works with window creation; on Windows the other two ask the same way.
TEST_F(WindowEvents, ABurstFromAnotherProgramPostsOneRequestUntilTakenAndOwnWindowsNone) {
    ASSERT_TRUE(hooks.Start(target, kRequest));

    // Our own windows never ask.
    HWND own = CreateWindowExW(0, L"STATIC", L"今日广告", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    SetWindowTextW(own, L"今日广告 2");
    RoundTrip();
    EXPECT_EQ(g_requests, 0);
    EXPECT_EQ(hooks.EventsSeen(), 0u);
    DestroyWindow(own);

    // Three windows created and shown: one request.
    Popup popup = StartPopup(L"--title a --window --title b --window --title c --child button");
    ASSERT_EQ(popup.windows.size(), 3u);
    ASSERT_TRUE(WaitUntil([] { return g_requests > 0; }, 3000));
    RoundTrip();
    EXPECT_EQ(g_requests, 1);
    EXPECT_GE(hooks.EventsSeen(), 3u);

    // The request names the three windows, each once, and not the child button.
    std::vector<HWND> named;
    hooks.TakeNamed(named);
    std::sort(named.begin(), named.end());
    std::vector<HWND> expected = popup.windows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
    // Taken: the next window asks again.
    Popup next = StartPopup(L"--title 今日广告");
    ASSERT_FALSE(next.windows.empty());
    ASSERT_TRUE(WaitUntil([] { return g_requests == 2; }, 3000));

    // Stopped: nothing more.
    hooks.Stop();
    hooks.TakeNamed(named);
    Popup late = StartPopup(L"--title late");
    ASSERT_FALSE(late.windows.empty());
    RoundTrip();
    EXPECT_EQ(g_requests, 2);
}

// A window that retitles itself a thousand times a second (a terminal, a player, a download
// manager): one request and one entry until taken, whatever the number of events.
TEST_F(WindowEvents, ARenameStormNamesItsWindowOnceUntilTaken) {
    ASSERT_TRUE(hooks.Start(target, kRequest));
    Popup storm = StartPopup(L"--title storm --rename-rate 1000");
    ASSERT_EQ(storm.windows.size(), 1u);
    ASSERT_TRUE(WaitUntil([] { return g_requests > 0; }, 3000));
    // Let a few hundred renames come while the request waits.
    const auto title = [&] {
        wchar_t buf[64] = {};
        GetWindowTextW(storm.Main(), buf, 64);
        return std::wstring(buf);
    };
    const std::wstring first = title();
    ASSERT_TRUE(WaitUntil([&] { return title() != first; }, 3000));
    kvtest::WaitUntil([] { return false; }, 300);
    RoundTrip();
    EXPECT_EQ(g_requests, 1);
    EXPECT_EQ(hooks.EventsSeen(), 1u);
    std::vector<HWND> named;
    hooks.TakeNamed(named);
    EXPECT_EQ(named, std::vector<HWND>{storm.Main()});
    // The next rename asks again.
    ASSERT_TRUE(WaitUntil([] { return g_requests == 2; }, 3000));
    EXPECT_EQ(hooks.EventsSeen(), 2u);
}

TEST_F(WindowEvents, RequestAsksOnceUntilTaken) {
    ASSERT_TRUE(hooks.Start(target, kRequest));
    hooks.Request();
    hooks.Request();
    RoundTrip();
    EXPECT_EQ(g_requests, 1);
    std::vector<HWND> named;
    hooks.TakeNamed(named);
    EXPECT_TRUE(named.empty());
    hooks.Request();
    RoundTrip();
    EXPECT_EQ(g_requests, 2);
}
