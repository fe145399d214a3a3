/*
 * Implements the 1-based string helpers, UTF-8 and UTF-16 conversion, and line and number parsing;
 * the functions share no state. Utf8ToWide runs the lenient decoder and throws its output away on
 * any error. SplitLines cuts the text at a NUL before handing it to SplitAtLineBreaks.
 */
#include "rules/StrUtil.h"

#include <cstdint>
#include <limits>

namespace kv {

namespace {
wchar_t UpperAscii(wchar_t c) {
    // Only a to z are raised; every other character, including non-ASCII letters, stays as it is.
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}
}  // namespace

bool StrContains(std::wstring_view sub, std::wstring_view s) {
    // An empty sub never matches, not even inside an empty s.
    return !sub.empty() && s.find(sub) != std::wstring_view::npos;
}

bool StrContainsNoCase(std::wstring_view sub, std::wstring_view s) {
    std::wstring a(sub), b(s);
    for (auto& c : a) c = UpperAscii(c);
    for (auto& c : b) c = UpperAscii(c);
    return StrContains(a, b);
}

// Returns the 1-based position of the n-th occurrence of ch, or 0 when n is below 1 or there are
// fewer occurrences; CharPosN(L'*', L"800*600*x", 2) is 8.
int CharPosN(wchar_t ch, std::wstring_view s, int n) {
    if (n < 1) return 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ch && --n == 0) return static_cast<int>(i + 1);
    }
    return 0;
}

// Searches from the 1-based start and returns a 1-based position, but returns start - 1 rather
// than 0 when nothing is found. So PosFrom(L"b", L"abcb", 3) is 4 and PosFrom(L"x", L"abc", 2) is
// 1.
int PosFrom(std::wstring_view sub, std::wstring_view s, int start) {
    if (start < 1) start = 1;
    const size_t skip = static_cast<size_t>(start - 1);
    if (skip > s.size() || sub.empty()) return start - 1;
    const size_t p = s.substr(skip).find(sub);
    return p == std::wstring_view::npos ? start - 1 : start - 1 + static_cast<int>(p + 1);
}

std::wstring TextBetween(std::wstring_view s, std::wstring_view startMark, std::wstring_view endMark) {
    // The end mark is looked for only after the start mark. When it appears only earlier in s,
    // everything after the start mark is returned: L"]x[y" with "[" and "]" gives L"y".
    const size_t a = s.find(startMark);
    if (startMark.empty() || endMark.empty() || a == std::wstring_view::npos ||
        s.find(endMark) == std::wstring_view::npos)
        return {};
    std::wstring_view rest = s.substr(a + startMark.size());
    const size_t b = rest.find(endMark);
    return std::wstring(b == std::wstring_view::npos ? rest : rest.substr(0, b));
}

void SplitString(std::vector<std::wstring>& list, std::wstring_view text, wchar_t sep) {
    if (text.empty()) return;
    list.clear();
    size_t from = 0;
    for (size_t p; (p = text.find(sep, from)) != std::wstring_view::npos; from = p + 1)
        list.emplace_back(text.substr(from, p - from));
    // A separator at the very end yields a final empty entry: L"a|b|" split at '|' gives a, b and
    // an empty string.
    list.emplace_back(text.substr(from));
}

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
        // The lead byte fixes the sequence length and its payload bits. Lead bytes C0, C1 and F5
        // to FF, as well as stray continuation bytes, leave len at 0 and so fail.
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
        // A sequence cut short by the end of the input fails here, before any continuation byte is
        // read.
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
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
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

bool Utf8ToWide(std::string_view bytes, std::wstring& out) {
    if (Utf8ToWideLenient(bytes, out)) return true;
    // On failure out is emptied, so a caller never sees text with replacement characters in it.
    out.clear();
    return false;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Each element is read as a 16-bit code unit.
        uint32_t cp = static_cast<uint16_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
            (static_cast<uint16_t>(text[i + 1]) & 0xFC00) == 0xDC00) {
            // A high surrogate followed by a low one joins into one code point, and both units are
            // consumed.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        // The code point is encoded in one to four bytes according to its size: U+00E9 gives C3
        // A9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring_view::npos) text = text.substr(0, nul);
    return SplitAtLineBreaks(text);
}

std::vector<std::wstring> SplitAtLineBreaks(std::wstring_view text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF counts as one break, and a lone CR or LF also ends a line, so L"a\r\n\nb"
            // gives a, an empty line and b.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            start = i + 1;
        }
    }
    // A trailing break adds no empty last line, and empty text gives no lines at all.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool TryParseInt32(std::wstring_view text, int32_t& out) {
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) neg = text[i++] == L'-';
    // A sign with no digits after it fails, as does empty text.
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + (text[i] - L'0');
        // The bound allows 2147483648 so that -2147483648 can still be read; the range check after
        // the sign rejects that value when it is positive.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (neg) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace kv
