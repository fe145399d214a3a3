#include "win/Queries.h"

#include <psapi.h>

#include <array>
#include <cwchar>

#include "rules/StrUtil.h"
#include "win/Handles.h"

namespace kv {

namespace {

// A hung window must not freeze the caller (the picker asks every 300 ms).
constexpr UINT kMessageTimeoutMs = 1000;

std::wstring UpToNul(const wchar_t* buf, size_t capacity) {
    size_t n = 0;
    while (n < capacity && buf[n] != L'\0') ++n;
    return std::wstring(buf, n);
}

wchar_t UpperAscii(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}

bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

using DriveTable = std::array<std::wstring, 26>;

// Built once per process: drives mapped later are not seen, which is fine for a scan that
// only wants file names.
const DriveTable& Drives() {
    static const DriveTable table = [] {
        DriveTable t;
        for (int i = 0; i < 26; ++i) {
            const wchar_t drive[3] = {static_cast<wchar_t>(L'A' + i), L':', L'\0'};
            wchar_t target[261] = {};
            if (QueryDosDeviceW(drive, target, 260) != 0) t[i] = UpToNul(target, 260);
        }
        return t;
    }();
    return table;
}

}  // namespace

std::wstring GetWindowCaption(HWND w) {
    wchar_t buf[250] = {};
    const int n = GetWindowTextW(w, buf, 250);
    if (n <= 0) return {};
    return UpToNul(buf, 250);
}

std::wstring GetWindowTextByMessage(HWND w) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length)) return {};
    if (static_cast<LONG_PTR>(length) <= 0) return {};
    wchar_t buf[252] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, 250, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                             &copied))
        return {};
    return UpToNul(buf, 252);
}

std::wstring GetWindowClassName(HWND w) {
    wchar_t buf[251] = {};
    if (GetClassNameW(w, buf, 250) <= 0) return {};
    return UpToNul(buf, 251);
}

std::wstring GetWindowSizeText(HWND w) {
    RECT r{};
    if (!GetWindowRect(w, &r)) return {};
    return std::to_wstring(r.right - r.left) + L"*" + std::to_wstring(r.bottom - r.top);
}

namespace {

using QueryFullProcessImageNameWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Looked up when first needed: Windows XP has no QueryFullProcessImageNameW, and the program
// must still start there.
QueryFullProcessImageNameWFn QueryFullImageName() {
    static const auto fn = reinterpret_cast<QueryFullProcessImageNameWFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
    return fn;
}

// The image path of an open process; empty when it cannot be read.
std::wstring ImagePathOf(HANDLE process) {
    if (auto query = QueryFullImageName()) {
        // Long paths are real (\\?\ folders, deep UNC shares): grow the buffer until it fits.
        for (DWORD capacity = MAX_PATH + 1; capacity <= 32768; capacity *= 4) {
            std::wstring buf(capacity, L'\0');
            DWORD size = capacity;
            if (query(process, 0, buf.data(), &size)) return buf.substr(0, size);
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        }
        return {};
    }
    wchar_t buf[261] = {};
    if (GetProcessImageFileNameW(process, buf, 261) == 0) return {};
    return DevicePathToDosPath(UpToNul(buf, 261));
}

}  // namespace

std::wstring GetProcessImagePathById(DWORD processId, HANDLE(WINAPI* openProcess)(DWORD, BOOL, DWORD)) {
    if (processId == 0) return {};
    // PROCESS_QUERY_LIMITED_INFORMATION exists from Vista on, as the query that needs it.
    const DWORD access = QueryFullImageName() ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION;
    unique_handle process(openProcess(access, FALSE, processId));
    if (!process) return {};
    return ImagePathOf(process.get());
}

std::wstring GetProcessImagePath(HWND w) {
    DWORD pid = 0;
    if (!w || GetWindowThreadProcessId(w, &pid) == 0) return {};
    return GetProcessImagePathById(pid);
}

std::wstring DevicePathToDosPath(const std::wstring& nativePath) {
    const DriveTable& drives = Drives();
    // The device part ends at the third backslash: \Device\HarddiskVolume2\...
    const int p = CharPosN(L'\\', nativePath, 3);
    std::wstring_view prefix = nativePath;
    std::wstring_view rest = nativePath;
    if (p > 0) {
        prefix = std::wstring_view(nativePath).substr(0, static_cast<size_t>(p - 1));
        rest = std::wstring_view(nativePath).substr(static_cast<size_t>(p - 1));
    }
    for (int i = 0; i < 26; ++i) {
        if (EqualsNoCaseAscii(prefix, drives[i])) {
            std::wstring out;
            out += static_cast<wchar_t>(L'A' + i);
            out += L':';
            out += rest;
            return out;
        }
    }
    return {};
}

std::wstring FileNamePart(const std::wstring& path) {
    const size_t p = path.find_last_of(L"\\:");
    return p == std::wstring::npos ? path : path.substr(p + 1);
}

std::wstring GetWindowExeName(HWND w) {
    return FileNamePart(GetProcessImagePath(w));
}

namespace {

struct MainWindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MainWindowCandidate(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<MainWindowSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == s->pid && IsWindowVisible(w) && IsWindowEnabled(w)) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindProcessMainWindow(DWORD processId) {
    if (processId == 0) return nullptr;
    MainWindowSearch search{processId, nullptr};
    EnumWindows(&MainWindowCandidate, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void KillWindowProcess(HWND w, const std::wstring& exeName) {
    DWORD pid = 0;
    if (!w || GetWindowThreadProcessId(w, &pid) == 0 || pid == 0) return;
    const DWORD query = QueryFullImageName() ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION;
    unique_handle process(OpenProcess(PROCESS_TERMINATE | query, FALSE, pid));
    if (!process) return;
    // The id was looked up before the process was opened: it may since have ended and its id
    // gone to another program. An open handle pins the process, so checking now that the
    // window still belongs to it and that it still runs the same image is enough.
    DWORD owner = 0;
    if (GetWindowThreadProcessId(w, &owner) == 0 || owner != pid) return;
    if (exeName.empty() || _wcsicmp(FileNamePart(ImagePathOf(process.get())).c_str(), exeName.c_str()) != 0) return;
    TerminateProcess(process.get(), 0);
}

}  // namespace kv
