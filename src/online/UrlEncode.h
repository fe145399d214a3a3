#pragma once
#include <string>
#include <string_view>

namespace kv {
// Percent-encodes the UTF-8 bytes of text; letters, digits and "-._" stay as they are.
std::wstring UrlEncode(std::wstring_view text, bool spaceAsPlus);
}  // namespace kv
