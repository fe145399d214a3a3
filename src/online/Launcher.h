// Starting things outside the program: a command line from a copy of our own access token
// (its integrity level lowered to Low unless asked to keep it), and the program's own restart
// through the desktop shell, so that the new instance is the shell's child and not ours.
// Opening pages is OpenPage (win/Shell.h).
#pragma once

#include <windows.h>

#include <string>

namespace kv {

// The three system calls that start a process, in the order the launcher tries them. Tests
// and test programs hand in stand-ins for the refusals Windows gives and Wine does not.
struct ProcessStartCalls {
    using WithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                      LPPROCESS_INFORMATION);
    using AsUserFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                   LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
    using PlainFn = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                  LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
    WithTokenFn withToken = nullptr;  // null: CreateProcessWithTokenW, looked up when called
    AsUserFn asUser = nullptr;        // null: CreateProcessAsUserW
    PlainFn plain = nullptr;          // null: CreateProcessW
};

// The calls the program uses: the system's own. Defined in a file of its own
// (ProcessStarts.cpp), so that a test program can link its own in its place.
const ProcessStartCalls& SystemProcessStarts();

// The restart's command line: the system's explorer.exe by its full path, then the program
// path in quotation marks and no parameters (the new instance goes through the
// single-instance check). No command interpreter is involved, so nothing in the path (&, ^,
// %NAME%, parentheses) is interpreted, and no program planted beside ours runs instead.
// Empty when the Windows folder cannot be found.
std::wstring RestartCommandLine(const std::wstring& programPath);

// How long the restart waits for explorer.exe to hand the program to the shell.
inline constexpr DWORD kRestartWaitMs = 10000;

// Runs RestartCommandLine(programPath) hidden, at Low integrity where that works, and waits
// (at most waitMs, dispatching this thread's messages meanwhile) for explorer.exe to end.
// True when it was started; false when nothing could be started.
bool RestartViaShell(const std::wstring& programPath, const ProcessStartCalls& calls = SystemProcessStarts(),
                     DWORD waitMs = kRestartWaitMs);

// Starts commandLine with STARTF_USESHOWWINDOW and SW_SHOWNORMAL or SW_HIDE. On Vista and
// later from a duplicate of this process's token (lowered to Low integrity unless
// keepIntegrity): with CreateProcessWithTokenW, which needs the impersonate privilege that a
// non-elevated process lacks; failing that with CreateProcessAsUserW and the same copy;
// failing that plainly with CreateProcessW. On older systems plainly. currentDirectory empty:
// the caller's own folder. Result: with waitForExit the child's exit code; without, the
// child's process handle, which the caller then owns; 0 when nothing was started.
DWORD RunCommandWithToken(const std::wstring& commandLine, bool keepIntegrity, bool showWindow,
                          const std::wstring& currentDirectory, bool waitForExit,
                          const ProcessStartCalls& calls = SystemProcessStarts());

// Sets the token's integrity level to Low (S-1-16-4096); true on success. setInformation is
// the system call; tests pass their own.
bool SetLowIntegrity(HANDLE token, BOOL(WINAPI* setInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID,
                                                                DWORD) = SetTokenInformation);

// The system's major version, as this process sees it, is above 5.
bool IsVistaOrLater();

}  // namespace kv
