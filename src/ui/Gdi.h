// Move-only owners for the window-system objects the toolkit creates: windows, GDI
// objects, icons, menus. Each frees its object exactly once and is never copied.
#pragma once

#include <windows.h>

#include <utility>

namespace kv::ui {

template <typename T, auto Free, T Empty = T{}>
class Unique {
public:
    Unique() = default;
    explicit Unique(T h) : h_(h) {}
    Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, Empty)) {}
    Unique& operator=(Unique&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Empty));
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Empty; }
    // Gives the object up without freeing it (it was freed elsewhere, e.g. a child
    // window destroyed together with its parent).
    T release() { return std::exchange(h_, Empty); }
    void reset(T h = Empty) {
        if (h_ != Empty) Free(h_);
        h_ = h;
    }

private:
    T h_ = Empty;
};

namespace detail {
inline void FreeGdi(HGDIOBJ h) { DeleteObject(h); }
inline void FreeWindow(HWND h) { DestroyWindow(h); }
inline void FreeIcon(HICON h) { DestroyIcon(h); }
inline void FreeMenu(HMENU h) { DestroyMenu(h); }
inline void FreeDc(HDC h) { DeleteDC(h); }
}  // namespace detail

using UniqueHwnd = Unique<HWND, detail::FreeWindow>;
using UniqueHfont = Unique<HFONT, detail::FreeGdi>;
using UniqueHbrush = Unique<HBRUSH, detail::FreeGdi>;
using UniqueHbitmap = Unique<HBITMAP, detail::FreeGdi>;
using UniqueHicon = Unique<HICON, detail::FreeIcon>;
using UniqueHmenu = Unique<HMENU, detail::FreeMenu>;
using UniqueHdc = Unique<HDC, detail::FreeDc>;

}  // namespace kv::ui
