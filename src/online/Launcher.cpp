#include "online/Launcher.h"

#include <stdexcept>
#include <vector>

#include "win/Handles.h"

namespace kv {

namespace {

const wchar_t kRestartPrefix[] = L"cmd.exe /c Explorer ";
const wchar_t kLowIntegritySid[] = L"S-1-16-4096";
const wchar_t kAdvapi[] = L"Advapi32.dll";

// CreateProcessWithTokenW and ConvertStringSidToSidW are looked up when called, with the
// library loaded just for the call, so the program still starts where they do not exist.
using CreateProcessWithTokenWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                                LPPROCESS_INFORMATION);
using ConvertStringSidToSidWFn = BOOL(WINAPI*)(LPCWSTR, PSID*);

template <typename Fn>
Fn Lookup(const unique_hmodule& lib, const char* name) {
    if (!lib) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib.get(), name)));
}

BOOL CallCreateProcessWithToken(HANDLE token, LPWSTR commandLine, LPCWSTR currentDirectory, STARTUPINFOW* si,
                                PROCESS_INFORMATION* pi) {
    if (!IsVistaOrLater()) throw std::runtime_error("CreateProcessWithToken Cannot be called in XP!");
    unique_hmodule lib(LoadLibraryW(kAdvapi));
    auto fn = Lookup<CreateProcessWithTokenWFn>(lib, "CreateProcessWithTokenW");
    if (!fn) return FALSE;
    return fn(token, 0, nullptr, commandLine, 0, nullptr, currentDirectory, si, pi);
}

BOOL CallConvertStringSidToSid(LPCWSTR text, PSID* sid) {
    if (!IsVistaOrLater()) throw std::runtime_error("ConvertStringSidToSid Cannot be called in XP!");
    unique_hmodule lib(LoadLibraryW(kAdvapi));
    auto fn = Lookup<ConvertStringSidToSidWFn>(lib, "ConvertStringSidToSidW");
    if (!fn) return FALSE;
    return fn(text, sid);
}

}  // namespace

std::wstring RestartCommandLine(const std::wstring& programPath) {
    return kRestartPrefix + programPath;
}

void RestartViaShell(const std::wstring& programPath) {
    RunCommandWithToken(RestartCommandLine(programPath), false, false, std::wstring(), true);
}

bool IsVistaOrLater() {
    const DWORD version = GetVersion();
    return LOBYTE(LOWORD(version)) > 5;
}

bool SetLowIntegrity(HANDLE token) {
    PSID sid = nullptr;
    if (!CallConvertStringSidToSid(kLowIntegritySid, &sid) || !sid) return false;
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Sid = sid;
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    const BOOL ok = SetTokenInformation(token, TokenIntegrityLevel, &label,
                                        static_cast<DWORD>(sizeof(DWORD) * 2 + GetLengthSid(sid)));
    LocalFree(sid);
    return ok != FALSE;
}

DWORD RunCommandWithToken(const std::wstring& commandLine, bool keepIntegrity, bool showWindow,
                          const std::wstring& currentDirectory, bool waitForExit) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = showWindow ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION pi{};
    // CreateProcess may write into the command line.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    const wchar_t* dir = currentDirectory.empty() ? nullptr : currentDirectory.c_str();

    BOOL started = FALSE;
    if (IsVistaOrLater()) {
        unique_handle own, copy;
        if (!OpenProcessToken(GetCurrentProcess(), MAXIMUM_ALLOWED, own.put())) return 0;
        if (!DuplicateTokenEx(own.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, copy.put()))
            return 0;
        // When lowering fails the child runs with the unchanged copy.
        if (!keepIntegrity) SetLowIntegrity(copy.get());
        started = CallCreateProcessWithToken(copy.get(), cmd.data(), dir, &si, &pi);
    } else {
        started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, dir,
                                 &si, &pi);
    }
    if (!started || !pi.hProcess) return 0;
    unique_handle thread(pi.hThread);
    if (!waitForExit) return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pi.hProcess));
    unique_handle process(pi.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

}  // namespace kv
