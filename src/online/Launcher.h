// Starting things outside the program: a command line from a copy of our own access token
// (its integrity level lowered to Low unless asked to keep it), and the program's own restart
// through the desktop shell, so that the new instance is the shell's child and not ours.
// Opening pages is OpenPage (win/Shell.h).
#pragma once

#include <windows.h>

#include <string>

namespace kv {

// The restart's command line: "cmd.exe /c Explorer " followed by the path as it is
// (unquoted, no parameters: the new instance goes through the single-instance check).
std::wstring RestartCommandLine(const std::wstring& programPath);

// Runs RestartCommandLine(programPath) hidden, at Low integrity, and returns once the command
// interpreter has ended. A failed start is not reported.
void RestartViaShell(const std::wstring& programPath);

// Starts commandLine (found by the system's usual search) with STARTF_USESHOWWINDOW and
// SW_SHOWNORMAL or SW_HIDE. On Vista and later from a duplicate of this process's token
// (lowered to Low integrity unless keepIntegrity), on older systems with CreateProcessW.
// currentDirectory empty: the caller's own folder. Result: with waitForExit the child's exit
// code; without, the child's process handle, which the caller then owns; 0 when nothing was
// started.
DWORD RunCommandWithToken(const std::wstring& commandLine, bool keepIntegrity, bool showWindow,
                          const std::wstring& currentDirectory, bool waitForExit);

// Sets the token's integrity level to Low (S-1-16-4096); true on success.
bool SetLowIntegrity(HANDLE token);

// The system's major version, as this process sees it, is above 5.
bool IsVistaOrLater();

}  // namespace kv
