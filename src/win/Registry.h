// The program's settings key and the one string reader every registry read goes through.
#pragma once

#include <windows.h>

#include <string>

namespace kv {

// The program's settings, under HKEY_CURRENT_USER.
inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\tessamir";

enum class RegString {
    Plain,          // REG_SZ only
    PlainOrExpand,  // REG_SZ, or REG_EXPAND_SZ read as it is stored (unexpanded)
};

// The string value `name` of an open key; false when it is missing or of another type. The
// text ends at the first NUL (stored data need not end with one). A value that another
// writer grows between the size query and the read is read again.
bool ReadRegString(HKEY key, const std::wstring& name, std::wstring& out, RegString types = RegString::PlainOrExpand);

}  // namespace kv
