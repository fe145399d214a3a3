// The owner of a WinHTTP handle (session, connection or request). Kept apart from
// win/Handles.h because winhttp.h must not meet wininet.h in one file.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include "win/Handles.h"

namespace kv {

using unique_hinternet = UniqueAny<HINTERNET, NullIsEmpty<HINTERNET, &::WinHttpCloseHandle>>;

}  // namespace kv
