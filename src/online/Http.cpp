#include "online/Http.h"

#include <windows.h>

#include <winhttp.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "online/HttpHandles.h"
#include "online/HttpSystem.h"
#include "rules/WebAddress.h"

namespace kv {

namespace {

const int kMaxRedirects = 15;
const wchar_t kAgent[] = L"Kestrevo/3.01";

// WINHTTP_FLAG_SECUREPROTOCOL_TLS1, _TLS1_1 and _TLS1_2 (MinGW's winhttp.h lacks them).
constexpr DWORD kTls10 = 0x00000080;
constexpr DWORD kTls11 = 0x00000200;
constexpr DWORD kTls12 = 0x00000800;

// One time budget for the whole request, redirects included: every WinHTTP wait gets what is
// left of it, so a host that accepts and then trickles (or never answers), or a chain of slow
// redirects, cannot hold the caller longer.
class Deadline {
public:
    explicit Deadline(unsigned ms) : end_(GetTickCount64() + ms) {}
    bool Passed() const { return GetTickCount64() >= end_; }
    int Left() const {
        ULONGLONG now = GetTickCount64();
        return now >= end_ ? 1 : static_cast<int>(end_ - now);
    }

private:
    ULONGLONG end_;
};

bool SetTimeouts(HINTERNET h, const Deadline& d, const HttpSystemCalls& calls) {
    int left = d.Left();
    if (!WinHttpSetTimeouts(h, left, left, left, left)) return false;
    // Waiting for the response headers has a time-out of its own (90 s by default).
    DWORD headersLeft = static_cast<DWORD>(left);
    calls.setOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersLeft, sizeof headersLeft);
    return true;
}

// Strings WinHTTP hands out are freed with GlobalFree.
struct GlobalText {
    LPWSTR text = nullptr;
    GlobalText() = default;
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text) GlobalFree(text);
    }
    LPWSTR* put() {
        if (text) GlobalFree(text);
        text = nullptr;
        return &text;
    }
};

LPWSTR GlobalCopy(LPCWSTR text) {
    if (!text) return nullptr;
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, bytes));
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

// The user's proxy settings, as Internet Options hold them for the current connection.
struct UserProxy {
    bool autoDetect = false;
    GlobalText autoConfigUrl, proxy, bypass;

    void Read(const HttpSystemCalls& calls) {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c{};
        if (!calls.ieProxyConfig(&c)) return;
        autoDetect = c.fAutoDetect != FALSE;
        *autoConfigUrl.put() = c.lpszAutoConfigUrl;
        *proxy.put() = c.lpszProxy;
        *bypass.put() = c.lpszProxyBypass;
    }
};

// The proxy for one request to `url` as the user's settings say (Windows 7 and 8, where
// WinHTTP does not read them itself): the auto-proxy script (detected by WPAD or named), and
// where there is none or it finds nothing, the fixed proxy server. No setting: direct.
struct ProxyChoice {
    bool named = false;
    GlobalText proxy, bypass;
};

void ChooseProxy(HINTERNET resolver, const std::wstring& url, const UserProxy& user, const HttpSystemCalls& calls,
                 ProxyChoice& choice) {
    if (user.autoDetect || user.autoConfigUrl.text) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (user.autoDetect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (user.autoConfigUrl.text) {
            options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = user.autoConfigUrl.text;
        }
        // A script behind the company's sign-in gets the user's own credentials.
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        if (calls.proxyForUrl(resolver, url.c_str(), &options, &info)) {
            *choice.proxy.put() = info.lpszProxy;
            *choice.bypass.put() = info.lpszProxyBypass;
            choice.named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && choice.proxy.text;
            return;
        }
    }
    if (user.proxy.text) {
        choice.named = true;
        *choice.proxy.put() = GlobalCopy(user.proxy.text);
        *choice.bypass.put() = GlobalCopy(user.bypass.text);
    }
}

// The parts of an absolute http or https address that a request needs.
struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // path and query
};

bool Crack(const std::wstring& url, Target& t) {
    // The URL also travels as a header line: control characters would end that line early.
    for (wchar_t c : url)
        if (static_cast<unsigned>(c) < 0x20 || c == 0x7F) return false;
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = static_cast<DWORD>(-1);
    uc.dwHostNameLength = static_cast<DWORD>(-1);
    uc.dwUrlPathLength = static_cast<DWORD>(-1);
    uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &uc)) return false;
    if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!uc.lpszHostName || uc.dwHostNameLength == 0) return false;
    t.secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
    t.host.assign(uc.lpszHostName, uc.dwHostNameLength);
    t.port = uc.nPort;
    t.object.clear();
    if (uc.lpszUrlPath) t.object.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
    if (uc.lpszExtraInfo) t.object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (t.object.empty()) t.object = L"/";
    return true;
}

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::wstring LocationHeader(HINTERNET request) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::wstring();
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return std::wstring();
    value.resize(bytes / sizeof(wchar_t));
    return value;
}

}  // namespace

