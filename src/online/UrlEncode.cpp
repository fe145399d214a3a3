/*
 * Converts text to UTF-8 and percent-encodes every byte except ASCII letters, digits and "-._",
 * writing a space as "+" or "%20" depending on spaceAsPlus.
 */
#include "online/UrlEncode.h"

#include "rules/StrUtil.h"

namespace kv {

std::wstring UrlEncode(std::wstring_view text, bool spaceAsPlus) {
    static const char hex[] = "0123456789ABCDEF";
    std::wstring out;
    for (unsigned char b : WideToUtf8(text)) {
        // Bytes are tested one at a time, so a multi-byte character becomes several escapes: "é"
        // (C3 A9) gives "%C3%A9".
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_') {
            out += static_cast<wchar_t>(b);
        } else if (b == ' ' && spaceAsPlus) {
            out += L'+';
        } else if (b == ' ') {
            out += L"%20";
        } else {
            out += L'%';
            // High nibble first: byte 0x2F gives "%2F".
            out += static_cast<wchar_t>(hex[b >> 4]);
            out += static_cast<wchar_t>(hex[b & 15]);
        }
    }
    return out;
}

}  // namespace kv
