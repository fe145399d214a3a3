// What a form asks of the skinned frame drawn over it. The skin layer (Skin.h) builds on
// forms, so forms know the frame only through this.
#pragma once

#include <windows.h>

namespace kv::ui {

class SkinFrame {
public:
    virtual ~SkinFrame() = default;
    virtual void PaintFrame(HDC dc, const RECT& client) = 0;
    // Sees each message of the form first; true when it handled it (result set).
    virtual bool FilterMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
};

}  // namespace kv::ui
