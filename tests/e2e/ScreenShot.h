// What the screen shows of a rectangle, pixel by pixel, for the end-to-end tests that look at
// the program's windows and its tray icon.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "ui/Gdi.h"

namespace kvtest {

struct Shot {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;  // row by row, top first
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Shot&) const = default;
    static int Luma(COLORREF c) { return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100; }
    // How far the colours are from grey: the largest difference between the channels of a pixel.
    int Colourfulness() const {
        int most = 0;
        for (COLORREF c : pixels) {
            const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
            const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
            most = std::max(most, hi - lo);
        }
        return most;
    }
};

// The screen's pixels in `r` (screen coordinates); empty when they cannot be read.
inline Shot CaptureScreen(const RECT& r) {
    Shot s;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return s;
    kv::ui::ScreenDc screen;
    kv::ui::UniqueHdc mem(CreateCompatibleDC(screen.get()));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    kv::ui::UniqueHbitmap dib(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!mem || !dib || !bits) return s;
    const HGDIOBJ old = SelectObject(mem.get(), dib.get());
    const bool copied = BitBlt(mem.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
    GdiFlush();
    SelectObject(mem.get(), old);
    if (!copied) return s;
    s.width = width;
    s.height = height;
    s.pixels.resize(static_cast<size_t>(width) * height);
    const auto* p = static_cast<const BYTE*>(bits);
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = RGB(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
    return s;
}

// A window's client area as the screen shows it.
inline Shot CaptureClient(HWND w) {
    RECT rc{};
    GetClientRect(w, &rc);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    return CaptureScreen({origin.x, origin.y, origin.x + rc.right, origin.y + rc.bottom});
}

// A whole window as the screen shows it.
inline Shot CaptureWindow(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return CaptureScreen(r);
}

}  // namespace kvtest
