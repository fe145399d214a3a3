// Dispatching the calling thread's pending messages once, as the waits of the scan and of
// the tests do, and waiting for an object while they keep flowing.
#pragma once

#include <windows.h>

namespace kv {

// Dispatches every pending message of the calling thread. A WM_QUIT met here is posted
// again so the main message loop still ends; the result says whether one was met.
inline bool DispatchPendingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return false;
}

// Waits for `object` at most timeoutMs, dispatching this thread's messages meanwhile, so the
// window stays alive and the scan keeps running. True once the object is signalled; false at
// the time-out or when a WM_QUIT came (it is posted again for the main loop).
inline bool WaitDispatching(HANDLE object, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        const DWORD left = static_cast<DWORD>(end - now);
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &object, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_OBJECT_0 + 1) return false;
        if (DispatchPendingMessages()) return false;
    }
}

}  // namespace kv
