// Dispatching the calling thread's pending messages once, as the waits of the scan and of
// the tests do.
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

}  // namespace kv
