// Pausing blocking from the tray: the menu's commands, and the icon and hint that say blocking
// is paused and until when.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/ProgramSession.h"
#include "ui/Gdi.h"
#include "ui/Menu.h"
#include "ui/TrayIcon.h"

namespace kv {

class PauseTray {
public:
    PauseTray(ui::TrayIcon* tray, HICON icon, std::wstring hint);

    // "暂停拦截" with its three lengths while blocking runs (greyed while it is off), or
    // "恢复拦截" while paused.
    std::vector<ui::MenuItem> MenuItems(ProgramSession& session) const;
    // The tray as the pause stands: the program's icon and hint, or a grey icon and a hint
    // that says until when (untilMs on the session's clock; 0: until resumed).
    void Show(bool paused, uint64_t untilMs, uint64_t nowMs);

    // The hint for a pause that ends at a local time ("" : until resumed).
    static std::wstring PausedHint(const std::wstring& untilText);

private:
    ui::TrayIcon* tray_;
    HICON icon_;  // the program's own (a shared resource icon)
    std::wstring hint_;
    ui::UniqueHicon grey_;
};

}  // namespace kv
