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

}  // namespace kv::ui
