// Shared set-up of the toolkit tests: an application whose error box records instead of
// showing, and a hidden borderless form to put controls on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/App.h"
#include "ui/Form.h"

namespace kv::uitest {

inline std::vector<std::wstring>& ErrorBoxes() {
    static std::vector<std::wstring> boxes;
    return boxes;
}

inline LPARAM Pt(int x, int y) {
    return MAKELPARAM(x, y);
}

// Sends a mouse message to a window as the system would deliver it.
inline void Mouse(HWND w, UINT msg, int x, int y, WPARAM keys = 0) {
    SendMessageW(w, msg, keys, Pt(x, y));
}

struct AppFixture {
    AppFixture() {
        ErrorBoxes().clear();
        app.title = L"Kestrevo";
        app.exceptionHook = [](const std::wstring& text) { ErrorBoxes().push_back(text); };
    }
    ui::Application app;
};

inline ui::FormCreateArgs HiddenFormArgs(int w = 300, int h = 200) {
    ui::FormCreateArgs a;
    a.clientWidth = w;
    a.clientHeight = h;
    a.taskbarButton = false;
    return a;
}

}  // namespace kv::uitest
