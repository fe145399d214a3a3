#include "win/Win32Desktop.h"

#include "rules/Protection.h"
#include "win/Handles.h"
#include "win/Messages.h"
#include "win/Queries.h"

namespace kv {

namespace {
constexpr UINT kSendTimeoutMs = 1000;
// A window list that changes under the walk can, in theory, loop; no desktop has this many.
constexpr size_t kMaxTopLevelWindows = 65536;

BOOL CALLBACK CollectWindow(HWND w, LPARAM param) {
    auto* list = reinterpret_cast<std::vector<WinHandle>*>(param);
    list->push_back(ToWinHandle(w));
    return list->size() < kMaxTopLevelWindows;
}
DWORD ProcessOf(HWND w) {
    DWORD pid = 0;
    if (w) GetWindowThreadProcessId(w, &pid);
    return pid;
}

// File name of the process image; empty when the process cannot be opened even for the
// limited query (which the system grants for its protected processes too).
std::wstring ImageFileName(DWORD pid) {
    unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    wchar_t path[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
    return FileNamePart(std::wstring(path, size));
}
}  // namespace

void Win32Desktop::TopLevelWindows(std::vector<WinHandle>& out) {
    out.clear();
    // EnumWindows hands over the top-level windows in Z order, topmost first, from one
    // list taken at the start: the same windows a GetWindow(GW_HWNDFIRST/GW_HWNDNEXT) walk
    // visits, without a round trip per window and without the walk's risk of skipping or
    // repeating windows when the Z order changes under it.
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&out));
}

std::wstring Win32Desktop::SnapshotTitle(WinHandle w) {
    wchar_t buf[256] = {};
    if (GetWindowTextW(ToHwnd(w), buf, 255) <= 0) return {};
    return std::wstring(buf);  // up to the first NUL
}

std::wstring Win32Desktop::Caption(WinHandle w) { return GetWindowCaption(ToHwnd(w)); }

std::wstring Win32Desktop::ClassName(WinHandle w) { return GetWindowClassName(ToHwnd(w)); }

bool Win32Desktop::Rect(WinHandle w, WinRect& r) {
    RECT rc{};
    if (!GetWindowRect(ToHwnd(w), &rc)) return false;
    r = WinRect{rc.left, rc.top, rc.right, rc.bottom};
    return true;
}

std::wstring Win32Desktop::ExeName(WinHandle w) { return GetWindowExeName(ToHwnd(w)); }

bool Win32Desktop::IsWindow(WinHandle w) { return ::IsWindow(ToHwnd(w)) != FALSE; }

bool Win32Desktop::IsVisible(WinHandle w) { return ::IsWindowVisible(ToHwnd(w)) != FALSE; }

Protection Win32Desktop::ClassifyProtection(WinHandle w) {
    const HWND h = ToHwnd(w);
    const DWORD pid = ProcessOf(h);
    if (pid == 0) return Protection::None;  // gone: nothing left to protect or to act on
    if (pid == GetCurrentProcessId()) return Protection::OwnProcess;
    // The shell need not be explorer.exe: whatever process owns the shell's desktop window
    // (Progman) is the shell, with its taskbar. Without one (no shell running, or Wine, whose
    // explorer.exe owns the desktop window itself) the desktop window's process stands in.
    // A few calls only: the scan asks this for every window it is about to act on.
    const HWND desktop = GetDesktopWindow();
    if (h == desktop) return Protection::ShellWindow;
    const HWND shell = GetShellWindow();
    if (pid == ProcessOf(shell ? shell : desktop)) return Protection::ShellWindow;
    return ProtectionByExeName(ImageFileName(pid));
}

WinHandle Win32Desktop::TopLevelAt(WinPoint p) {
    const HWND at = WindowFromPoint(POINT{p.x, p.y});
    return at ? ToWinHandle(GetAncestor(at, GA_ROOT)) : 0;
}

bool Win32Desktop::BringUpWithoutActivating(WinHandle w) {
    const HWND h = ToHwnd(w);
    if (IsHungAppWindow(h)) return false;
    return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
}

void Win32Desktop::SendGuarded(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(ToHwnd(w), msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored);
}

void Win32Desktop::Post(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    PostMessageW(ToHwnd(w), msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

void Win32Desktop::KillProcess(WinHandle w) { KillWindowProcess(ToHwnd(w)); }

bool Win32Desktop::GetCursor(WinPoint& p) {
    POINT pt{};
    if (!GetCursorPos(&pt)) return false;
    p = WinPoint{pt.x, pt.y};
    return true;
}

void Win32Desktop::SetCursor(WinPoint p) { SetCursorPos(p.x, p.y); }

void Win32Desktop::MouseLeft(bool down, WinPoint p) {
    // Without MOUSEEVENTF_MOVE the coordinates are not a motion: the press lands where
    // SetCursor put the cursor.
    mouse_event(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP, static_cast<DWORD>(p.x),
                static_cast<DWORD>(p.y), 0, 0);
}

WinHandle Win32Desktop::FindTopLevel(const std::wstring& cls, const std::wstring& title) {
    return ToWinHandle(
        FindWindowW(cls.empty() ? nullptr : cls.c_str(), title.empty() ? nullptr : title.c_str()));
}

WinHandle Win32Desktop::FindChild(WinHandle parent, const std::wstring& title) {
    return ToWinHandle(FindWindowExW(ToHwnd(parent), nullptr, nullptr, title.c_str()));
}

void Win32Desktop::Sleep(uint32_t ms) { ::Sleep(ms); }

void Win32Desktop::ProcessMessages() { DispatchPendingMessages(); }

}  // namespace kv
