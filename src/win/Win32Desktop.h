// The scan's view of the real desktop: kv::Desktop over user32 and the window queries.
#pragma once

#include <windows.h>

#include "rules/Desktop.h"

namespace kv {

inline HWND ToHwnd(WinHandle w) { return reinterpret_cast<HWND>(w); }
inline WinHandle ToWinHandle(HWND w) { return reinterpret_cast<WinHandle>(w); }

class Win32Desktop final : public Desktop {
public:
    void TopLevelWindows(std::vector<WinHandle>& out) override;
    std::wstring SnapshotTitle(WinHandle w) override;
    std::wstring Caption(WinHandle w) override;
    std::wstring ClassName(WinHandle w) override;
    bool Rect(WinHandle w, WinRect& r) override;
    std::wstring ExeName(WinHandle w) override;
    bool IsWindow(WinHandle w) override;
    bool IsVisible(WinHandle w) override;
    // Our own process; the shell (the process of the shell's desktop window); then the
    // process image name (rules/Protection.h), read with the limited query right that also
    // opens the system's protected processes.
    Protection ClassifyProtection(WinHandle w) override;
    // WindowFromPoint's window, up to its top-level ancestor.
    WinHandle TopLevelAt(WinPoint p) override;
    // SetWindowPos to HWND_TOP with SWP_NOACTIVATE; not tried for a hung window, since the
    // call waits for the window's thread.
    bool BringUpWithoutActivating(WinHandle w) override;

    // SendMessageTimeoutW, SMTO_ABORTIFHUNG, 1000 ms; the answer is not used.
    void SendGuarded(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void Post(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void KillProcess(WinHandle w) override;
    bool GetCursor(WinPoint& p) override;
    void SetCursor(WinPoint p) override;
    // mouse_event with only LEFTDOWN or LEFTUP: the press acts at the cursor position.
    void MouseLeft(bool down, WinPoint p) override;
    // An empty class or title matches any (passed to FindWindowW as null).
    WinHandle FindTopLevel(const std::wstring& cls, const std::wstring& title) override;
    WinHandle FindChild(WinHandle parent, const std::wstring& title) override;

    void Sleep(uint32_t ms) override;
    // Dispatches every pending message of the calling thread. A WM_QUIT met here is posted
    // again so the main message loop still ends.
    void ProcessMessages() override;
};

}  // namespace kv
