#include "win/RunningInstance.h"

namespace kv {

bool ShowRunningInstance(const wchar_t* className, UINT msg, BOOL(WINAPI* allowForeground)(DWORD)) {
    HWND running = FindWindowW(className, nullptr);
    if (!running) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(running, &pid);
    if (pid) allowForeground(pid);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(running, msg, 0, 0, SMTO_ABORTIFHUNG, kShowRunningTimeoutMs, &ignored);
    return true;
}

}  // namespace kv
