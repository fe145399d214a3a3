// Drives the real Kestrevo.exe from outside, as a user's desktop would: its own folder, the
// registry values it keeps, its windows, message boxes and list views read across processes.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "portable/TempFiles.h"
#include "support/TestSupport.h"
#include "win/Handles.h"
#include "win/Registry.h"

namespace kvtest {

using kv::kSettingsKey;
inline const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Whole-file bytes, as the portable tests write them.
using kv::test::WriteBytes;

// Registry --------------------------------------------------------------------------------

inline void CleanRegistry() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    kv::unique_hkey k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, k.put()) == ERROR_SUCCESS)
        RegDeleteValueW(k.get(), L"KESTREVO");
}

// The raw value as a string (REG_SZ) or decimal text (REG_DWORD); false when missing.
inline bool ReadRegValue(const wchar_t* key, const wchar_t* name, std::wstring& out) {
    kv::unique_hkey k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, k.put()) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    BYTE data[4096] = {};
    DWORD size = sizeof data - 2;
    const LONG rc = RegQueryValueExW(k.get(), name, nullptr, &type, data, &size);
    if (rc != ERROR_SUCCESS) return false;
    if (type == REG_DWORD) {
        out = std::to_wstring(*reinterpret_cast<DWORD*>(data));
    } else {
        out.assign(reinterpret_cast<wchar_t*>(data), size / sizeof(wchar_t));
        while (!out.empty() && out.back() == L'\0') out.pop_back();
    }
    return true;
}

// Settings are stored as the settings store writes booleans; both a number and "True"/"False"
// texts are understood here.
inline bool SettingIsFalse(const std::wstring& v) {
    return v == L"0" || v == L"False" || v == L"false";
}
inline bool SettingIsTrue(const std::wstring& v) {
    return v == L"1" || v == L"True" || v == L"true";
}

inline kv::unique_hkey CreateSettingsKey() {
    kv::unique_hkey k;
    RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, k.put(), nullptr);
    return k;
}

inline void WriteSetting(const wchar_t* name, bool value) {
    const kv::unique_hkey k = CreateSettingsKey();
    if (!k) return;
    DWORD v = value ? 1 : 0;
    RegSetValueExW(k.get(), name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
}

inline void WriteSettingString(const wchar_t* name, const std::wstring& value) {
    const kv::unique_hkey k = CreateSettingsKey();
    if (!k) return;
    RegSetValueExW(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Windows ---------------------------------------------------------------------------------

inline std::wstring WindowText(HWND w) {
    wchar_t buf[1024] = {};
    // WM_GETTEXT works across processes for any window class.
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, std::size(buf), reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 3000,
                             &got))
        return std::wstring();
    return std::wstring(buf, got);
}

inline std::wstring ClassOf(HWND w) {
    wchar_t buf[256] = {};
    int n = GetClassNameW(w, buf, 256);
    return std::wstring(buf, n > 0 ? n : 0);
}

inline DWORD PidOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

// Enumeration callbacks are CALLBACK (stdcall on i686), which a lambda cannot be.
inline BOOL CALLBACK CollectWindow(HWND w, LPARAM lp) {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
    return TRUE;
}

inline std::vector<HWND> AllTopLevels() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    return all;
}

inline std::vector<HWND> TopLevelsOf(DWORD pid) {
    std::vector<HWND> out;
    for (HWND w : AllTopLevels())
        if (PidOf(w) == pid) out.push_back(w);
    return out;
}

inline std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&out));
    return out;
}

inline HWND ChildByText(HWND parent, const std::wstring& text, const wchar_t* cls = nullptr) {
    for (HWND w : Descendants(parent))
        if ((!cls || ClassOf(w) == cls) && WindowText(w) == text) return w;
    return nullptr;
}

// A message box of the process that shows `text` (title and text both count).
inline HWND FindMessageBox(DWORD pid, const std::wstring& text) {
    for (HWND w : TopLevelsOf(pid)) {
        if (ClassOf(w) != L"#32770" || !IsWindowVisible(w)) continue;
        if (WindowText(w) == text) return w;
        for (HWND c : Descendants(w))
            if (WindowText(c) == text) return w;
    }
    return nullptr;
}

inline HWND WaitMessageBox(DWORD pid, const std::wstring& text, DWORD timeoutMs = 10000) {
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindMessageBox(pid, text)) != nullptr; }, timeoutMs);
    return box;
}

