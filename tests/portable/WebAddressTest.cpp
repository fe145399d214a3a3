// Which addresses from an answer may go to the shell, and where a redirect leads.
#include "rules/WebAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// The scheme is matched without regard to case, and a host of one letter is enough.
TEST(IsWebAddress, OnlyHttpAndHttpsWithAHostOpenAPage) {
    for (const wchar_t* good :
         {L"http://kestrevo.test/download", L"HTTPS://kestrevo.test", L"http://127.0.0.1:8080/x?y=1#z", L"https://a"})
        EXPECT_TRUE(IsWebAddress(good)) << good;
    // Rejected are a missing or empty host, a missing "//", any other scheme, local and UNC paths,
    // surrounding space, and a space or line break inside.
    for (const wchar_t* bad :
         {L"", L"http://", L"https:///path", L"http://:80/", L"http:kestrevo.test",
          L"file:///C:/Windows/System32/calc.exe", L"C:\\Windows\\System32\\calc.exe", L"\\\\server\\share\\setup.exe",
          L"ms-settings:", L"javascript:alert(1)", L"calc.exe", L" http://kestrevo.test", L"http://kestrevo.test/a b",
          L"http://kestrevo.test/\r\nx", L"http://\\\\server\\share", L"ftp://kestrevo.test/"})
        EXPECT_FALSE(IsWebAddress(bad)) << testing::PrintToString(std::wstring(bad));
}

// The current address has a port, a path and a query, so each form shows which of these it keeps.
TEST(ResolveLocation, FollowsAbsoluteHostPathQueryAndRelativeLocations) {
    const std::wstring from = L"http://a.test:8080/dir/page.php?x=1";
    struct Case {
        const wchar_t* location;
        const wchar_t* to;
    } cases[] = {
        {L"https://b.test/new", L"https://b.test/new"},      {L"//c.test/p", L"http://c.test/p"},
        {L"/root?q=2", L"http://a.test:8080/root?q=2"},      {L"?y=2", L"http://a.test:8080/dir/page.php?y=2"},
        {L"other.php", L"http://a.test:8080/dir/other.php"}, {L"", L""},
    };
    // Taking the cases in order: a full address replaces everything; "//" keeps only the scheme;
    // "/" keeps scheme, host and port; "?" swaps only the query; a bare name replaces the last
    // path segment; empty gives empty.
    for (const Case& c : cases) EXPECT_EQ(ResolveLocation(from, c.location), c.to) << c.location;
    // A current address without a path.
    EXPECT_EQ(ResolveLocation(L"http://a.test", L"x"), L"http://a.test/x");
    // The query of the current address is dropped, and the new path starts at "/".
    EXPECT_EQ(ResolveLocation(L"http://a.test?q", L"/y"), L"http://a.test/y");
}

}  // namespace
}  // namespace kv
