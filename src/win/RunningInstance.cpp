#include "win/RunningInstance.h"

namespace kv {

bool ShowRunningInstance(const wchar_t* className, UINT msg, BOOL(WINAPI* allowForeground)(DWORD)) {
    HWND running = FindWindowW(className, nullptr);
    if (!running) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(running, &pid);
    if (pid) allowForeground(pid);
    SendMessageW(running, msg, 0, 0);
    return true;
}

}  // namespace kv
