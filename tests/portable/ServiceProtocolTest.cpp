// The update service's answer grammar, the response body decoding, the service address
// check and the check a downloaded database must pass before it replaces PublicData.txt.
#include "online/ServiceProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "online/ResponseBody.h"

#include "portable/TempFiles.h"

using namespace kv;

TEST(GetResponseValue, ReadsTheAnswerGrammarAsAPlainFirstOccurrenceSearch) {
    struct Case {
        const wchar_t* answer;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        // No ";" anywhere: every value is empty, so "shouldupdate=1" alone means no update.
        {L"shouldupdate=1", L"shouldupdate", L""},
        // The last value runs to the end of the answer once a ";" came before it.
        {L"shouldupdate=1;version=3.1;downpage=D;whatsnew=W", L"shouldupdate", L"1"},
        {L"shouldupdate=1;version=3.1;downpage=D;whatsnew=W", L"version", L"3.1"},
        {L"shouldupdate=1;version=3.1;downpage=D;whatsnew=W", L"downpage", L"D"},
        {L"shouldupdate=1;version=3.1;downpage=D;whatsnew=W", L"whatsnew", L"W"},
        // Not trimmed: " 1" is not "1".
        {L"shouldupdate= 1;", L"shouldupdate", L" 1"},
        // The key text inside another key is found there first.
        {L"myversion=9;version=3.1;", L"version", L"9"},
        // ... and inside a value.
        {L"whatsnew=new version=7 ok;version=3.1;", L"version", L"7 ok"},
        // Case-sensitive; a missing key is empty.
        {L"Version=3;", L"version", L""},
        {L"a=1;", L"b", L""},
        // Values may hold line breaks.
        {L"whatsnew=line1\r\nline2;x=1", L"whatsnew", L"line1\r\nline2"},
        {L"", L"shouldupdate", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetResponseValue(c.answer, c.key), c.value) << testing::PrintToString(std::wstring(c.answer));
}

TEST(TrimAnswer, RemovesControlCharactersAndSpacesAtBothEnds) {
    EXPECT_EQ(TrimAnswer(L" \t\r\n shouldupdate=1; \r\n\x01"), L"shouldupdate=1;");
    EXPECT_EQ(TrimAnswer(L" \r\n\t "), L"");
    EXPECT_EQ(TrimAnswer(L"a b"), L"a b");
}

TEST(ServiceUrls, RequestsAreTheBaseFollowedByTheScriptAndTheQuery) {
    EXPECT_EQ(CheckNewUrl(L"http://h", 160706), L"http://h/checknew.php?act=chknew&builddate=160706");
    EXPECT_EQ(CheckLibUrl(L"https://h:8443/kv", 90706), L"https://h:8443/kv/checknew.php?act=chklib&builddate=90706");
    EXPECT_EQ(UploadRuleUrl(L"http://h", L"a%7Cb"), L"http://h/checknew.php?act=uploadrule&ruleinfo=a%7Cb");
}

TEST(ServiceUrls, OnlyHttpAndHttpsAddressesWithoutATrailingSlashAreTakenFromTheSettings) {
    for (const wchar_t* good :
         {L"http://kestrevo.example", L"https://kestrevo.example", L"HTTP://127.0.0.1:8080", L"http://host/sub/folder"})
        EXPECT_TRUE(IsValidServiceBaseUrl(good)) << testing::PrintToString(std::wstring(good));
    for (const wchar_t* bad :
         {L"", L"http://", L"https://", L"http://host/", L"ftp://host", L"file:///c:/x", L"host.example", L"http:/host",
          L"http://ho st", L"http://host?x=1", L"http://host#a", L"http://host:", L"http://host:99999",
          L"http://host:8o", L"http://:80", L"http:///path", L" http://host", L"http://host\r\n"})
        EXPECT_FALSE(IsValidServiceBaseUrl(bad)) << testing::PrintToString(std::wstring(bad));
}

TEST(DecodeResponseBody, CutsAtTheLimitAndAtAZeroByteAndDropsLeadingByteOrderMarks) {
    const std::string bom = "\xEF\xBB\xBF";
    ResponseText r = DecodeResponseBody(bom + bom + bom + "160706\n");
    EXPECT_EQ(r.Text, L"160706\n");
    EXPECT_FALSE(r.Cut);

    // Only marks at the start go.
    EXPECT_EQ(DecodeResponseBody("a" + bom).Text, L"a\xFEFF");
    EXPECT_EQ(DecodeResponseBody(bom).Text, L"");

    r = DecodeResponseBody(std::string("abc\0def", 7));
    EXPECT_EQ(r.Text, L"abc");
    EXPECT_TRUE(r.Cut);

    r = DecodeResponseBody(std::string(kMaxResponseBytes, 'x'));
    EXPECT_EQ(r.Text.size(), kMaxResponseBytes);
    EXPECT_FALSE(r.Cut);
    r = DecodeResponseBody(std::string(kMaxResponseBytes + 1, 'x'));
    EXPECT_EQ(r.Text.size(), kMaxResponseBytes);
    EXPECT_TRUE(r.Cut);
}

TEST(DecodeResponseBody, MalformedUtf8DecodesLenientlyAndIsReported) {
    ResponseText r = DecodeResponseBody("ok \xE4\xB8\xAD \xFF end \xE4\xB8");
    EXPECT_EQ(r.Text, L"ok \x4E2D \xFFFD end \xFFFD\xFFFD");
    EXPECT_FALSE(r.Utf8Valid);
    // Overlong forms and surrogates are malformed too; four-byte forms are pairs.
    EXPECT_FALSE(DecodeResponseBody("\xC0\xAF").Utf8Valid);
    EXPECT_FALSE(DecodeResponseBody("\xED\xA0\x80").Utf8Valid);
    r = DecodeResponseBody("\xF0\x9F\x98\x80");
    EXPECT_TRUE(r.Utf8Valid);
    EXPECT_EQ(r.Text, (std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}));
}

