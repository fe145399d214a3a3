#include "win/Win32Desktop.h"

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
