// The WinHTTP calls whose answers depend on the user's system (its Windows version, its proxy
// settings, its TLS update), so that tests can stand in for what Wine cannot show. Kept apart
// from online/Http.h because winhttp.h must not meet wininet.h in one file.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include <string>

#include "online/ResponseBody.h"

namespace kv {

struct HttpSystemCalls {
    using OpenFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
    using IeProxyConfigFn = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
    using ProxyForUrlFn = BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*);
    using SetOptionFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);

    // WinHttpOpen: refuses WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY before Windows 8.1.
    OpenFn open = WinHttpOpen;
    // The user's proxy settings (Internet Options) and the proxy an auto-proxy script or
    // WPAD names for a URL: what the requests use where the automatic proxy is refused.
    IeProxyConfigFn ieProxyConfig = WinHttpGetIEProxyConfigForCurrentUser;
    ProxyForUrlFn proxyForUrl = WinHttpGetProxyForUrl;
    // WinHttpSetOption: refuses TLS 1.1 and 1.2 in WINHTTP_OPTION_SECURE_PROTOCOLS on a
    // Windows 7 without update KB3140245.
    SetOptionFn setOption = WinHttpSetOption;
};

// HttpGetBody (online/Http.h) through these calls.
bool HttpGetBody(const std::wstring& url, unsigned readTimeoutMs, ResponseText& out, const HttpSystemCalls& calls);

}  // namespace kv
