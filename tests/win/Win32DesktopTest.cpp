// Win32Desktop against real windows: Z order, the snapshot reads and the scan's actions.
#include "win/Win32Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "support/TestSupport.h"

using namespace kv;
using namespace kvtest;

namespace {

ptrdiff_t IndexOf(const std::vector<WinHandle>& list, HWND w) {
    const auto it = std::find(list.begin(), list.end(), ToWinHandle(w));
    return it == list.end() ? -1 : it - list.begin();
}

void BringToTop(HWND w) {
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// A message-only window of the test thread that counts what it is sent.
struct Counter {
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_APP) ++*reinterpret_cast<int*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        return DefWindowProcW(w, msg, wp, lp);
    }
    Counter() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvTestCounter";
        RegisterClassW(&wc);
        window.reset(
            CreateWindowExW(0, L"KvTestCounter", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr));
        SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&count));
    }
    int count = 0;
    unique_hwnd window;
};

}  // namespace

TEST(Win32Desktop, TopLevelWindowsComeTopmostFirstHiddenOnesIncluded) {
    Popup popup = StartPopup(L"--window --title A --window --title B --window --title H --hidden");
    ASSERT_EQ(popup.windows.size(), 3u);
    const HWND a = popup.windows[0], b = popup.windows[1], hidden = popup.windows[2];
    Win32Desktop desktop;
    std::vector<WinHandle> list;

    BringToTop(a);
    desktop.TopLevelWindows(list);
    ASSERT_GE(IndexOf(list, a), 0);
    ASSERT_GE(IndexOf(list, b), 0);
    EXPECT_GE(IndexOf(list, hidden), 0);
    EXPECT_LT(IndexOf(list, a), IndexOf(list, b));

    BringToTop(b);
    desktop.TopLevelWindows(list);
    EXPECT_LT(IndexOf(list, b), IndexOf(list, a));
}

TEST(Win32Desktop, SnapshotReadsOfAForeignWindow) {
    std::wstring title;
    while (title.size() < 300) title += L"弹窗ad";
    Popup popup = StartPopup(L"--title " + QuoteArg(title) + L" --class KvSnap --pos -30 20 --size 400 300");
    ASSERT_EQ(popup.windows.size(), 1u);
    const WinHandle w = ToWinHandle(popup.Main());
    Win32Desktop desktop;
    EXPECT_EQ(desktop.SnapshotTitle(w), title.substr(0, 254));
    EXPECT_EQ(desktop.Caption(w), title.substr(0, 249));
    EXPECT_EQ(desktop.ClassName(w), L"KvSnap");
    WinRect r;
    ASSERT_TRUE(desktop.Rect(w, r));
    EXPECT_EQ(r.left, -30);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(desktop.ExeName(w), L"kv_popup.exe");
    EXPECT_TRUE(desktop.IsWindow(w));
    EXPECT_TRUE(desktop.IsVisible(w));

    Popup untitled = StartPopup(L"--title \"\" --hidden");
    ASSERT_EQ(untitled.windows.size(), 1u);
    EXPECT_EQ(desktop.SnapshotTitle(ToWinHandle(untitled.Main())), L"");
    EXPECT_FALSE(desktop.IsVisible(ToWinHandle(untitled.Main())));
}

TEST(Win32Desktop, GuardedCloseEndsAWindowAndReturnsPromptlyFromAHungOne) {
    Win32Desktop desktop;
    Popup plain = StartPopup(L"--title plain");
    ASSERT_EQ(plain.windows.size(), 1u);
    desktop.SendGuarded(ToWinHandle(plain.Main()), WM_CLOSE, 0, 0);
    EXPECT_FALSE(desktop.IsWindow(ToWinHandle(plain.Main())));
    ASSERT_TRUE(plain.process.Wait(5000));
    EXPECT_EQ(plain.process.ExitCode(), 0u);

    TempDir dir;
    const std::wstring log = dir.File(L"events.txt");
    Popup hung = StartPopup(L"--title hung --hang-after-ms 200 --log-file " + QuoteArg(log));
    ASSERT_EQ(hung.windows.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(log).find("hang") != std::string::npos; }, 10000));
    const ULONGLONG start = GetTickCount64();
    desktop.SendGuarded(ToWinHandle(hung.Main()), WM_CLOSE, 0, 0);
    EXPECT_LT(GetTickCount64() - start, 2000u);
    EXPECT_TRUE(desktop.IsVisible(ToWinHandle(hung.Main())));
}

