// Popup menus ("TPopupMenu"): items with a text, a handler, a check mark, a grey state and
// items of their own (a submenu). Shown at a screen point; the chosen item's handler runs
// after the menu has closed.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kv::ui {

struct MenuItem {
    std::wstring text;  // "-" is a separator
    std::function<void()> onClick;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> items;  // not empty: a submenu
};

// Shows the menu at pt (screen) for the owner window and runs the chosen item's handler.
// Returns true when an item was chosen.
bool ShowPopupMenu(HWND owner, POINT pt, const std::vector<MenuItem>& items);

}  // namespace kv::ui
