// HttpGetText over WinHTTP against a real server on loopback (the reference update service
// with its test-only probe page), against a port where nothing listens and against a server
// that accepts and never answers.
#include "win/Http.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ServiceSupport.h"

using namespace kvtest;

namespace {

std::wstring Probe(const std::wstring& query) {
    return ServiceUrl() + L"/kv-probe.php?" + query;
}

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