TEST(Win32Desktop, PostedCloseAndKillProcess) {
    Win32Desktop desktop;
    Popup posted = StartPopup(L"--title posted");
    ASSERT_EQ(posted.windows.size(), 1u);
    desktop.Post(ToWinHandle(posted.Main()), WM_CLOSE, 0, 0);
    EXPECT_TRUE(posted.process.Wait(5000));

    Popup stubborn = StartPopup(L"--ignore-close");
    ASSERT_EQ(stubborn.windows.size(), 1u);
    desktop.KillProcess(ToWinHandle(stubborn.Main()), L"kv_popup.exe");
    ASSERT_TRUE(stubborn.process.Wait(5000));
    EXPECT_EQ(stubborn.process.ExitCode(), 0u);
}

TEST(Win32Desktop, InjectedClickOnTheCloseSpotClosesTheWindowAndTheCursorComesBack) {
    TempDir dir;
    const std::wstring log = dir.File(L"events.txt");
    Popup popup =
        StartPopup(L"--topmost --pos 200 150 --size 400 300 --close-button 20 10 --log-file " + QuoteArg(log));
    ASSERT_EQ(popup.windows.size(), 1u);
    const WinHandle w = ToWinHandle(popup.Main());
    Win32Desktop desktop;
    const WinPoint back{37, 41};

    // WM_CLOSE alone does not close it.
    desktop.SendGuarded(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(desktop.IsVisible(w));

    WinRect r;
    ASSERT_TRUE(desktop.Rect(w, r));
    // A click in the middle of the client area leaves it open ...
    const WinPoint middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    desktop.Click(middle, back);
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(log).find("release") != std::string::npos; }, 3000));
    EXPECT_NE(ReadFileBytes(log).find("click " + std::to_string(middle.x) + " " + std::to_string(middle.y)),
              std::string::npos)
        << ReadFileBytes(log);
    EXPECT_TRUE(desktop.IsWindow(w));
    // ... one at (right - 20, top + 10) closes it, and the cursor is back where it was told.
    desktop.Click(WinPoint{r.right - 20, r.top + 10}, back);
    EXPECT_TRUE(WaitUntil([&] { return !desktop.IsWindow(w); }, 3000)) << ReadFileBytes(log);
    WinPoint now;
    EXPECT_TRUE(WaitUntil([&] { return desktop.GetCursor(now) && now.x == back.x && now.y == back.y; }, 3000))
        << now.x << "," << now.y;
    EXPECT_TRUE(popup.process.Wait(5000));
}

// Injected button events are physical ones: with the buttons swapped the primary (left,
// logical) button is the physical right one, so the click must be sent as a right press.
// Wine cannot swap buttons; the metric comes from a stand-in for GetSystemMetrics.
TEST(Win32Desktop, ClickUsesThePhysicalRightButtonWhenTheButtonsAreSwapped) {
    TempDir dir;
    const std::wstring log = dir.File(L"events.txt");
    Popup popup = StartPopup(L"--topmost --pos 200 150 --size 400 300 --ignore-close --log-file " + QuoteArg(log));
    ASSERT_EQ(popup.windows.size(), 1u);
    InputFacts facts = InputFacts::System();
    facts.buttonsSwapped = [] { return true; };
    Win32Desktop desktop(facts);
    desktop.Click(WinPoint{300, 250}, WinPoint{10, 10});
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(log).find("rclick 300 250") != std::string::npos; }, 3000))
        << ReadFileBytes(log);
    const std::string events = ReadFileBytes(log);
    EXPECT_TRUE(events.rfind("click ", 0) != 0 && events.find("\nclick ") == std::string::npos) << events;
}

