/*
 * Decides whether an address may be opened as a web page, and resolves a redirect's Location
 * against the current address. Both work on the text alone. IsWebAddress checks the scheme prefix
 * without regard to case, rejects white space and control characters, and requires a host.
 * ResolveLocation picks a case from the first characters of the Location and joins it with the
 * scheme, origin or folder of the current address.
 */
#include "rules/WebAddress.h"

#include <cstdint>

namespace kv {

namespace {

bool StartsWithNoCase(std::wstring_view s, std::wstring_view lowerPrefix) {
    if (s.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        wchar_t c = s[i];
        // Only s is folded to lower case, so lowerPrefix must already be lower case.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// The length of "scheme:" when the text starts with one (RFC 3986 letters, digits, "+-."
// after a first letter), else 0.
size_t SchemeLength(std::wstring_view s) {
    // The first character must be a letter. Text with no colon, or with any other character before
    // the colon, has no scheme.
    if (s.empty() || !((s[0] >= L'a' && s[0] <= L'z') || (s[0] >= L'A' && s[0] <= L'Z'))) return 0;
    for (size_t i = 1; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (c == L':') return i + 1;
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
                        c == L'-' || c == L'.';
        if (!ok) return 0;
    }
    return 0;
}

}  // namespace

bool IsWebAddress(std::wstring_view address) {
    size_t rest = 0;
    if (StartsWithNoCase(address, L"http://"))
        rest = 7;
    else if (StartsWithNoCase(address, L"https://"))
        rest = 8;
    else
        return false;
    // The check covers every character, prefix included, so a space or tab anywhere refuses the
    // address.
    for (wchar_t c : address)
        if (static_cast<uint32_t>(c) <= 0x20 || c == 0x7F) return false;
    // A host must come before any port, path, query or fragment.
    return rest < address.size() && address.find_first_of(L":/?#\\", rest) != rest;
}

std::wstring ResolveLocation(std::wstring_view current, std::wstring_view location) {
    if (location.empty()) return std::wstring();
    // Any Location with its own scheme is returned unchanged, not only http and https ones.
    if (SchemeLength(location) > 0) return std::wstring(location);
    const size_t scheme = SchemeLength(current);  // "http:" or "https:"
    if (location.size() >= 2 && location[0] == L'/' && location[1] == L'/')
        return std::wstring(current.substr(0, scheme)) + std::wstring(location);
    // The origin: scheme, "//" and the host with its port.
    const size_t hostStart = scheme + 2;
    const size_t pathStart = current.find_first_of(L"/?#", hostStart);
    const std::wstring_view origin = current.substr(0, pathStart);
    if (location[0] == L'/') return std::wstring(origin) + std::wstring(location);
    const std::wstring_view pathAndQuery =
        pathStart == std::wstring_view::npos ? std::wstring_view() : current.substr(pathStart);
    const std::wstring_view path = pathAndQuery.substr(0, pathAndQuery.find_first_of(L"?#"));
    if (location[0] == L'?')
        return std::wstring(origin) + std::wstring(path.empty() ? L"/" : path) + std::wstring(location);
    const size_t lastSlash = path.rfind(L'/');
    const std::wstring_view folder = lastSlash == std::wstring_view::npos ? L"/" : path.substr(0, lastSlash + 1);
    return std::wstring(origin) + std::wstring(folder) + std::wstring(location);
}

}  // namespace kv
