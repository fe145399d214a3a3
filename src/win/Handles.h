// Move-only owners for everything we get from Win32 and must give back: each one frees its
// handle exactly once, on reset or destruction, and cannot be copied.
//
//   unique_handle    CloseHandle; NULL (and INVALID_HANDLE_VALUE) mean empty
//   unique_hfile     CloseHandle; for CreateFileW, whose failure value is INVALID_HANDLE_VALUE
//   unique_hkey      RegCloseKey (never wrap a predefined hive such as HKEY_CURRENT_USER)
//   unique_hwnd      DestroyWindow
//   unique_hfont, unique_hbitmap, unique_hbrush, unique_hrgn, unique_hgdiobj   DeleteObject
//   unique_hicon     DestroyIcon
//   unique_hmodule   FreeLibrary
//   unique_hwineventhook   UnhookWinEvent
// WinHTTP handles live in online/HttpHandles.h and the GDI+ token in win/GdiplusHandles.h, so
// this header pulls in nothing beyond windows.h.
#pragma once

#include <windows.h>

#include <utility>

namespace kv {

// Traits of one handle kind: the empty value, what counts as a live handle, how it is freed.
template <typename T, auto CloseFn>
struct NullIsEmpty {
    static T Empty() noexcept { return T{}; }
    static bool IsValid(T v) noexcept { return v != T{}; }
    static void Close(T v) noexcept { CloseFn(v); }
};

struct KernelHandleTraits {
    static HANDLE Empty() noexcept { return nullptr; }
    // GetCurrentProcess() returns the pseudo handle -1, which must never be closed either.
    static bool IsValid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};

struct FileHandleTraits : KernelHandleTraits {
    static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
};

template <typename T, typename Traits>
class UniqueAny {
public:
    UniqueAny() noexcept = default;
    explicit UniqueAny(T v) noexcept : v_(v) {}
    UniqueAny(UniqueAny&& other) noexcept : v_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    ~UniqueAny() { reset(); }

    T get() const noexcept { return v_; }
    explicit operator bool() const noexcept { return Traits::IsValid(v_); }

    // Gives up ownership without freeing.
    T release() noexcept { return std::exchange(v_, Traits::Empty()); }

    void reset(T v = Traits::Empty()) noexcept {
        const T old = std::exchange(v_, v);
        if (Traits::IsValid(old) && old != v) Traits::Close(old);
    }

    // For APIs that return the handle through an out parameter: frees the old one first.
    T* put() noexcept {
        reset();
        return &v_;
    }

    void swap(UniqueAny& other) noexcept { std::swap(v_, other.v_); }

private:
    T v_ = Traits::Empty();
};

using unique_handle = UniqueAny<HANDLE, KernelHandleTraits>;
using unique_hfile = UniqueAny<HANDLE, FileHandleTraits>;
using unique_hkey = UniqueAny<HKEY, NullIsEmpty<HKEY, &::RegCloseKey>>;
using unique_hwnd = UniqueAny<HWND, NullIsEmpty<HWND, &::DestroyWindow>>;
using unique_hfont = UniqueAny<HFONT, NullIsEmpty<HFONT, &::DeleteObject>>;
using unique_hbitmap = UniqueAny<HBITMAP, NullIsEmpty<HBITMAP, &::DeleteObject>>;
using unique_hbrush = UniqueAny<HBRUSH, NullIsEmpty<HBRUSH, &::DeleteObject>>;
using unique_hrgn = UniqueAny<HRGN, NullIsEmpty<HRGN, &::DeleteObject>>;
using unique_hgdiobj = UniqueAny<HGDIOBJ, NullIsEmpty<HGDIOBJ, &::DeleteObject>>;
using unique_hicon = UniqueAny<HICON, NullIsEmpty<HICON, &::DestroyIcon>>;
using unique_hmodule = UniqueAny<HMODULE, NullIsEmpty<HMODULE, &::FreeLibrary>>;
using unique_hwineventhook = UniqueAny<HWINEVENTHOOK, NullIsEmpty<HWINEVENTHOOK, &::UnhookWinEvent>>;

}  // namespace kv
