#include "win/Http.h"

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "win/HttpHandles.h"

namespace kv {

namespace {

const int kMaxRedirects = 15;

// One time budget for the whole request: every WinHTTP wait gets what is left of it, so a
// host that accepts and then trickles (or never answers) cannot hold the caller longer.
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

bool SetTimeouts(HINTERNET h, const Deadline& d) {
    int left = d.Left();
    if (!WinHttpSetTimeouts(h, left, left, left, left)) return false;
    // Waiting for the response headers has a time-out of its own (90 s by default).
    DWORD headersLeft = static_cast<DWORD>(left);
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersLeft, sizeof headersLeft);
    return true;
}

}  // namespace

bool HttpGetBody(const std::wstring& url, unsigned readTimeoutMs, ResponseText& out) {
    out = ResponseText{};
    if (url.empty()) return false;
    // The URL also travels as a header line: control characters would end that line early.
    for (wchar_t c : url)
        if (static_cast<unsigned>(c) < 0x20 || c == 0x7F) return false;
    const Deadline deadline(readTimeoutMs);

    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = static_cast<DWORD>(-1);
    uc.dwHostNameLength = static_cast<DWORD>(-1);
    uc.dwUrlPathLength = static_cast<DWORD>(-1);
    uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &uc)) return false;
    if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!uc.lpszHostName || uc.dwHostNameLength == 0) return false;
    const std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring object;
    if (uc.lpszUrlPath) object.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
    if (uc.lpszExtraInfo) object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    unique_hinternet session(WinHttpOpen(L"Kestrevo/3.01", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session || !SetTimeouts(session.get(), deadline)) return false;
    DWORD redirects = kMaxRedirects;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

    unique_hinternet connection(WinHttpConnect(session.get(), host.c_str(), uc.nPort, 0));
    if (!connection) return false;
    // HTTP/1.1 is WinHTTP's default.
    unique_hinternet request(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return false;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

    // The page refers to itself. (Given as a header line: Wine's WinHttpOpenRequest drops
    // its referrer argument.)
    const std::wstring headers = L"Content-Type: application/x-www-form-urlencoded\r\nReferer: " + url + L"\r\n";
    if (!SetTimeouts(request.get(), deadline) ||
        !WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return false;
    if (deadline.Passed() || !SetTimeouts(request.get(), deadline) || !WinHttpReceiveResponse(request.get(), nullptr))
        return false;

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    if (status < 200 || status > 299) return false;

    // One byte past the limit tells a body that was cut from one that fits exactly. Only what
    // has arrived is read each time, so a body that trickles in still meets the deadline.
    std::string body;
    char chunk[16384];
    while (body.size() <= kMaxResponseBytes) {
        if (deadline.Passed()) return false;
        int left = deadline.Left();
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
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

std::wstring HttpGetText(const std::wstring& url, unsigned readTimeoutMs) {
    ResponseText r;
    if (!HttpGetBody(url, readTimeoutMs, r)) return std::wstring();
    return std::move(r.Text);
}

}  // namespace kv