// Presses a message box button (IDOK, IDYES, IDNO) the way its own button would.
inline void AnswerMessageBox(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// A buffer in another process, for messages whose parameter points at a structure (list
// view, header and tooltip messages read and write their structures where the control lives).
class RemoteBuffer {
public:
    RemoteBuffer(HWND of, size_t size) : size_(size) {
        proc_.reset(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, PidOf(of)));
        if (proc_) at_ = VirtualAllocEx(proc_.get(), nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (at_) VirtualFreeEx(proc_.get(), at_, 0, MEM_RELEASE);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Ok() const { return at_ != nullptr; }
    LPARAM Param(size_t offset = 0) const { return reinterpret_cast<LPARAM>(static_cast<BYTE*>(at_) + offset); }
    void Write(const void* data, size_t n, size_t offset = 0) const {
        if (at_ && offset + n <= size_)
            WriteProcessMemory(proc_.get(), static_cast<BYTE*>(at_) + offset, data, n, nullptr);
    }
    void Read(void* data, size_t n, size_t offset = 0) const {
        if (at_ && offset + n <= size_)
            ReadProcessMemory(proc_.get(), static_cast<BYTE*>(at_) + offset, data, n, nullptr);
    }

private:
    kv::unique_handle proc_;
    void* at_ = nullptr;
    size_t size_;
};

// Cells of report list view rows of another process, read through its own memory.
inline std::vector<std::vector<std::wstring>> ReadListRows(HWND lv, int first, int count, int columns) {
    std::vector<std::vector<std::wstring>> rows;
    const size_t textChars = 512;
    const RemoteBuffer buf(lv, sizeof(LVITEMW) + textChars * sizeof(wchar_t));
    if (!buf.Ok()) return rows;
    for (int i = first; i < first + count; ++i) {
        std::vector<std::wstring> cells;
        for (int c = 0; c < columns; ++c) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.iSubItem = c;
            item.pszText = reinterpret_cast<wchar_t*>(buf.Param(sizeof(LVITEMW)));
            item.cchTextMax = static_cast<int>(textChars);
            buf.Write(&item, sizeof item);
            const int n = static_cast<int>(SendMessageW(lv, LVM_GETITEMTEXTW, i, buf.Param()));
            std::wstring text(textChars, L'\0');
            buf.Read(text.data(), textChars * sizeof(wchar_t), sizeof(LVITEMW));
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
            cells.push_back(text);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

inline std::vector<std::vector<std::wstring>> ReadListView(HWND lv, int columns) {
    return ReadListRows(lv, 0, static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0)), columns);
}

inline std::vector<std::wstring> ReadListRow(HWND lv, int row, int columns) {
    auto rows = ReadListRows(lv, row, 1, columns);
    return rows.empty() ? std::vector<std::wstring>{} : rows.front();
}

// Selects one row of a list view of another process (-1 clears the selection).
inline void SelectListRow(HWND lv, int row) {
    const RemoteBuffer buf(lv, sizeof(LVITEMW));
    if (!buf.Ok()) return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    buf.Write(&item, sizeof item);
    SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), buf.Param());
    if (row >= 0) {
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        buf.Write(&item, sizeof item);
        SendMessageW(lv, LVM_SETITEMSTATE, row, buf.Param());
    }
}

// The bounds of a list view row, in the list's client area.
inline RECT ListRowRect(HWND lv, int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    RemoteBuffer buf(lv, sizeof r);
    buf.Write(&r, sizeof r);
    if (!SendMessageW(lv, LVM_GETITEMRECT, row, buf.Param())) return RECT{};
    buf.Read(&r, sizeof r);
    return r;
}

// A list view's header, the bounds of one of its items (in the header's client area), and
// the sort arrow it shows there (HDF_SORTUP, HDF_SORTDOWN or 0).
inline HWND ListHeader(HWND lv) {
    return reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
}

inline RECT HeaderItemRect(HWND header, int item) {
    RECT r{};
    RemoteBuffer buf(header, sizeof r);
    if (!SendMessageW(header, HDM_GETITEMRECT, item, buf.Param())) return RECT{};
    buf.Read(&r, sizeof r);
    return r;
}

