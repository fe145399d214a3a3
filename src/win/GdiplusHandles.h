// The owner of the token GdiplusStartup hands out. Kept apart from win/Handles.h because
// gdiplus.h drags in the COM headers.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include "win/Handles.h"

namespace kv {

struct GdiplusTokenTraits {
    static ULONG_PTR Empty() noexcept { return 0; }
    static bool IsValid(ULONG_PTR t) noexcept { return t != 0; }
    static void Close(ULONG_PTR t) noexcept { Gdiplus::GdiplusShutdown(t); }
};

// Usage: unique_gdiplus_token token; Gdiplus::GdiplusStartup(token.put(), &input, nullptr);
using unique_gdiplus_token = UniqueAny<ULONG_PTR, GdiplusTokenTraits>;

}  // namespace kv
