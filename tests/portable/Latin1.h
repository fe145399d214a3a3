// A stand-in for the system's ANSI code page in the portable tests: ISO 8859-1, which holds
// U+0000..U+00FF, so both directions are known byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "rules/History.h"

namespace kv::test {

inline AnsiCodec Latin1() {
    return AnsiCodec{[](std::string_view b) {
                         std::wstring w;
                         for (unsigned char c : b) w += static_cast<wchar_t>(c);
                         return w;
                     },
                     [](std::wstring_view w, std::string& out) {
                         bool exact = true;
                         out.clear();
                         for (wchar_t c : w) {
                             exact = exact && c <= 0xFF;
                             out += c <= 0xFF ? static_cast<char>(c) : '?';
                         }
                         return exact;
                     }};
}

}  // namespace kv::test
