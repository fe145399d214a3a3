#include "win/Win32Desktop.h"

#include <algorithm>
#include <vector>

#include "rules/Protection.h"
#include "win/Handles.h"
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

std::optional<DWORD> TokenIntegrity(DWORD pid) {
    unique_handle process(pid == 0 ? nullptr : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (pid != 0 && !process) return std::nullopt;
    unique_handle token;
    if (!OpenProcessToken(pid == 0 ? GetCurrentProcess() : process.get(), TOKEN_QUERY, token.put()))
        return std::nullopt;
    DWORD bytes = 0;
    GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &bytes);
    if (bytes < sizeof(TOKEN_MANDATORY_LABEL)) return std::nullopt;
    std::vector<unsigned char> buf(bytes);
    if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buf.data(), bytes, &bytes)) return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buf.data())->Label.Sid;
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return std::nullopt;
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
}

// A point of the virtual screen in SendInput's absolute coordinates (0 to 65535 across it),
// rounded up so that the system's mapping back lands on the pixel itself.
LONG Normalized(LONG v, int origin, int extent) {
    if (extent <= 0) return 0;
    const LONGLONG n = ((static_cast<LONGLONG>(v) - origin) * 65536 + extent - 1) / extent;
    return static_cast<LONG>(std::clamp<LONGLONG>(n, 0, 65535));
}

INPUT MouseInput(DWORD flags, WinPoint p = {}) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_MOVE) {
        in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
        in.mi.dx = Normalized(p.x, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
        in.mi.dy = Normalized(p.y, GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    }
    return in;
}
}  // namespace

InputFacts InputFacts::System() {
    InputFacts f;
    f.buttonsSwapped = [] { return GetSystemMetrics(SM_SWAPBUTTON) != 0; };
    f.buttonHeld = [] {
        // Physical buttons, which is what the user holds whatever the mapping.
        for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2})
            if (GetAsyncKeyState(vk) & 0x8000) return true;
        return false;
    };
    f.integrityLevel = TokenIntegrity;
    return f;
}

Win32Desktop::Win32Desktop(InputFacts facts) : facts_(std::move(facts)) {}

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

std::wstring Win32Desktop::Caption(WinHandle w) {
    return GetWindowCaption(ToHwnd(w));
}

std::wstring Win32Desktop::ClassName(WinHandle w) {
    return GetWindowClassName(ToHwnd(w));
}

bool Win32Desktop::Rect(WinHandle w, WinRect& r) {
    RECT rc{};
    if (!GetWindowRect(ToHwnd(w), &rc)) return false;
    r = WinRect{rc.left, rc.top, rc.right, rc.bottom};
    return true;
}

std::wstring Win32Desktop::ExeName(WinHandle w) {
    return GetWindowExeName(ToHwnd(w));
}

bool Win32Desktop::IsWindow(WinHandle w) {
    return ::IsWindow(ToHwnd(w)) != FALSE;
}

bool Win32Desktop::IsVisible(WinHandle w) {
    return ::IsWindowVisible(ToHwnd(w)) != FALSE;
}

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
    const Protection byName = ProtectionByExeName(FileNamePart(GetProcessImagePathById(pid)));
    if (byName != Protection::None) return byName;
    // An elevated program while we are not: our close requests and clicks would be dropped.
    const std::optional<DWORD> own = OwnIntegrity(), theirs = facts_.integrityLevel(pid);
    if (own && theirs && *theirs > *own) return Protection::HigherIntegrity;
    return Protection::None;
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
    SendMessageTimeoutW(ToHwnd(w), msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &ignored);
}

void Win32Desktop::Post(WinHandle w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    PostMessageW(ToHwnd(w), msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

std::optional<DWORD> Win32Desktop::OwnIntegrity() {
    // Our own level does not change while we run.
    if (!ownIntegrityRead_) {
        ownIntegrity_ = facts_.integrityLevel(0);
        ownIntegrityRead_ = true;
    }
    return ownIntegrity_;
}

bool Win32Desktop::IsMinimized(WinHandle w) {
    return IsIconic(ToHwnd(w)) != FALSE;
}

bool Win32Desktop::PointOnScreen(WinPoint p) {
    const POINT pt{p.x, p.y};
    if (MonitorFromPoint(pt, MONITOR_DEFAULTTONULL) == nullptr) return false;
    RECT clip{};
    return GetClipCursor(&clip) && PtInRect(&clip, pt);
}

bool Win32Desktop::MouseButtonsHeld() {
    return facts_.buttonHeld();
}

bool Win32Desktop::MayInjectInputTo(WinHandle w) {
    const DWORD pid = ProcessOf(ToHwnd(w));
    if (pid == 0) return false;
    const std::optional<DWORD> own = OwnIntegrity(), theirs = facts_.integrityLevel(pid);
    return own && theirs && *theirs <= *own;
}

void Win32Desktop::KillProcess(WinHandle w, const std::wstring& exeName) {
    KillWindowProcess(ToHwnd(w), exeName);
}

bool Win32Desktop::GetCursor(WinPoint& p) {
    POINT pt{};
    if (!GetCursorPos(&pt)) return false;
    p = WinPoint{pt.x, pt.y};
    return true;
}

void Win32Desktop::Click(WinPoint at, WinPoint back) {
    const bool swapped = facts_.buttonsSwapped();
    INPUT seq[4] = {
        MouseInput(MOUSEEVENTF_MOVE, at),
        MouseInput(swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN),
        MouseInput(swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP),
        MouseInput(MOUSEEVENTF_MOVE, back),
    };
    SendInput(4, seq, sizeof(INPUT));
}

WinHandle Win32Desktop::FindTopLevel(const std::wstring& cls, const std::wstring& title) {
    return ToWinHandle(FindWindowW(cls.empty() ? nullptr : cls.c_str(), title.empty() ? nullptr : title.c_str()));
}

WinHandle Win32Desktop::FindChild(WinHandle parent, const std::wstring& title) {
    return ToWinHandle(FindWindowExW(ToHwnd(parent), nullptr, nullptr, title.c_str()));
}

uint64_t Win32Desktop::NowMs() {
    return GetTickCount64();
}

void Win32Desktop::Sleep(uint32_t ms) {
    ::Sleep(ms);
}

void Win32Desktop::ProcessMessages() {
    // Sent messages only. A user command dispatched here could open a modal dialog, and the
    // pass would stand still inside its message loop until the dialog closes.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

}  // namespace kv
