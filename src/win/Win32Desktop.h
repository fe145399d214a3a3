// The scan's view of the real desktop: kv::Desktop over user32 and the window queries.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "rules/Desktop.h"

namespace kv {

inline HWND ToHwnd(WinHandle w) {
    return reinterpret_cast<HWND>(w);
}
inline WinHandle ToWinHandle(HWND w) {
    return reinterpret_cast<WinHandle>(w);
}

// The few system answers that decide about a click and that a test cannot vary on a real
// desktop (least of all under Wine, which knows no integrity levels): tests replace them.
struct InputFacts {
    // GetSystemMetrics(SM_SWAPBUTTON): the primary button is the physical right one.
    std::function<bool()> buttonsSwapped;
    // GetAsyncKeyState of each mouse button: the user holds one down.
    std::function<bool()> buttonHeld;
    // The integrity level (the RID of the mandatory label, e.g. 0x2000 for medium) of a
    // process's token; none when it cannot be read. Process id 0: our own.
    std::function<std::optional<DWORD>(DWORD processId)> integrityLevel;

    static InputFacts System();
};

class Win32Desktop final : public Desktop {
public:
    explicit Win32Desktop(InputFacts facts = InputFacts::System());

    void TopLevelWindows(std::vector<WinHandle>& out) override;
    std::wstring SnapshotTitle(WinHandle w) override;
    std::wstring Caption(WinHandle w) override;
    std::wstring ClassName(WinHandle w) override;
    bool Rect(WinHandle w, WinRect& r) override;
    std::wstring ExeName(WinHandle w) override;
    bool IsWindow(WinHandle w) override;
    bool IsVisible(WinHandle w) override;
    // Our own process; the shell (the process of the shell's desktop window); the process
    // image name (rules/Protection.h); then a process above our integrity level.
    Protection ClassifyProtection(WinHandle w) override;
    // WindowFromPoint's window, up to its top-level ancestor.
    WinHandle TopLevelAt(WinPoint p) override;
    // SetWindowPos to HWND_TOP with SWP_NOACTIVATE; not tried for a hung window, since the
    // call waits for the window's thread.
    bool BringUpWithoutActivating(WinHandle w) override;
    bool IsMinimized(WinHandle w) override;
    // MonitorFromPoint and GetClipCursor: SetCursorPos and injected moves are clipped to both.
    bool PointOnScreen(WinPoint p) override;
    bool MouseButtonsHeld() override;
    // UIPI drops input from a lower integrity level without an error.
    bool MayInjectInputTo(WinHandle w) override;

    // SendMessageTimeoutW, SMTO_ABORTIFHUNG, 1000 ms; the answer is not used.
    void SendGuarded(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void Post(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void KillProcess(WinHandle w, const std::wstring& exeName) override;
    bool GetCursor(WinPoint& p) override;
    // One SendInput: an absolute move to `at`, press and release of the primary button (the
    // physical right one when the buttons are swapped: injected button events are physical),
    // and the move back. Nothing the user does comes in between.
    void Click(WinPoint at, WinPoint back) override;
    // An empty class or title matches any (passed to FindWindowW as null).
    WinHandle FindTopLevel(const std::wstring& cls, const std::wstring& title) override;
    WinHandle FindChild(WinHandle parent, const std::wstring& title) override;

    uint64_t NowMs() override;
    void Sleep(uint32_t ms) override;
    // Handles the messages other threads send the calling thread; posted messages and input
    // wait for the message loop.
    void ProcessMessages() override;

private:
    std::optional<DWORD> OwnIntegrity();

    InputFacts facts_;
    bool ownIntegrityRead_ = false;
    std::optional<DWORD> ownIntegrity_;
};

}  // namespace kv
