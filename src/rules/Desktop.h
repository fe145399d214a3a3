// What the scan needs from the window system, as a small interface: the Win32 side
// implements it over the real desktop, tests implement it over a fake one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

using WinHandle = std::uintptr_t;  // an HWND as an integer; 0 = none

struct WinRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WinPoint {
    int32_t x = 0, y = 0;
};

// Why a window must never be closed, killed or clicked, whatever a rule says.
enum class Protection {
    None,             // an ordinary window: rules may act on it
    OwnProcess,       // a window of Kestrevo itself
    ShellWindow,      // the shell's desktop or taskbar window, or another window of the shell's process
    ShellProcess,     // a window of explorer.exe or of one of the shell's helper programs
    CriticalProcess,  // a window of a process the system cannot run without (csrss.exe, dwm.exe, ...)
    HigherIntegrity,  // a window of a process at a higher integrity level than ours (an elevated
                      // program while we are not): Windows drops our messages and input to it
    NeverTouch,       // a window of a program on the user's never-touch list
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Top-level windows in Z order, topmost first (hidden ones included).
    virtual void TopLevelWindows(std::vector<WinHandle>& out) = 0;
    // Title as GetWindowTextW reads it into 255 units (no message to other processes).
    virtual std::wstring SnapshotTitle(WinHandle w) = 0;
    // Title as GetWindowTextW reads it into 250 units (at most 249 characters).
    virtual std::wstring Caption(WinHandle w) = 0;
    virtual std::wstring ClassName(WinHandle w) = 0;
    virtual bool Rect(WinHandle w, WinRect& r) = 0;
    // File name of the window's process image, empty when it cannot be read.
    virtual std::wstring ExeName(WinHandle w) = 0;
    virtual bool IsWindow(WinHandle w) = 0;
    virtual bool IsVisible(WinHandle w) = 0;
    // Whether the window is one that nothing may touch, and why. A window never changes
    // its process, so the answer holds for the window's life.
    virtual Protection ClassifyProtection(WinHandle w) = 0;
    // The top-level window that a click at this screen point would reach; 0 for none.
    virtual WinHandle TopLevelAt(WinPoint p) = 0;
    // Brings the window to the top of the Z order (below always-on-top windows) without
    // activating it; false when that was not tried (a hung window would block the call).
    virtual bool BringUpWithoutActivating(WinHandle w) = 0;

    // Whether the window is minimised (a click at its rectangle would land elsewhere).
    virtual bool IsMinimized(WinHandle w) = 0;
    // Whether a cursor put at p would really be there: p lies on a monitor and inside the
    // rectangle the cursor is confined to.
    virtual bool PointOnScreen(WinPoint p) = 0;
    // Whether the user holds a mouse button down right now.
    virtual bool MouseButtonsHeld() = 0;
    // Whether input we inject can reach the window: its process runs at an integrity level
    // no higher than ours, as far as can be told (unknown counts as no).
    virtual bool MayInjectInputTo(WinHandle w) = 0;

    // Actions.
    virtual void SendGuarded(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;
    virtual void Post(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;
    // Terminates the window's process with exit code 0, but only while the window still
    // belongs to that process and its image file name is still exeName: a process id that
    // was reused in between is never ended.
    virtual void KillProcess(WinHandle w, const std::wstring& exeName) = 0;
    virtual bool GetCursor(WinPoint& p) = 0;
    // A click of the primary mouse button at `at`, the cursor moved there first and back to
    // `back` after, as one uninterruptible sequence of input.
    virtual void Click(WinPoint at, WinPoint back) = 0;
    virtual WinHandle FindTopLevel(const std::wstring& cls, const std::wstring& title) = 0;
    virtual WinHandle FindChild(WinHandle parent, const std::wstring& title) = 0;

    // Waiting: a monotonic clock in milliseconds, sleep, and handle what other threads and
    // programs send the UI thread meanwhile (never the user's input or posted commands: a
    // command could open a dialog whose message loop would hold the pass until it closes).
    virtual uint64_t NowMs() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    virtual void ProcessMessages() = 0;
};

}  // namespace kv
