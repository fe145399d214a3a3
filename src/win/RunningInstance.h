// The program's instance already running for this user, reached through its main window.
#pragma once

#include <windows.h>

namespace kv {

// How long a second start waits for the running instance to handle its message. A running
// instance that hangs must not hang every later start with it.
inline constexpr UINT kShowRunningTimeoutMs = 5000;

// Finds the top-level window of that class and sends it `msg` (WPARAM 0, LPARAM 0), waiting
// until it is handled, at most kShowRunningTimeoutMs (not at all once the system counts it
// hung). Before the send, the window's process is allowed to take the
// foreground: the system grants it only to the process the user just started (this one),
// and a window that cannot come to the front only flashes its taskbar button. False when
// no such window exists. `allowForeground` is the system call; tests pass their own.
bool ShowRunningInstance(const wchar_t* className, UINT msg,
                         BOOL(WINAPI* allowForeground)(DWORD) = AllowSetForegroundWindow);

}  // namespace kv