inline int HeaderSortArrow(HWND header, int item) {
    HDITEMW h{};
    h.mask = HDI_FORMAT;
    RemoteBuffer buf(header, sizeof h);
    buf.Write(&h, sizeof h);
    if (!SendMessageW(header, HDM_GETITEMW, item, buf.Param())) return -1;
    buf.Read(&h, sizeof h);
    return h.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

// Real mouse input --------------------------------------------------------------------------

// Mouse input at a screen point, absolute as a mouse sends it: an event without a point lands
// wherever the cursor is, and in Wine's virtual desktop a press sent right after SetCursorPos
// can still land at the old place.
inline void MouseAt(POINT pt, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(pt.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(pt.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

// A click at a point of a window's client area: the cursor goes there first, then the
// button goes down and up, as a hand does it.
inline void ClickAt(HWND w, POINT client, bool right = false) {
    POINT pt = client;
    ClientToScreen(w, &pt);
    MouseAt(pt, 0);
    WaitUntil(
        [&] {
            POINT now{};
            return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
        },
        2000);
    MouseAt(pt, right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
    MouseAt(pt, right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
}

// Process ---------------------------------------------------------------------------------

// Kestrevo.exe with a PublicData.txt (unless told otherwise) in a temporary folder of its own.
class AppFolder {
public:
    explicit AppFolder(const std::string& publicData, bool withPublicData = true) {
        CopyFileW(ProgramPath(L"Kestrevo.exe").c_str(), Exe().c_str(), FALSE);
        if (withPublicData) WriteBytes(File(L"PublicData.txt"), publicData);
    }
    std::wstring Dir() const { return dir_.Path(); }
    std::wstring File(const std::wstring& name) const { return dir_.File(name); }
    std::wstring Exe() const { return dir_.File(L"Kestrevo.exe"); }

    // Starts Kestrevo from the test's own folder: it must make its folder current itself.
    Process Start(const std::wstring& args = L"") const {
        Process p;
        std::wstring cmd = QuoteArg(Exe());
        if (!args.empty()) cmd += L" " + args;
        p.Start(cmd);
        return p;
    }

private:
    TempDir dir_;
};

// Exit code after the process ended, or -1 when it is still running after the time-out.
inline long WaitExit(const Process& p, DWORD timeoutMs = 10000) {
    if (!p.Wait(timeoutMs)) return -1;
    return static_cast<long>(p.ExitCode());
}

inline HWND FindMainWindow(DWORD pid) {
    for (HWND w : TopLevelsOf(pid))
        if (ClassOf(w) == L"TFrmDizedAV") return w;
    return nullptr;
}

// A press and release of the left button at a point of a window's client area, as the mouse
// would send them (windowless controls get them through the window they sit on).
inline void ClickClient(HWND w, POINT pt) {
    LPARAM at = MAKELPARAM(pt.x, pt.y);
    PostMessageW(w, WM_MOUSEMOVE, 0, at);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w, WM_LBUTTONUP, 0, at);
}

// Scan passes -----------------------------------------------------------------------------

// The number of scan passes the main window has run (ticks and event passes alike), or -1
// when it does not answer.
inline long long QueryPasses(HWND main) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(main, kv::WM_KVQUERYPASSES, 0, 0, SMTO_ABORTIFHUNG, 3000, &n)) return -1;
    return static_cast<long long>(n);
}

// How a test shows that something did NOT happen: call it right after posting the stimulus to
// Kestrevo's window thread (a click, a key, the answer to one of its boxes), then check that
// nothing changed. It waits until the main window has started two more scan passes than it
// had run when called. A thread takes its timer messages only once no posted message waits,
// so a tick that starts after the stimulus was posted comes after the stimulus and everything
// its handling posted in turn (a save, say) were handled. The count read here can belong to a
// pass under way, and the next pass can be one a window event asked for before the stimulus:
// the second pass from here is the one that proves it. False when the count does not get that
// far in time: the scan is off, or Kestrevo hangs or has ended.
inline bool WaitPastStimulus(HWND main, DWORD timeoutMs = 10000) {
    const long long from = QueryPasses(main);
    if (from < 0) return false;
    return WaitUntil([&] { return QueryPasses(main) >= from + 2; }, timeoutMs, 20);
}

// Tray ------------------------------------------------------------------------------------

// The hidden window that receives the tray icon's notifications.
inline HWND FindTrayWindow(DWORD pid) {
    for (HWND w : TopLevelsOf(pid))
        if (ClassOf(w) == L"KvTrayWindow") return w;
    return nullptr;
}

inline constexpr UINT kTrayCallbackMessage = WM_APP + 0x3F0;  // the icon's callback message
inline constexpr UINT kTrayIconId = 1;

// The icon as the notification area reports a mouse event on it.
inline void TrayMouse(DWORD pid, UINT mouseMsg) {
    if (HWND tray = FindTrayWindow(pid)) PostMessageW(tray, kTrayCallbackMessage, kTrayIconId, mouseMsg);
}

// The open popup menu of the process, if any.
inline HWND FindOpenMenu(DWORD pid) {
    for (HWND w : TopLevelsOf(pid))
        if (ClassOf(w) == L"#32768" && IsWindowVisible(w)) return w;
    return nullptr;
}

enum TrayMenuItem { TrayShowItem, TrayQuitItem };

// Opens the tray menu with a right-button release on the icon and picks an item with the
// keyboard, as a user can: Down selects the first item ("显示"), Up the last ("退出").
inline bool ChooseTrayMenuItem(DWORD pid, TrayMenuItem item) {
    TrayMouse(pid, WM_RBUTTONUP);
    HWND menu = nullptr;
    if (!WaitUntil([&] { return (menu = FindOpenMenu(pid)) != nullptr; }, 5000)) return false;
    PostMessageW(menu, WM_KEYDOWN, item == TrayShowItem ? VK_DOWN : VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    return WaitUntil([&] { return FindOpenMenu(pid) == nullptr; }, 5000);
}

// Picks an item of a popup menu that opens (or is open) in the process, with the keyboard as
// a user can: for each level, the item's place among the menu's items (separators do not
// count, the first is 0); a submenu opens with Right. Home first, so an item the cursor
// happens to rest on does not count. False when no menu came or it did not close.
inline bool ChooseMenuItem(DWORD pid, std::initializer_list<int> path) {
    HWND menu = nullptr;
    if (!WaitUntil([&] { return (menu = FindOpenMenu(pid)) != nullptr; }, 5000)) return false;
    // The menu's loop takes every key of its thread, whichever of its windows it is posted to.
    size_t level = 0;
    for (int place : path) {
        if (level++ == 0) PostMessageW(menu, WM_KEYDOWN, VK_HOME, 0);
        for (int i = 0; i < place; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        // A submenu opens with its first item chosen.
        PostMessageW(menu, WM_KEYDOWN, level < path.size() ? VK_RIGHT : VK_RETURN, 0);
    }
    return WaitUntil([&] { return FindOpenMenu(pid) == nullptr; }, 5000);
}

// The tray menu, opened with a right-button release on the icon, and one of its items.
inline bool ChooseTrayMenu(DWORD pid, std::initializer_list<int> path) {
    TrayMouse(pid, WM_RBUTTONUP);
    return ChooseMenuItem(pid, path);
}

// The notification area's hint of one icon: the tooltip window that shows it, its text, and
// where the icon sits on the screen.
struct TrayTip {
    HWND tooltip = nullptr;
    std::wstring text;
    RECT icon{};  // screen
};

// Every icon hint the notification area holds. Wine's notification area (explorer.exe) keeps
// a tooltip window per icon whose tool is the icon's place on the tray window; it keeps the
// tooltips of icons that went, too, so a test tells its icon's hint by the text it changed to.
inline std::vector<TrayTip> TrayTips() {
    std::vector<TrayTip> tips;
    for (HWND w : AllTopLevels()) {
        if (ClassOf(w) != L"tooltips_class32" || SendMessageW(w, TTM_GETTOOLCOUNT, 0, 0) < 1) continue;
        const size_t textChars = 256;
        RemoteBuffer buf(w, sizeof(TTTOOLINFOW) + textChars * sizeof(wchar_t));
        if (!buf.Ok()) continue;
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.lpszText = reinterpret_cast<wchar_t*>(buf.Param(sizeof ti));
        buf.Write(&ti, sizeof ti);
        if (!SendMessageW(w, TTM_ENUMTOOLSW, 0, buf.Param())) continue;
        buf.Read(&ti, sizeof ti);
        std::wstring text(textChars, L'\0');
        buf.Read(text.data(), textChars * sizeof(wchar_t), sizeof ti);
        text.resize(wcsnlen(text.c_str(), textChars));
        TrayTip tip{w, text, ti.rect};
        MapWindowPoints(ti.hwnd, nullptr, reinterpret_cast<POINT*>(&tip.icon), 2);
        tips.push_back(tip);
    }
    return tips;
}

// Balloon tips the notification area shows: visible tooltip windows of any process that
// carry this text.
inline std::vector<HWND> VisibleBalloons(const std::wstring& text) {
    std::vector<HWND> out;
    for (HWND w : AllTopLevels())
        if (IsWindowVisible(w) && ClassOf(w) == L"tooltips_class32" && WindowText(w).find(text) != std::wstring::npos)
            out.push_back(w);
    return out;
}

// The number the counter "已拦截" shows (its four digit pictures), or -1 when a digit is not
// drawn or the window does not answer.
inline int ShownCounter(HWND main) {
    int shown = 0;
    for (int picture = 4; picture >= 1; --picture) {
        DWORD_PTR digit = static_cast<DWORD_PTR>(-1);
        if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, picture, 0, SMTO_ABORTIFHUNG, 3000, &digit)) return -1;
        const int d = static_cast<int>(static_cast<LRESULT>(digit));
        if (d < 0 || d > 9) return -1;
        shown = shown * 10 + d;
    }
    return shown;
}

inline HWND WaitMainWindow(DWORD pid, DWORD timeoutMs = 10000) {
    HWND w = nullptr;
    WaitUntil([&] { return (w = FindMainWindow(pid)) != nullptr; }, timeoutMs);
    return w;
}

}  // namespace kvtest
