#include "online/Launcher.h"

#include <stdexcept>
#include <vector>

#include "win/Handles.h"
#include "win/Messages.h"

namespace kv {

namespace {

const wchar_t kLowIntegritySid[] = L"S-1-16-4096";
const wchar_t kAdvapi[] = L"Advapi32.dll";

// CreateProcessWithTokenW and ConvertStringSidToSidW are looked up when called, with the
// library loaded just for the call, so the program still starts where they do not exist.
using ConvertStringSidToSidWFn = BOOL(WINAPI*)(LPCWSTR, PSID*);

template <typename Fn>
Fn Lookup(const unique_hmodule& lib, const char* name) {
    if (!lib) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib.get(), name)));
}

BOOL WINAPI CallCreateProcessWithToken(HANDLE token, DWORD logonFlags, LPCWSTR application, LPWSTR commandLine,
                                       DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                       LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
    if (!IsVistaOrLater()) throw std::runtime_error("CreateProcessWithToken Cannot be called in XP!");
    unique_hmodule lib(LoadLibraryW(kAdvapi));
    auto fn = Lookup<ProcessStartCalls::WithTokenFn>(lib, "CreateProcessWithTokenW");
    if (!fn) return FALSE;
    return fn(token, logonFlags, application, commandLine, creationFlags, environment, currentDirectory, si, pi);
}

BOOL CallConvertStringSidToSid(LPCWSTR text, PSID* sid) {
    if (!IsVistaOrLater()) throw std::runtime_error("ConvertStringSidToSid Cannot be called in XP!");
    unique_hmodule lib(LoadLibraryW(kAdvapi));
    auto fn = Lookup<ConvertStringSidToSidWFn>(lib, "ConvertStringSidToSidW");
    if (!fn) return FALSE;
    return fn(text, sid);
}

// One start of commandLine; the child's process handle, or empty when nothing started.
unique_handle StartCommand(const std::wstring& commandLine, bool keepIntegrity, bool showWindow,
                           const std::wstring& currentDirectory, const ProcessStartCalls& calls) {
    const auto withToken = calls.withToken ? calls.withToken : CallCreateProcessWithToken;
    const auto asUser = calls.asUser ? calls.asUser : CreateProcessAsUserW;
    const auto plain = calls.plain ? calls.plain : CreateProcessW;

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = showWindow ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION pi{};
    const wchar_t* dir = currentDirectory.empty() ? nullptr : currentDirectory.c_str();
    // CreateProcess may write into the command line: each attempt gets a fresh copy.
    std::vector<wchar_t> cmd;
    auto fresh = [&] {
        cmd.assign(commandLine.begin(), commandLine.end());
        cmd.push_back(L'\0');
        pi = PROCESS_INFORMATION{};
        return cmd.data();
    };

    BOOL started = FALSE;
    if (IsVistaOrLater()) {
        unique_handle own, copy;
        if (OpenProcessToken(GetCurrentProcess(), MAXIMUM_ALLOWED, own.put()) &&
            DuplicateTokenEx(own.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, copy.put())) {
            // When lowering fails the child runs with the unchanged copy.
            if (!keepIntegrity) SetLowIntegrity(copy.get());
            started = withToken(copy.get(), 0, nullptr, fresh(), 0, nullptr, dir, &si, &pi);
            // Without the impersonate privilege (every process not elevated) Windows refuses
            // the call above with ERROR_PRIVILEGE_NOT_HELD. A copy of our own token, lowered
            // or not, needs no privilege with CreateProcessAsUserW.
            if (!started)
                started = asUser(copy.get(), nullptr, fresh(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                                 nullptr, dir, &si, &pi);
        }
    }
    // Older systems, and the last way where the token could not be used: a plain start with
    // our own rights.
    if (!started)
        started = plain(nullptr, fresh(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, dir, &si, &pi);
    if (!started || !pi.hProcess) return unique_handle();
    unique_handle thread(pi.hThread);
    return unique_handle(pi.hProcess);
}

}  // namespace

std::wstring RestartCommandLine(const std::wstring& programPath) {
    // The shared Windows folder, also under Terminal Services (GetWindowsDirectory may give a
    // user's private one there).
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return std::wstring();
    std::wstring folder(windows, n);
    if (folder.back() != L'\\') folder += L'\\';
    return L"\"" + folder + L"explorer.exe\" \"" + programPath + L"\"";
}

bool RestartViaShell(const std::wstring& programPath, const ProcessStartCalls& calls, DWORD waitMs) {
    const std::wstring commandLine = RestartCommandLine(programPath);
    if (commandLine.empty()) return false;
    unique_handle explorer = StartCommand(commandLine, false, false, std::wstring(), calls);
    if (!explorer) return false;
    // explorer.exe hands the program to the running shell and ends; a shell that is busy
    // must not freeze this window, and one that never answers must not hold it for ever.
    WaitDispatching(explorer.get(), waitMs);
    return true;
}

bool IsVistaOrLater() {
    const DWORD version = GetVersion();
    return LOBYTE(LOWORD(version)) > 5;
}

bool SetLowIntegrity(HANDLE token, BOOL(WINAPI* setInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD)) {
    PSID sid = nullptr;
    if (!CallConvertStringSidToSid(kLowIntegritySid, &sid) || !sid) return false;
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Sid = sid;
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    // The record (16 bytes on 64-bit Windows, 8 on 32-bit) followed by the SID it points to.
    const BOOL ok = setInformation(token, TokenIntegrityLevel, &label,
                                   static_cast<DWORD>(sizeof(TOKEN_MANDATORY_LABEL) + GetLengthSid(sid)));
    LocalFree(sid);
    return ok != FALSE;
}

DWORD RunCommandWithToken(const std::wstring& commandLine, bool keepIntegrity, bool showWindow,
                          const std::wstring& currentDirectory, bool waitForExit, const ProcessStartCalls& calls) {
    unique_handle process = StartCommand(commandLine, keepIntegrity, showWindow, currentDirectory, calls);
    if (!process) return 0;
    if (!waitForExit) return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(process.release()));
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

}  // namespace kv
