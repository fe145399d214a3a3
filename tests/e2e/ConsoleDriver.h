// The update service's maintainers' console, driven over HTTP as a maintainer's browser sends
// its forms: one WinHTTP session keeps the cookies (the session cookie among them), and every
// form carries the CSRF token of the last page that had one.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include <string>
#include <utility>
#include <vector>

#include "online/HttpHandles.h"
#include "online/UrlEncode.h"
#include "rules/StrUtil.h"

namespace kvtest {

struct HttpAnswer {
    DWORD status = 0;
    std::string body;  // UTF-8
};

class ConsoleClient {
public:
    // base: "http://HOST:PORT", where the console is /admin/.
    explicit ConsoleClient(const std::wstring& base) {
        URL_COMPONENTS uc{};
        uc.dwStructSize = sizeof uc;
        uc.dwHostNameLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(base.c_str(), static_cast<DWORD>(base.size()), 0, &uc) || !uc.lpszHostName) return;
        const std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
        session_.reset(WinHttpOpen(L"kv-e2e-console", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
        if (session_) connection_.reset(WinHttpConnect(session_.get(), host.c_str(), uc.nPort, 0));
    }

    HttpAnswer Get(const std::wstring& path) { return Send(L"GET", path, {}); }

    // Sends a form to the console with the CSRF token of the last page.
    HttpAnswer Post(std::vector<std::pair<std::wstring, std::wstring>> fields) {
        fields.emplace_back(L"csrf", csrf_);
        std::wstring body;
        for (const auto& [name, value] : fields)
            body += (body.empty() ? L"" : L"&") + name + L"=" + kv::UrlEncode(value, true);
        return Send(L"POST", L"/admin/", kv::WideToUtf8(body));
    }

    // True once signed in: the answer is the redirect that comes with the session cookie.
    bool SignIn(const std::wstring& name, const std::wstring& password) {
        Get(L"/admin/");
        return Post({{L"do", L"signin"}, {L"name", name}, {L"password", password}}).status == 303;
    }

private:
    HttpAnswer Send(const wchar_t* method, const std::wstring& path, const std::string& body) {
        HttpAnswer answer;
        if (!connection_) return answer;
        kv::unique_hinternet request(WinHttpOpenRequest(connection_.get(), method, path.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
        if (!request) return answer;
        // The console answers a form with 303 and the page to show next; the test asks for
        // that page itself.
        DWORD off = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
        const wchar_t* headers =
            body.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : L"Content-Type: application/x-www-form-urlencoded\r\n";
        const DWORD size = static_cast<DWORD>(body.size());
        if (!WinHttpSendRequest(request.get(), headers, body.empty() ? 0 : static_cast<DWORD>(-1),
                                body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), size, size,
                                0) ||
            !WinHttpReceiveResponse(request.get(), nullptr))
            return answer;
        DWORD statusSize = sizeof answer.status;
        WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &answer.status, &statusSize, WINHTTP_NO_HEADER_INDEX);
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.get(), &available) || available == 0) break;
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!WinHttpReadData(request.get(), chunk.data(), available, &got) || got == 0) break;
            answer.body.append(chunk.data(), got);
        }
        const std::string mark = "name=\"csrf\" value=\"";
        if (size_t at = answer.body.find(mark); at != std::string::npos) {
            const size_t from = at + mark.size();
            const std::string token = answer.body.substr(from, answer.body.find('"', from) - from);
            csrf_.assign(token.begin(), token.end());
        }
        return answer;
    }

    kv::unique_hinternet session_;
    kv::unique_hinternet connection_;
    std::wstring csrf_;
};

}  // namespace kvtest
