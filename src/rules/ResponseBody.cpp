/*
 * Decodes UTF-8 bytes to UTF-16 without ever failing: each byte that cannot start a well-formed
 * sequence yields one U+FFFD, and decoding resumes at the next byte. The return value tells
 * whether any replacement happened. DecodeResponseBody first bounds the input at kMaxResponseBytes
 * and at the first NUL, then decodes and drops leading byte-order marks.
 */
#include "rules/ResponseBody.h"

#include <cstdint>

namespace kv {

bool Utf8ToWideLenient(std::string_view bytes, std::wstring& out) {
    out.clear();
    out.reserve(bytes.size());
    bool valid = true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        uint32_t cp = 0;
        size_t len = 0;
        // Lead bytes 0x80 to 0xC1 and 0xF5 upward leave len at 0, so stray continuation bytes and
        // overlong two-byte leads fail below.
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            len = 4;
        }
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            // One replacement character for the lead byte; decoding goes on with the next.
            out += static_cast<wchar_t>(0xFFFD);
            valid = false;
            // Only the lead is skipped, so a truncated sequence such as E2 82 gives two
            // replacement characters, one per byte.
            ++i;
            continue;
        }
        // Example: U+1F600 becomes 0xF600 after the subtraction, giving high unit 0xD800 + 0x3D =
        // 0xD83D and low unit 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += len;
    }
    return valid;
}

ResponseText DecodeResponseBody(std::string_view bytes) {
    ResponseText r;
    // The length cut can split a multi-byte sequence at the end; that sequence then decodes as
    // U+FFFD and clears Utf8Valid.
    if (bytes.size() > kMaxResponseBytes) {
        bytes = bytes.substr(0, kMaxResponseBytes);
        r.Cut = true;
    }
    if (size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
        r.Cut = true;
    }
    r.Utf8Valid = Utf8ToWideLenient(bytes, r.Text);
    size_t bom = 0;
    while (bom < r.Text.size() && r.Text[bom] == static_cast<wchar_t>(0xFEFF)) ++bom;
    r.Text.erase(0, bom);
    return r;
}

}  // namespace kv
