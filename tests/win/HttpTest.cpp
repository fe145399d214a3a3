// HttpGetText over WinHTTP against a real server on loopback (the reference update service
// with its test-only probe page), against a port where nothing listens, against a server
// that accepts and never answers, and through a proxy on loopback as the user's settings name
// it on a system older than Windows 8.1.
#include "online/Http.h"

#include <gtest/gtest.h>

#include "support/ServiceSupport.h"  // winsock2.h before windows.h

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/HttpSystem.h"

using namespace kvtest;

namespace {

std::wstring Probe(const std::wstring& query) {
    return ServiceUrl() + L"/kv-probe.php?" + query;
}

// A loopback server that answers the first request with a long body sent one byte every
// 100 ms: each read gets data in time, only the whole request's time budget ends it.
class TricklingServer {
public:
    TricklingServer() {
        listener_ = ListenOnLoopback(1, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TricklingServer() {
        stop_ = true;
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/PublicData.txt"; }

private:
    void Serve() {
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        char request[4096];
        recv(c, request, sizeof request, 0);
        const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n";
        send(c, head, sizeof head - 1, 0);
        for (int i = 0; i < 600 && !stop_; ++i) {
            if (send(c, "x", 1, 0) != 1) break;
            Sleep(100);
        }
        closesocket(c);
    }

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HttpGetTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(ServiceUrl().empty()) << "the update service was not started"; }
};

}  // namespace

TEST_F(HttpGetTextTest, BodiesAreDecodedAsTheClientPromises) {
    struct Case {
        const wchar_t* query;
        std::wstring body;
    } cases[] = {
        {L"body=shouldupdate%3D0%3B", L"shouldupdate=0;"},
        // UTF-8, with every leading byte-order mark gone (a later one stays).
        {L"bom=3&body=%E4%B8%AD%EF%BB%BF", L"\x4E2D\xFEFF"},
        // A malformed byte does not fail the request.
        {L"body=a%FFb",
         L"a\xFFFD"
         L"b"},
        // The text ends at a zero byte.
        {L"body=abc&zero=1", L"abc"},
        // Redirects are followed, up to 15 in a row.
        {L"redirect=1&body=moved", L"moved"},
        {L"redirect=15&body=moved", L"moved"},
        // The two request headers: the URL itself as the Referer, and the form content type.
        {L"echo=1", Probe(L"echo=1") + L"\napplication/x-www-form-urlencoded\n"},
        // An empty success is an empty text.
        {L"body=", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::HttpGetText(Probe(c.query), 5000), c.body) << testing::PrintToString(std::wstring(c.query));
}

TEST_F(HttpGetTextTest, ABodyLongerThanTheLimitIsCutAndSaysSo) {
    kv::ResponseText r;
    ASSERT_TRUE(kv::HttpGetBody(Probe(L"size=1000000"), 8000, r));
    EXPECT_EQ(r.Text.size(), kv::kMaxResponseBytes);
    EXPECT_TRUE(r.Cut);
    ASSERT_TRUE(kv::HttpGetBody(Probe(L"size=999001"), 8000, r));
    EXPECT_EQ(r.Text.size(), kv::kMaxResponseBytes);
    EXPECT_FALSE(r.Cut);
}

TEST_F(HttpGetTextTest, EveryFailureIsAnEmptyText) {
    const std::wstring failures[] = {
        Probe(L"status=404&body=not+found"),
        Probe(L"status=500&body=error"),
        Probe(L"redirect=16&body=too+far"),
        ServiceUrl() + L"/checknew.php?act=nonsense",  // the service's own 400 answer
        L"",
        L"not a url",
        L"ftp://127.0.0.1/x",
        L"http://",
    };
    for (const std::wstring& url : failures) EXPECT_EQ(kv::HttpGetText(url, 5000), L"") << testing::PrintToString(url);
}

TEST(HttpGetTextNoServer, ARefusedConnectionFailsAtOnce) {
    SilentServer gone;
    gone.Close();
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(kv::HttpGetText(gone.Url(), 5000), L"");
    EXPECT_LT(GetTickCount64() - start, 5000u);
}

TEST(HttpGetTextNoServer, AServerThatNeverAnswersEndsAtTheReadTimeOut) {
    SilentServer silent;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(kv::HttpGetText(silent.Url(), 1500), L"");
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_GE(took, 1300u);
    // The whole request keeps to the time-out (generous margin for a loaded machine).
    EXPECT_LT(took, 1500u + 3000u);
}

TEST(HttpGetTextNoServer, ABodyThatTricklesInEndsAtTheReadTimeOut) {
    TricklingServer slow;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(kv::HttpGetText(slow.Url(), 1500), L"");
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_GE(took, 1300u);
    EXPECT_LT(took, 1500u + 3000u);
}

TEST_F(HttpGetTextTest, RedirectsShareTheRequestsOneTimeBudget) {
    // Eight redirects of 400 ms each: every one fits the time-out, the chain does not.
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(kv::HttpGetText(Probe(L"redirect=8&delay=400&body=moved"), 1500), L"");
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_LT(took, 1500u + 1500u) << "the chain would take 3.6 s";
    // The same chain within its budget arrives.
    EXPECT_EQ(kv::HttpGetText(Probe(L"redirect=3&delay=100&body=moved"), 5000), L"moved");
}

namespace {

// A proxy on loopback: takes each connection, keeps the request line it got and answers
// "proxied".
class LoopbackProxy {
public:
    LoopbackProxy() {
        listener_ = ListenOnLoopback(8, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackProxy() {
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    std::wstring Address() const { return L"127.0.0.1:" + std::to_wstring(port_); }
    // The request lines received, each with the target in absolute form. (Wine writes the
    // default port ":80" into it, which Windows may leave out; it is left out here.)
    std::vector<std::string> RequestLines() {
        std::lock_guard lock(m_);
        std::vector<std::string> out = lines_;
        for (std::string& line : out)
            if (const size_t at = line.find(":80/"); at != std::string::npos) line.erase(at, 3);
        return out;
    }

private:
    void Serve() {
        for (;;) {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, n);
            }
            {
                std::lock_guard lock(m_);
                lines_.push_back(head.substr(0, head.find("\r\n")));
            }
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
            send(c, answer, sizeof answer - 1, 0);
            shutdown(c, SD_SEND);
            closesocket(c);
        }
    }

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> lines_;
};

// Stand-ins for the calls whose answers come from the user's system.
struct ProxySetting {
    bool autoDetect = false;
    std::wstring autoConfigUrl, proxy, bypass;
};
ProxySetting userSetting;  // what Internet Options hold
std::wstring scriptProxy;  // what the auto-proxy script names; empty: the script finds none
int ieCalls = 0, scriptCalls = 0;
std::wstring scriptAskedUrl, scriptAskedConfigUrl;
DWORD scriptAskedFlags = 0;
BOOL scriptAskedAutoLogon = FALSE;
DWORD protocolsAsked = 0;

LPWSTR GlobalCopy(const std::wstring& s) {
    if (s.empty()) return nullptr;
    auto* p = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, (s.size() + 1) * sizeof(wchar_t)));
    wcscpy(p, s.c_str());
    return p;
}

// WinHttpOpen as Windows 7 (and 8) answer it: the automatic proxy is from Windows 8.1 on.
HINTERNET WINAPI OpenAsWindows7(LPCWSTR agent, DWORD access, LPCWSTR proxy, LPCWSTR bypass, DWORD flags) {
    if (access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return WinHttpOpen(agent, access, proxy, bypass, flags);
}

// WinHttpGetIEProxyConfigForCurrentUser: the user's Internet Options (Wine keeps none).
BOOL WINAPI UserProxyConfig(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* c) {
    ++ieCalls;
    c->fAutoDetect = userSetting.autoDetect;
    c->lpszAutoConfigUrl = GlobalCopy(userSetting.autoConfigUrl);
    c->lpszProxy = GlobalCopy(userSetting.proxy);
    c->lpszProxyBypass = GlobalCopy(userSetting.bypass);
    return TRUE;
}

// WinHttpGetProxyForUrl: the auto-proxy script's answer (Wine runs no WPAD and no script).
BOOL WINAPI ScriptProxyForUrl(HINTERNET, LPCWSTR url, WINHTTP_AUTOPROXY_OPTIONS* options, WINHTTP_PROXY_INFO* info) {
    ++scriptCalls;
    scriptAskedUrl = url;
    scriptAskedFlags = options->dwFlags;
    scriptAskedConfigUrl = options->lpszAutoConfigUrl ? options->lpszAutoConfigUrl : L"";
    scriptAskedAutoLogon = options->fAutoLogonIfChallenged;
    if (scriptProxy.empty()) {
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE;
    }
    info->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info->lpszProxy = GlobalCopy(scriptProxy);
    info->lpszProxyBypass = nullptr;
    return TRUE;
}

// WinHttpSetOption as Windows 7 without update KB3140245 answers TLS 1.1 and 1.2.
BOOL WINAPI SetOptionWithoutKb3140245(HINTERNET h, DWORD option, LPVOID buffer, DWORD length) {
    if (option == WINHTTP_OPTION_SECURE_PROTOCOLS) {
        protocolsAsked = *static_cast<DWORD*>(buffer);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WinHttpSetOption(h, option, buffer, length);
}

kv::HttpSystemCalls Windows7() {
    kv::HttpSystemCalls calls;
    calls.open = OpenAsWindows7;
    calls.ieProxyConfig = UserProxyConfig;
    calls.proxyForUrl = ScriptProxyForUrl;
    calls.setOption = SetOptionWithoutKb3140245;
    return calls;
}

class UserProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        userSetting = {};
        scriptProxy.clear();
        ieCalls = scriptCalls = 0;
        scriptAskedUrl.clear();
        scriptAskedConfigUrl.clear();
        scriptAskedFlags = 0;
        scriptAskedAutoLogon = FALSE;
        protocolsAsked = 0;
    }
    static std::wstring Get(const std::wstring& url, const kv::HttpSystemCalls& calls) {
        kv::ResponseText r;
        return kv::HttpGetBody(url, 5000, r, calls) ? r.Text : L"(failed)";
    }
    LoopbackProxy proxy;
};

}  // namespace

TEST_F(UserProxyTest, TheProxyTheUserSetReceivesTheRequest) {
    userSetting.proxy = proxy.Address();
    EXPECT_EQ(Get(L"http://kestrevo.test/checknew.php?act=chknew&builddate=160706", Windows7()), L"proxied");
    EXPECT_EQ(proxy.RequestLines(),
              std::vector<std::string>{"GET http://kestrevo.test/checknew.php?act=chknew&builddate=160706 HTTP/1.1"});
    EXPECT_EQ(scriptCalls, 0) << "no script is set";
}

TEST_F(UserProxyTest, TheProxyTheScriptNamesReceivesTheRequestAndTheSettingsProxyIsTheFallBack) {
    userSetting.autoDetect = true;
    userSetting.autoConfigUrl = L"http://wpad.kestrevo.test/proxy.pac";
    scriptProxy = proxy.Address();
    EXPECT_EQ(Get(L"http://kestrevo.test/PublicData.txt", Windows7()), L"proxied");
    EXPECT_EQ(scriptAskedUrl, L"http://kestrevo.test/PublicData.txt");
    EXPECT_EQ(scriptAskedFlags, static_cast<DWORD>(WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL));
    EXPECT_EQ(scriptAskedConfigUrl, L"http://wpad.kestrevo.test/proxy.pac");
    EXPECT_TRUE(scriptAskedAutoLogon);

    // The script finds nothing (no WPAD on this network): the proxy server of the settings.
    scriptProxy.clear();
    userSetting.proxy = proxy.Address();
    EXPECT_EQ(Get(L"http://kestrevo.test/again", Windows7()), L"proxied");
    EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{"GET http://kestrevo.test/PublicData.txt HTTP/1.1",
                                                              "GET http://kestrevo.test/again HTTP/1.1"}));
}