TEST(Win32Desktop, ClickFactsOfScreenClipMinimisedButtonsAndIntegrity) {
    Popup popup = StartPopup(L"--pos 200 150 --size 400 300");
    ASSERT_EQ(popup.windows.size(), 1u);
    const WinHandle w = ToWinHandle(popup.Main());
    {
        Win32Desktop desktop;
        EXPECT_TRUE(desktop.PointOnScreen({300, 250}));
        EXPECT_FALSE(desktop.PointOnScreen({-500, 250}));    // left of every monitor
        EXPECT_FALSE(desktop.PointOnScreen({300, 100000}));  // below
        // A cursor confined to a rectangle (a game, a remote session) cannot reach the point.
        RECT clip{0, 0, 250, 800};
        ASSERT_TRUE(ClipCursor(&clip));
        EXPECT_FALSE(desktop.PointOnScreen({300, 250}));
        EXPECT_TRUE(desktop.PointOnScreen({200, 250}));
        ClipCursor(nullptr);
        EXPECT_TRUE(desktop.PointOnScreen({300, 250}));

        EXPECT_FALSE(desktop.IsMinimized(w));
        ShowWindow(popup.Main(), SW_MINIMIZE);
        EXPECT_TRUE(WaitUntil([&] { return desktop.IsMinimized(w); }, 3000));
        ShowWindow(popup.Main(), SW_RESTORE);
        // Under Wine every process reads the same level: input may go out.
        EXPECT_TRUE(desktop.MayInjectInputTo(w));
        EXPECT_EQ(desktop.ClassifyProtection(w), Protection::None);
    }
    // Stand-ins for what Wine cannot show: GetAsyncKeyState reporting a held button, and a
    // token at a higher integrity level (an elevated program beside a non-elevated Kestrevo),
    // or one that cannot be read.
    const DWORD popupPid = popup.process.Pid();
    InputFacts facts = InputFacts::System();
    facts.buttonHeld = [] { return true; };
    std::optional<DWORD> theirs = 0x3000;
    facts.integrityLevel = [&](DWORD pid) -> std::optional<DWORD> { return pid == popupPid ? theirs : 0x2000; };
    Win32Desktop standIn(facts);
    EXPECT_TRUE(standIn.MouseButtonsHeld());
    EXPECT_FALSE(standIn.MayInjectInputTo(w));
    EXPECT_EQ(standIn.ClassifyProtection(w), Protection::HigherIntegrity);
    theirs = std::nullopt;
    EXPECT_FALSE(standIn.MayInjectInputTo(w));
    EXPECT_EQ(standIn.ClassifyProtection(w), Protection::None);  // unknown: close requests still go out
    theirs = 0x1000;                                             // a low-integrity program (a sandboxed browser)
    EXPECT_TRUE(standIn.MayInjectInputTo(w));
}

TEST(Win32Desktop, FindsTheWizardAndPressesItsButtonsByMessage) {
    // The shape of the installer wizard the scan cancels: a window with a "Cancel" child,
    // then a confirmation box of the dialog class with a "&Yes" child.
    const std::wstring title = L"Embarcadero RAD Studio 2010 - InstallAware Wizard";
    TempDir dir;
    const std::wstring log = dir.File(L"events.txt");
    Popup popup = StartPopup(L"--class TPoolTemplate --title " + QuoteArg(title) + L" --child Cancel" +
                             L" --window --class #32770 --title " + QuoteArg(title) + L" --closing-child &Yes" +
                             L" --log-file " + QuoteArg(log));
    ASSERT_EQ(popup.windows.size(), 2u);
    Win32Desktop desktop;
    const WinHandle wizard = desktop.FindTopLevel(L"TPoolTemplate", title);
    EXPECT_EQ(wizard, ToWinHandle(popup.windows[0]));
    const WinHandle box = desktop.FindTopLevel(L"#32770", title);
    EXPECT_EQ(box, ToWinHandle(popup.windows[1]));
    EXPECT_EQ(desktop.FindTopLevel(L"TPoolTemplate", L"other title"), 0u);

    const WinHandle cancel = desktop.FindChild(wizard, L"Cancel");
    ASSERT_NE(cancel, 0u);
    EXPECT_EQ(desktop.FindChild(wizard, L"&Yes"), 0u);
    desktop.SendGuarded(cancel, WM_LBUTTONDOWN, 0, 0);
    desktop.SendGuarded(cancel, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(log).find("child Cancel") != std::string::npos; }, 3000));

    const WinHandle yes = desktop.FindChild(box, L"&Yes");
    ASSERT_NE(yes, 0u);
    desktop.SendGuarded(yes, WM_LBUTTONDOWN, 0, 0);
    desktop.SendGuarded(yes, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !desktop.IsWindow(box); }, 3000));
    EXPECT_TRUE(desktop.IsWindow(wizard));
}

// The waits of a pass take what other threads send (a program waiting on us must not wait
// for the whole pass) but no posted message: a user command dispatched there could open a
// dialog whose message loop would hold the pass until it closes.
TEST(Win32Desktop, ProcessMessagesTakesSentMessagesButLeavesPostedOnesAndAQuit) {
    Counter counter;
    ASSERT_TRUE(counter.window);
    Win32Desktop desktop;
    PostMessageW(counter.window.get(), WM_APP, 0, 0);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        SendMessageW(counter.window.get(), WM_APP, 0, 0);
        sent = true;
    });
    // (WaitUntil would dispatch the posted message itself.)
    for (int i = 0; i < 300 && !sent; ++i) {
        desktop.ProcessMessages();
        Sleep(10);
    }
    EXPECT_TRUE(sent);
    sender.join();
    EXPECT_EQ(counter.count, 1);  // the sent one only

    PostQuitMessage(7);
    desktop.ProcessMessages();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the posted WM_APP, still there
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
}
