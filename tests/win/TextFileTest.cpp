/*
 * Tests for the ANSI text conversion, the block history file, rule file loading, whole-file
 * replacement and block time text, all run against real files in temporary folders. The history
 * store writes ANSI while the code page can hold every line and switches the whole file to UTF-8
 * with a mark when it cannot. It appends in place while the file is as it last left it, rewrites
 * the file from memory once another program has changed it, and writes nothing after a failed
 * first load. WriteFileReplacing must leave either the new content or the old file, and never a
 * stray ".tmp" file.
 */
#include "win/TextFile.h"

#include <gtest/gtest.h>

#include "rules/RuleFile.h"
#include "support/TestSupport.h"
#include "win/Handles.h"

using namespace kv;

namespace {

const wchar_t kChineseTitle[] = L"\u5e7f\u544a\u5f39\u7a97";  // 广告弹窗

// An open failure returns "<missing>" rather than an empty string, so a comparison against
// expected content fails visibly instead of matching "". The loop stops when ReadFile fails or
// reports zero bytes, which is end of file.
std::string ReadAll(const std::wstring& path) {
    unique_hfile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<missing>";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

// CREATE_ALWAYS truncates an existing file. An ASSERT here only leaves this helper; the failure is
// still recorded for the calling test.
void WriteAll(const std::wstring& path, std::string_view bytes) {
    unique_hfile f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(f);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The tests below that need a code page without Chinese characters; Wine's default is 1252.
bool AnsiLacksChinese() {
    // Only the code pages listed below are treated as holding Chinese; any other ANSI code page
    // counts as lacking it.
    const UINT cp = GetACP();
    return cp != CP_UTF8 && cp != 936 && cp != 950 && cp != 54936;
}

}  // namespace

TEST(AnsiCodec, RoundTripsTextTheCodePageHolds) {
    const std::wstring text = L"Ad window|popup.exe|2016/7/6 12:00:00\r\n";
    std::string bytes;
    // Plain ASCII converts the same in every ANSI code page, so these expectations hold whatever
    // GetACP returns.
    ASSERT_TRUE(WideToAnsi(text, bytes));
    EXPECT_EQ(bytes, "Ad window|popup.exe|2016/7/6 12:00:00\r\n");
    EXPECT_EQ(AnsiToWide(bytes), text);
    if (GetACP() == 1252) {
        // Under 1252 both characters have single-byte codes, so the round trip must be exact in
        // both directions.
        ASSERT_TRUE(WideToAnsi(L"caf\u00e9 \u20ac", bytes));
        EXPECT_EQ(bytes, "caf\xE9 \x80");
        EXPECT_EQ(AnsiToWide("caf\xE9 \x80"), L"caf\u00e9 \u20ac");
    }
}

TEST(AnsiCodec, ReportsCharactersTheCodePageCannotHold) {
    if (!AnsiLacksChinese()) GTEST_SKIP() << "ANSI code page " << GetACP() << " holds Chinese";
    std::string bytes;
    // WideToAnsi returns false as soon as any character has no exact code in the code page, even
    // when the rest converts.
    EXPECT_FALSE(WideToAnsi(std::wstring(L"x ") + kChineseTitle, bytes));
    // A best-fit look-alike ("a" for "ā") is a loss too.
    if (GetACP() == 1252) {
        EXPECT_FALSE(WideToAnsi(L"\u0101", bytes));
    }
}

TEST(HistoryFile, ChineseFileNameAndChineseTitleSurviveARestart) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(kHistoryFileName);
    {
        // The store lives in this block so it is destroyed before the second store reads the file,
        // as across a real restart.
        HistoryStore store(file, SystemAnsiCodec(), Win32HistoryFileOps());
        std::wstring error;
        ASSERT_TRUE(store.Load(error)) << testing::PrintToString(error);
        // With only ASCII so far, the file stays ANSI and has no leading mark.
        ASSERT_EQ(store.Append(L"Ad", L"ad.exe", L"2016/7/6 12:00:00").Outcome, HistoryWrite::Written);
        EXPECT_EQ(ReadAll(file), "Ad|ad.exe|2016/7/6 12:00:00\r\n");  // ANSI, no mark
        // This title cannot be written in a non-Chinese code page, so this append rewrites the
        // whole file, including the first line, as UTF-8.
        ASSERT_EQ(store.Append(kChineseTitle, L"\u5e7f.exe", L"2016/7/6 12:00:01").Outcome, HistoryWrite::Written);
    }
    if (AnsiLacksChinese()) {
        // The code page cannot hold the title: the whole file is UTF-8 with a mark instead.
        EXPECT_EQ(ReadAll(file).substr(0, 3), "\xEF\xBB\xBF");
    }
    // A fresh store must decode whichever encoding the first store left, marked UTF-8 or ANSI.
    HistoryStore again(file, SystemAnsiCodec(), Win32HistoryFileOps());
    std::wstring error;
    ASSERT_TRUE(again.Load(error));
    EXPECT_EQ(again.HistoryLines(),
              (std::vector<std::wstring>{L"Ad|ad.exe|2016/7/6 12:00:00",
                                         std::wstring(kChineseTitle) + L"|\u5e7f.exe|2016/7/6 12:00:01"}));
    // A rewrite that went through a temporary file must have renamed or removed it.
    EXPECT_FALSE(Exists(file + L".tmp"));
}

TEST(HistoryFile, UnreadableAtStartIsNeverOverwritten) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(kHistoryFileName);
    WriteAll(file, "old|a.exe|t\r\n");
    HistoryStore store(file, SystemAnsiCodec(), Win32HistoryFileOps());
    {
        // Another program holds the file open without sharing it.
        unique_hfile held(
            CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        std::wstring error;
        // A share mode of 0 on the other handle makes the store's open fail, so Load reports an
        // error.
        EXPECT_FALSE(store.Load(error));
        EXPECT_FALSE(error.empty());
    }
    // The line is kept in memory, but since the old content was never read, writing now would
    // replace "old|a.exe|t" with this line alone; the store withholds the write instead.
    const HistoryAppend r = store.Append(L"new", L"b.exe", L"t2");
    EXPECT_EQ(r.Outcome, HistoryWrite::Withheld);
    EXPECT_EQ(store.HistoryLines(), std::vector<std::wstring>{L"new|b.exe|t2"});
    EXPECT_EQ(ReadAll(file), "old|a.exe|t\r\n");
}

namespace {

// The file system's identity of the file at `path` (a replace makes a new one).
uint64_t FileIdentity(const std::wstring& path) {
    // Desired access 0 with every share flag opens the file even while others hold it, just to
    // read its metadata.
    unique_hfile f(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!f || !GetFileInformationByHandle(f.get(), &info)) return 0;
    // The two halves of the file index make one 64-bit identity; 0 means it could not be read,
    // which is why the original is asserted non-zero.
    return static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

}  // namespace

TEST(HistoryFile, BlocksAppendToTheFileWhileItIsUnchangedAndRewriteItWhenChanged) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(kHistoryFileName);
    WriteAll(file, "old|a.exe|t\r\n");
    const uint64_t original = FileIdentity(file);
    ASSERT_NE(original, 0u);
    HistoryStore store(file, SystemAnsiCodec(), Win32HistoryFileOps());
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    ASSERT_EQ(store.Append(L"one", L"b.exe", L"t1").Outcome, HistoryWrite::Written);
    ASSERT_EQ(store.Append(L"two", L"c.exe", L"t2").Outcome, HistoryWrite::Written);
    EXPECT_EQ(ReadAll(file), "old|a.exe|t\r\none|b.exe|t1\r\ntwo|c.exe|t2\r\n");
    EXPECT_EQ(FileIdentity(file), original) << "appended in place, not replaced";