bool HttpGetBody(const std::wstring& url, unsigned readTimeoutMs, ResponseText& out, const HttpSystemCalls& calls) {
    out = ResponseText{};
    Target target;
    if (!Crack(url, target)) return false;
    const Deadline deadline(readTimeoutMs);

    // Windows 8.1 and later find the user's proxy themselves (settings, script, WPAD). Older
    // systems refuse that access type; there the user's settings are read, and each request
    // goes through a session named after the proxy they give for its address. (Microsoft's
    // sample sets that proxy on the request instead; Wine ignores a proxy set there.)
    unique_hinternet session(
        calls.open(kAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    const bool automaticProxy = static_cast<bool>(session);
    unique_hinternet resolver;
    UserProxy user;
    if (!automaticProxy) {
        resolver.reset(
            calls.open(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!resolver) return false;
        user.Read(calls);
    }

    // Redirects are followed here rather than by WinHTTP, which would give each one fresh
    // time-outs.
    std::wstring current = url;
    for (int redirects = 0;; ++redirects) {
        if (!automaticProxy) {
            // Finding the script and running it counts against the budget too.
            if (!SetTimeouts(resolver.get(), deadline, calls)) return false;
            ProxyChoice proxy;
            ChooseProxy(resolver.get(), current, user, calls, proxy);
            if (deadline.Passed()) return false;
            session.reset(
                calls.open(kAgent, proxy.named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                           proxy.named ? proxy.proxy.text : WINHTTP_NO_PROXY_NAME,
                           proxy.named && proxy.bypass.text ? proxy.bypass.text : WINHTTP_NO_PROXY_BYPASS, 0));
            if (!session) return false;
            // Windows 7's WinHTTP speaks TLS 1.1 and 1.2 only when asked. Where update
            // KB3140245 is missing it does not know them and refuses the option: the request
            // then goes on with what the system offers. (Windows 8.1 and later offer them, and
            // TLS 1.3 where they have it, unasked.)
            DWORD protocols = kTls10 | kTls11 | kTls12;
            calls.setOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
        }
        if (!SetTimeouts(session.get(), deadline, calls)) return false;
        unique_hinternet connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
        if (!connection) return false;
        // HTTP/1.1 is WinHTTP's default.
        unique_hinternet request(WinHttpOpenRequest(connection.get(), L"GET", target.object.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    target.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return false;
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        if (!calls.setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects))
            return false;

        // The page refers to itself. (Given as a header line: Wine's WinHttpOpenRequest drops
        // its referrer argument.)
        const std::wstring headers = L"Content-Type: application/x-www-form-urlencoded\r\nReferer: " + url + L"\r\n";
        if (!SetTimeouts(request.get(), deadline, calls) ||
            !WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                0))
            return false;
        if (deadline.Passed() || !SetTimeouts(request.get(), deadline, calls) ||
            !WinHttpReceiveResponse(request.get(), nullptr))
            return false;

        DWORD status = 0, size = sizeof status;
        if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return false;
        if (IsRedirect(status)) {
            if (redirects == kMaxRedirects || deadline.Passed()) return false;
            const std::wstring next = ResolveLocation(current, LocationHeader(request.get()));
            const bool wasSecure = target.secure;
            if (!Crack(next, target)) return false;
            // Never from https down to plain http.
            if (wasSecure && !target.secure) return false;
            current = next;
            continue;
        }
        if (status < 200 || status > 299) return false;

        // One byte past the limit tells a body that was cut from one that fits exactly. Only
        // what has arrived is read each time, so a body that trickles in still meets the
        // deadline.
        std::string body;
        char chunk[16384];
        while (body.size() <= kMaxResponseBytes) {
            if (deadline.Passed()) return false;
            int left = deadline.Left();
            calls.setOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.get(), &available)) return false;
            if (available == 0) break;
            DWORD got = 0;
            if (!WinHttpReadData(request.get(), chunk, available < sizeof chunk ? available : sizeof chunk, &got))
                return false;
            if (got == 0) break;
            body.append(chunk, got);
        }
        out = DecodeResponseBody(body);
        return true;
    }
}

bool HttpGetBody(const std::wstring& url, unsigned readTimeoutMs, ResponseText& out) {
    return HttpGetBody(url, readTimeoutMs, out, HttpSystemCalls{});
}

std::wstring HttpGetText(const std::wstring& url, unsigned readTimeoutMs) {
    ResponseText r;
    if (!HttpGetBody(url, readTimeoutMs, r)) return std::wstring();
    return std::move(r.Text);
}

}  // namespace kv
