// The owners the toolkit uses for window-system objects: the program's move-only handle
// types, under the names the toolkit's headers use, plus menus and memory DCs.
#pragma once

#include <windows.h>

#include "win/Handles.h"

namespace kv::ui {

using UniqueHwnd = kv::unique_hwnd;
using UniqueHfont = kv::unique_hfont;
using UniqueHbrush = kv::unique_hbrush;
using UniqueHbitmap = kv::unique_hbitmap;
using UniqueHicon = kv::unique_hicon;
using UniqueHmenu = kv::UniqueAny<HMENU, kv::NullIsEmpty<HMENU, &::DestroyMenu>>;
using UniqueHdc = kv::UniqueAny<HDC, kv::NullIsEmpty<HDC, &::DeleteDC>>;

// The screen's DC for measuring, released when it goes; the font selected into it is put
// back first.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (old_) SelectObject(dc_, old_);
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return dc_; }
    void Select(HGDIOBJ font) {
        HGDIOBJ prev = SelectObject(dc_, font);
        if (!old_) old_ = prev;
    }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

}  // namespace kv::ui
