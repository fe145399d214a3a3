/*
 * Checks the string helpers through worked inputs. Positions these helpers return are 1-based, and
 * 0 means not found.
 */
#include "rules/StrUtil.h"

#include <gtest/gtest.h>

using namespace kv;

// The third backslash sits at 0-based index 23, so the result is 24. There is no fourth backslash,
// and an occurrence number of 0 also gives 0.
TEST(StrUtil, CharPosNFindsTheNthOccurrence) {
    EXPECT_EQ(CharPosN(L'\\', L"\\Device\\HarddiskVolume2\\x.exe", 3), 24);
    EXPECT_EQ(CharPosN(L'\\', L"\\Device\\HarddiskVolume2\\x.exe", 4), 0);
    EXPECT_EQ(CharPosN(L'a', L"abc", 0), 0);
}

TEST(StrUtil, PosFromGivesStartMinusOneWhenAbsent) {
    EXPECT_EQ(PosFrom(L"|", L"a|b|c", 3), 4);
    // The separators are at 2 and 4, and none lies at or after 5, so the answer is 5 - 1.
    EXPECT_EQ(PosFrom(L"|", L"a|b|c", 5), 4);
    EXPECT_EQ(PosFrom(L"|", L"a|b|c", 1), 2);
}

TEST(StrUtil, TextBetweenNeedsBothMarks) {
    EXPECT_EQ(TextBetween(L"k=v;", L"k=", L";"), L"v");
    // A missing start mark gives an empty result.
    EXPECT_EQ(TextBetween(L"k=v;", L"x=", L";"), L"");
    // The end mark only before the start mark: the whole remainder.
    EXPECT_EQ(TextBetween(L";k=v", L"k=", L";"), L"v");
}

TEST(StrUtil, ContainsIsCaseSensitiveAndNoCaseFoldsAsciiOnly) {
    EXPECT_TRUE(StrContainsNoCase(L"tbs", L"TbsSkinLabel"));
    EXPECT_FALSE(StrContains(L"tbs", L"TbsSkinLabel"));
    EXPECT_FALSE(StrContains(L"", L"abc"));
    // Only ASCII letters are folded, so é and É still differ.
    EXPECT_FALSE(StrContainsNoCase(L"\u00e9", L"\u00c9"));
}

TEST(StrUtil, SplitStringKeepsEmptyEntriesAndIgnoresEmptyText) {
    std::vector<std::wstring> list{L"keep"};
    // Empty text leaves the list as it was. Non-empty text replaces its contents.
    SplitString(list, L"", L'|');
    EXPECT_EQ(list, std::vector<std::wstring>{L"keep"});
    SplitString(list, L"a||b|", L'|');
    EXPECT_EQ(list, (std::vector<std::wstring>{L"a", L"", L"b", L""}));
}

TEST(StrUtil, SplitLinesHandlesAllLineEndsAndNul) {
    // "\r\n" counts as one break, and a final line end adds no empty entry.
    EXPECT_EQ(SplitLines(L"a\r\nb\nc\rd\r\n"), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
    EXPECT_EQ(SplitLines(L"a\n\nb"), (std::vector<std::wstring>{L"a", L"", L"b"}));
    // The string has 7 characters. Everything from the NUL onward is dropped, so "c" and "d" never
    // appear.
    EXPECT_EQ(SplitLines(std::wstring(L"a\nb\0c\nd", 7)), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(SplitLines(L"").empty());
}

TEST(StrUtil, Utf8IsStrict) {
    std::wstring w;
    EXPECT_TRUE(Utf8ToWide("\xE5\xB9\xBF\xE5\x91\x8A", w));
    EXPECT_EQ(w, L"\u5e7f\u544a");
    // Each malformed input fails and leaves w empty rather than partly filled.
    for (const char* bad : {"\xC0\xAF", "\xE5\xB9", "\xED\xA0\x80", "\xFF", "a\x80"}) {
        EXPECT_FALSE(Utf8ToWide(bad, w)) << bad;
        EXPECT_TRUE(w.empty());
    }
    EXPECT_TRUE(Utf8ToWide("\xF0\x9F\x98\x80", w));
    EXPECT_EQ(WideToUtf8(w), "\xF0\x9F\x98\x80");
}

TEST(StrUtil, TryParseInt32AcceptsSignedDecimalOnly) {
    int32_t v = 0;
    EXPECT_TRUE(TryParseInt32(L"-8", v));
    EXPECT_EQ(v, -8);
    EXPECT_TRUE(TryParseInt32(L"2147483647", v));
    EXPECT_TRUE(TryParseInt32(L"-2147483648", v));
    EXPECT_EQ(v, INT32_MIN);
    // Rejected are an empty string, a bare sign, trailing text, one past either end of the range,
    // a leading space and a hex prefix.
    for (const wchar_t* bad : {L"", L"-", L"12a", L"2147483648", L"-2147483649", L" 1", L"0x10"})
        EXPECT_FALSE(TryParseInt32(bad, v)) << bad;
}