TEST_F(UserProxyTest, AnAddressTheSettingsExemptGoesDirect) {
    ASSERT_FALSE(ServiceUrl().empty()) << "the update service was not started";
    userSetting.proxy = proxy.Address();
    userSetting.bypass = L"127.0.0.1";
    EXPECT_EQ(Get(Probe(L"body=direct"), Windows7()), L"direct");
    EXPECT_TRUE(proxy.RequestLines().empty());
}

TEST_F(UserProxyTest, WithoutTls12UpdateTheRequestStillGoesWithWhatTheSystemOffers) {
    ASSERT_FALSE(ServiceUrl().empty()) << "the update service was not started";
    EXPECT_EQ(Get(Probe(L"body=ok"), Windows7()), L"ok");
    EXPECT_EQ(protocolsAsked, 0x00000080u | 0x00000200u | 0x00000800u) << "TLS 1.0, 1.1 and 1.2 were asked for";
}

TEST_F(UserProxyTest, FromWindows81OnTheSystemFindsTheProxyItself) {
    ASSERT_FALSE(ServiceUrl().empty()) << "the update service was not started";
    kv::HttpSystemCalls calls = Windows7();
    calls.open = WinHttpOpen;  // takes WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
    userSetting.proxy = proxy.Address();
    EXPECT_EQ(Get(Probe(L"body=direct"), calls), L"direct");
    EXPECT_EQ(ieCalls, 0);
    EXPECT_EQ(protocolsAsked, 0u) << "the system's own protocols (TLS 1.3 on Windows 11) stay";
}
