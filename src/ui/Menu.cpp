#include "ui/Menu.h"

#include "ui/Gdi.h"

namespace kv::ui {

namespace {

// Appends the items with command ids from `next` on; handlers[id - 1] is the item of id.
void Fill(HMENU menu, const std::vector<MenuItem>& items, std::vector<const MenuItem*>& handlers) {
    for (const MenuItem& item : items) {
        if (item.text == L"-") {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT state = (item.checked ? MF_CHECKED : 0) | (item.enabled ? 0 : MF_GRAYED);
        if (!item.items.empty()) {
            UniqueHmenu sub(CreatePopupMenu());
            Fill(sub.get(), item.items, handlers);
            // Once appended, the submenu is owned by its parent and destroyed with it.
            if (AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(sub.get()),
                            item.text.c_str()))
                sub.release();
            continue;
        }
        handlers.push_back(&item);
        AppendMenuW(menu, MF_STRING | state, handlers.size(), item.text.c_str());
    }
}

}  // namespace

bool ShowPopupMenu(HWND owner, POINT pt, const std::vector<MenuItem>& items) {
    if (items.empty()) return false;
    UniqueHmenu menu(CreatePopupMenu());
    std::vector<const MenuItem*> handlers;
    Fill(menu.get(), items, handlers);
    // The menu only closes on a click elsewhere when the owner is the foreground window.
    SetForegroundWindow(owner);
    const UINT cmd = static_cast<UINT>(
        TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0, owner, nullptr));
    // A posted message makes the owner's thread leave the menu mode cleanly.
    PostMessageW(owner, WM_NULL, 0, 0);
    if (cmd < 1 || cmd > handlers.size() || !handlers[cmd - 1]->onClick) return false;
    // The handler may change the menu the items came from.
    const std::function<void()> handler = handlers[cmd - 1]->onClick;
    handler();
    return true;
}

}  // namespace kv::ui