TEST(TextFileBytes, WritesAByteOrderMarkAndCrLfAfterEveryLine) {
    EXPECT_EQ(TextFileBytes(L"160706\nA|B|||0|0|0|0\n"),
              "\xEF\xBB\xBF"
              "160706\r\nA|B|||0|0|0|0\r\n");
    EXPECT_EQ(TextFileBytes(L"a\r\nb\rc"),
              "\xEF\xBB\xBF"
              "a\r\nb\r\nc\r\n");
    // Saved as it came: no trimming, inner empty lines stay.
    EXPECT_EQ(TextFileBytes(L" a \n\nb"), "\xEF\xBB\xBF a \r\n\r\nb\r\n");
    EXPECT_EQ(TextFileBytes(L"\x4E2D"), "\xEF\xBB\xBF\xE4\xB8\xAD\r\n");
}

// The cases live in tests/data/databases/VERDICT/, which the update service's own check
// before it publishes reads too: both sides must agree on every file.
TEST(CheckDatabaseBody, OnlyACompleteWellFormedRuleFileMayReplaceTheDatabase) {
    const std::map<std::string, DatabaseCheck> verdicts = {
        {"ok", DatabaseCheck::Ok},
        {"empty", DatabaseCheck::Empty},
        {"cut", DatabaseCheck::Cut},
        {"not-utf8", DatabaseCheck::NotUtf8},
        {"bad-build-date", DatabaseCheck::BadBuildDate},
        {"bad-rule-line", DatabaseCheck::BadRuleLine},
    };
    const std::filesystem::path dir = std::filesystem::path(KV_TEST_DATA_DIR) / "databases";
    std::map<std::string, int> read;
    for (const auto& [name, verdict] : verdicts) {
        for (const auto& entry : std::filesystem::directory_iterator(dir / name)) {
            const std::string bytes = kv::test::ReadBytes(entry.path());
            EXPECT_EQ(CheckDatabaseBody(DecodeResponseBody(bytes)), verdict) << entry.path().string();
            ++read[name];
        }
    }
    // A wrong folder must not pass for a folder of good files.
    for (const auto& [name, verdict] : verdicts)
        EXPECT_GT(read[name], 0) << "no cases read from " << (dir / name).string();

    // A database longer than the limit is refused even when the cut ends on a whole line.
    std::string big = "261216\r\n";
    while (big.size() <= kMaxResponseBytes) big += "Ad|Cls|||0|0|0|0\r\n";
    EXPECT_EQ(CheckDatabaseBody(DecodeResponseBody(big)), DatabaseCheck::Cut);
    big.resize(kMaxResponseBytes);
    big.resize(big.rfind("\r\n") + 2);
    EXPECT_EQ(CheckDatabaseBody(DecodeResponseBody(big)), DatabaseCheck::Ok) << "whole lines just under the limit";
}
