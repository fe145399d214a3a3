// HttpGetText over WinHTTP against a real server on loopback (the reference update service
// with its test-only probe page), against a port where nothing listens and against a server
// that accepts and never answers.
#include "win/Http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/ServiceSupport.h"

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
