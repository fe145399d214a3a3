// The four facts by which the scan and the window picker describe a foreign window (title,
// class, outer size, process file name), plus finding a process's main window and ending a
// window's process. None of these reports an error: a failed query gives an empty string,
// 0 or no effect.
#pragma once

#include <windows.h>

#include <string>

namespace kv {

// GetWindowTextW into 250 units: at most 249 characters; empty when the call returns 0.
std::wstring GetWindowCaption(HWND w);
// WM_GETTEXTLENGTH, then WM_GETTEXT with a capacity of 250. Reads controls of other
// processes too. Each message waits at most 1000 ms and gives up at once on a hung owner.
std::wstring GetWindowTextByMessage(HWND w);
// GetClassNameW with a capacity of 250; empty on failure.
std::wstring GetWindowClassName(HWND w);
// Outer width "*" outer height, e.g. 400*300; empty when the window is gone.
std::wstring GetWindowSizeText(HWND w);

// Full path of a process's image, e.g. C:\Windows\notepad.exe or \\server\share\x.exe; empty
// when it cannot be read. On Vista and later from the limited query right, which the system
// grants also for elevated and protected processes, and in the Win32 form (drive letters
// mapped later, network drives, UNC paths and mount points included). Older systems have
// neither: there the native path is mapped back through the drive table.
// openProcess: OpenProcess, or a stand-in in tests.
std::wstring GetProcessImagePathById(DWORD processId, HANDLE(WINAPI* openProcess)(DWORD, BOOL, DWORD) = OpenProcess);
// The same for the window's process.
std::wstring GetProcessImagePath(HWND w);
// \Device\HarddiskVolume2\x.exe -> C:\x.exe through a drive table built on first use (the way
// of systems older than Vista).
std::wstring DevicePathToDosPath(const std::wstring& nativePath);
// File name part of a path: after the last "\" or ":"; empty for "" or "C:".
std::wstring FileNamePart(const std::wstring& path);
// File name part of GetProcessImagePath, e.g. notepad.exe.
std::wstring GetWindowExeName(HWND w);

// First visible and enabled top-level window of the process in EnumWindows order; 0 when
// none, and for process id 0.
HWND FindProcessMainWindow(DWORD processId);
// Terminates the window's process with exit code 0, but only while, with the process open,
// the window still belongs to it and its image file name is still exeName (compared without
// regard to case): a process id reused since the window's process was looked at is never
// ended. Does nothing when the process cannot be opened.
void KillWindowProcess(HWND w, const std::wstring& exeName);

}  // namespace kv