    // Changed by another program: the next block rewrites the file from memory.
    {
        // A FILE_APPEND_DATA handle adds "outside\r\n" (9 bytes) at the end, changing the file
        // behind the store's back.
        unique_hfile f(CreateFileW(file.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(f);
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(f.get(), "outside\r\n", 9, &put, nullptr));
    }
    ASSERT_EQ(store.Append(L"three", L"d.exe", L"t3").Outcome, HistoryWrite::Written);
    // The outside line is gone: the rewrite writes only the lines the store holds in memory.
    EXPECT_EQ(ReadAll(file), "old|a.exe|t\r\none|b.exe|t1\r\ntwo|c.exe|t2\r\nthree|d.exe|t3\r\n");
    EXPECT_NE(FileIdentity(file), original) << "replaced as a whole";

    // A read-only file is left alone, by an append as by a rewrite.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const HistoryAppend refused = store.Append(L"four", L"e.exe", L"t4");
    // A read-only file makes the write fail with an error message rather than being withheld.
    EXPECT_EQ(refused.Outcome, HistoryWrite::Failed);
    EXPECT_FALSE(refused.Error.empty());
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(store.Append(L"five", L"f.exe", L"t5").Outcome, HistoryWrite::Written);
    // Once writable again, the file matches the encoding of exactly the lines the store now holds.
    EXPECT_EQ(ReadAll(file), EncodeHistory(store.HistoryLines(), SystemAnsiCodec()));
}

TEST(RuleFileLoadW, FileHeldOpenByAnotherProgramIsAnErrorAndLoadsNothing) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(L"PublicData.txt");
    // A build-date line followed by one rule row, so a successful load would have added a rule.
    WriteAll(file, "160706\r\na||||0|0|0|0\r\n");
    unique_hfile held(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    RuleList list;
    const RuleFileLoad r = LoadRuleFile(list, file, true);
    EXPECT_EQ(r.Outcome, RuleFileOutcome::Unreadable);
    EXPECT_FALSE(r.Message.empty());
    EXPECT_EQ(list.Count(), 0u);
}

TEST(WriteFileReplacing, ReplacesAnExistingFileWhole) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(L"PrivateData.txt");
    // A long old file and a short new one: a plain overwrite would leave the tail of x's after
    // "short".
    WriteAll(file, std::string(10000, 'x'));
    std::wstring error;
    ASSERT_TRUE(WriteFileReplacing(file, "short", error)) << testing::PrintToString(error);
    EXPECT_EQ(ReadAll(file), "short");
    // Empty content is valid and leaves an empty file, not the old one.
    ASSERT_TRUE(WriteFileReplacing(file, "", error));
    EXPECT_EQ(ReadAll(file), "");
    EXPECT_FALSE(Exists(file + L".tmp"));
}

TEST(WriteFileReplacing, FailureLeavesTheOldFileAndSaysWhy) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(L"PrivateData.txt");
    WriteAll(file, "old");
    std::wstring error;

    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WriteFileReplacing(file, "new", error));
    // The error names the file, so a message shown to the user says which file could not be saved.
    EXPECT_NE(error.find(L"PrivateData.txt"), std::wstring::npos);
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_FALSE(Exists(file + L".tmp"));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));

    {
        // Held open by another program that does not allow deletion or renaming.
        unique_hfile held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        error.clear();
        EXPECT_FALSE(WriteFileReplacing(file, "new", error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(ReadAll(file), "old");

    // A missing folder fails before any temporary file can be created next to the target.
    EXPECT_FALSE(WriteFileReplacing(dir.File(L"no such folder\\PrivateData.txt"), "new", error));
}

TEST(WriteFileReplacing, SavesPrivateRulesThatLoadBack) {
    kvtest::TempDir dir;
    const std::wstring file = dir.File(L"PrivateData.txt");
    // An existing marked file with two rules; saving must replace them, leaving only the rule in
    // the list.
    WriteAll(file,
             "\xEF\xBB\xBF"
             "150101\r\nold||||0|0|0|0\r\nolder||||0|0|0|0\r\n");
    RuleList list;
    ASSERT_TRUE(AddRule(list, TRuleInfo{kChineseTitle, L"#32770", L"400*300", L"ad.exe", true, true, 30, 10}));
    // The date is passed as a number and read back as the text "160706" from the file's first
    // line.
    const OpResult saved = SavePrivateRules(list, file, 160706, WriteFileReplacing);
    ASSERT_TRUE(saved.Ok) << testing::PrintToString(saved.Error);

    RuleList back;
    const RuleFileLoad r = LoadRuleFile(back, file, false);
    EXPECT_EQ(r.Outcome, RuleFileOutcome::Loaded);
    EXPECT_EQ(r.BuildDate, L"160706");
    ASSERT_EQ(back.Count(), 1u);
    EXPECT_EQ(*back.Row(0).Rule, *list.Row(0).Rule);
}

TEST(BlockTime, UsesTheUserFormatsAndDropsTheTimeAtMidnight) {
    // Both expected strings come from the same user-locale APIs, so the test holds under any
    // regional format.
    auto date = [](const SYSTEMTIME& st) {
        wchar_t b[128];
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, b, 128);
        return std::wstring(b);
    };
    auto time = [](const SYSTEMTIME& st) {
        wchar_t b[128];
        GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, b, 128);
        return std::wstring(b);
    };
    SYSTEMTIME st{};
    st.wYear = 2016;
    st.wMonth = 7;
    st.wDay = 6;
    // Hour, minute and second are all zero, so this counts as midnight and the text is the date
    // alone; the 500 ms does not prevent that.
    st.wMilliseconds = 500;  // milliseconds do not count
    EXPECT_EQ(BlockTimeText(st), date(st));
    EXPECT_FALSE(date(st).empty());
    st.wHour = 13;
    st.wMinute = 5;
    st.wSecond = 9;
    // Any non-zero time of day adds the time after a single space.
    EXPECT_EQ(BlockTimeText(st), date(st) + L" " + time(st));
    EXPECT_FALSE(BlockTimeTextNow().empty());
}
