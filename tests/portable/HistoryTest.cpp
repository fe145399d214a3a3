/*
 * Tests the history module, which has three parts. SplitHistoryEntry and FormatHistoryLine turn
 * title|exe|time lines into cells and back. DecodeHistory and EncodeHistory map file bytes to
 * lines according to the leading mark, and HistoryStore keeps the lines in memory and writes each
 * block to a file. Every test passes Latin1() as the ANSI codec, so expected bytes can be written
 * one per character. The store is used as Load and then Append: Append adds bytes while the file
 * still matches what the store last read or wrote, and otherwise rewrites it whole from memory,
 * with a writer callback or a HistoryFileOps set able to fail writes or count appends and
 * rewrites.
 */
#include "rules/History.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "portable/Latin1.h"
#include "portable/TempFiles.h"

using namespace kv;
namespace fs = std::filesystem;

using kv::test::Latin1;
using kv::test::ReadBytes;
using kv::test::TempDir;
using kv::test::WriteBytes;

namespace {

using Lines = std::vector<std::wstring>;

}  // namespace

TEST(HistoryEntry, SplitsIntoTitleProcessAndTimeAtTheFirstTwoBars) {
    // Only the first two bars split, so later bars stay in the time cell. Missing cells come back
    // empty, and no input is refused.
    const std::pair<const wchar_t*, HistoryCells> cases[] = {
        {L"Ad|ad.exe|2016/7/6 12:00:00", {L"Ad", L"ad.exe", L"2016/7/6 12:00:00"}},
        {L"a|b|c|d", {L"a", L"b", L"c|d"}},           // a "|" in the title moves the rest along
        {L"Ad|2016/7/6", {L"Ad", L"", L"2016/7/6"}},  // one "|": no process cell
        {L"just text", {L"", L"", L"just text"}},     // no "|": all in the time cell
        {L"", {L"", L"", L""}},
        {L"|", {L"", L"", L""}},
        {L"||", {L"", L"", L""}},
        {L"||t", {L"", L"", L"t"}},
        {L"|p|", {L"", L"p", L""}},
        {L"a|", {L"a", L"", L""}},
    };
    for (const auto& [entry, cells] : cases)
        EXPECT_EQ(SplitHistoryEntry(entry), cells) << testing::PrintToString(std::wstring(entry));
}

// Cells are joined without escaping, so a title that holds a bar does not split back the same:
// "a|b||t" splits into title a, process b and time "|t".
TEST(HistoryEntry, LineIsTitleExeAndTimeJoinedUnchanged) {
    EXPECT_EQ(FormatHistoryLine(L"a|b", L"", L"t"), L"a|b||t");
    EXPECT_EQ(FormatHistoryLine(L"", L"x.exe", L"2016/7/6"), L"|x.exe|2016/7/6");
}

// The hour, minute and second numbers decide, not the time text. Only 0, 0, 0 drops the time; any
// other value adds a space and the text after the date.
TEST(HistoryEntry, BlockTimeLeavesOutTheTimeOnlyAtExactMidnight) {
    EXPECT_EQ(FormatBlockTime(L"2016/7/6", L"0:00:00", 0, 0, 0), L"2016/7/6");
    EXPECT_EQ(FormatBlockTime(L"2016/7/6", L"0:00:01", 0, 0, 1), L"2016/7/6 0:00:01");
    EXPECT_EQ(FormatBlockTime(L"2016/7/6", L"0:01:00", 0, 1, 0), L"2016/7/6 0:01:00");
    EXPECT_EQ(FormatBlockTime(L"2016/7/6", L"12:00:00", 12, 0, 0), L"2016/7/6 12:00:00");
}

TEST(HistoryDecode, MarkSelectsTheEncodingElseAnsi) {
    // The cases are a UTF-8 mark, a UTF-16 LE mark, a UTF-16 BE mark, no mark, two of the three
    // UTF-8 mark bytes, and no bytes at all. The UTF-16 strings carry their byte counts, 12 and
    // 10, because a std::string built from a literal alone stops at the first NUL. Their \r\0\n\0
    // or \0\n is one line end.
    const std::pair<std::string, Lines> cases[] = {
        {"\xEF\xBB\xBF"
         "\xE5\xB9\xBF|a.exe|t\r\n",
         {L"\u5e7f|a.exe|t"}},
        {std::string("\xFF\xFE"
                     "a\0|\0\x7f\x5e\r\0\n\0",
                     12),
         {L"a|\u5e7f"}},
        {std::string("\xFE\xFF"
                     "\0a\0|\x5e\x7f\0\n",
                     10),
         {L"a|\u5e7f"}},
        {"caf\xE9|x.exe|t\r\n", {L"caf\u00e9|x.exe|t"}},  // no mark: the ANSI code page
        {"\xEF\xBB", {L"\u00ef\u00bb"}},                  // half a mark is ANSI text
        {"", {}},
    };
    // The mark is not part of the first line, and a line end at the end of the text adds no empty
    // line.
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(DecodeHistory(bytes, Latin1()), lines) << testing::PrintToString(bytes);
}

// \r, \n and \r\n each end exactly one line, so \n\r counts as two ends. In the second case, \r\n
// closes a, and then \r\n, \n and \r each close an empty line before b.
TEST(HistoryDecode, EveryLineEndEndsALineAndEmptyLinesCount) {
    EXPECT_EQ(DecodeHistory("a\r\nb\rc\nd", Latin1()), (Lines{L"a", L"b", L"c", L"d"}));
    EXPECT_EQ(DecodeHistory("a\r\n\r\n\n\rb\r\n", Latin1()), (Lines{L"a", L"", L"", L"", L"b"}));
    // A lone line end is one empty line, while an empty input is no line at all.
    EXPECT_EQ(DecodeHistory("\r\n", Latin1()), (Lines{L""}));
}

TEST(HistoryDecode, ANulIsPartOfTheLineAndNeverEndsTheText) {
    // The lengths 11, 19 and 22 keep the NULs inside the strings. The decoded line keeps the NUL
    // as a character in every encoding.
    const Lines want{std::wstring(L"a\0b|x.exe|t", 11), L"next"};
    EXPECT_EQ(DecodeHistory(std::string("a\0b|x.exe|t\r\nnext\r\n", 19), Latin1()), want);
    EXPECT_EQ(DecodeHistory(std::string("\xEF\xBB\xBF"
                                        "a\0b|x.exe|t\r\nnext\r\n",
                                        22),
                            Latin1()),
              want);
    // The UTF-16 LE units are a, NUL, line feed and b. The NUL stays in the first line, and b is a
    // line even without a line end.
    EXPECT_EQ(DecodeHistory(std::string("\xFF\xFE"
                                        "a\0\0\0\n\0b\0",
                                        10),
                            Latin1()),
              (Lines{std::wstring(L"a\0", 2), L"b"}));
    // And it is written back as it was read.
    EXPECT_EQ(EncodeHistory(want, Latin1()), std::string("a\0b|x.exe|t\r\nnext\r\n", 19));
}

TEST(HistoryDecode, DamagedUtf8AfterAMarkKeepsTheOtherText) {
    // The invalid byte becomes U+FFFD inside its own line, and decoding goes on, so the next line
    // still comes out whole.
    EXPECT_EQ(DecodeHistory("\xEF\xBB\xBF"
                            "a\xFF"
                            "b\r\n\xE5\xB9\xBF\r\n",
                            Latin1()),
              (Lines{L"a\uFFFDb", L"\u5e7f"}));
}

TEST(HistoryEncode, AnsiWithoutMarkAndCrLfAfterEveryLine) {
    // Every line gets CRLF, empty ones too, and text that fits the code page gets no mark.
    EXPECT_EQ(EncodeHistory({L"caf\u00e9|a.exe|t", L"", L"x||"}, Latin1()), "caf\xE9|a.exe|t\r\n\r\nx||\r\n");
    // No lines give no bytes, not even a mark.
    EXPECT_EQ(EncodeHistory({}, Latin1()), "");
}

TEST(HistoryEncode, WholeFileTurnsUtf8WithMarkWhenOneLineDoesNotFitTheCodePage) {
    const Lines lines{L"caf\u00e9|a.exe|t", L"\u5e7f\u544a|b.exe|t"};
    // Latin1 cannot hold the second line, so the whole file becomes UTF-8 with a mark. The é in
    // the first line is then written as two bytes, even though Latin1 could hold it.
    const std::string bytes = EncodeHistory(lines, Latin1());
    EXPECT_EQ(bytes,
              "\xEF\xBB\xBF"
              "caf\xC3\xA9|a.exe|t\r\n\xE5\xB9\xBF\xE5\x91\x8A|b.exe|t\r\n");
    EXPECT_EQ(DecodeHistory(bytes, Latin1()), lines);
}

TEST(HistoryEncode, AnsiTextThatBeginsLikeAMarkIsWrittenAsUtf8AndReadsBackUnchanged) {
    // In the ANSI code page these first lines would begin with the bytes of a UTF-16 LE,
    // UTF-16 BE or UTF-8 mark, and the next start would read the whole file wrongly.
    for (const wchar_t* first : {L"\u00ff\u00fe|a.exe|t", L"\u00fe\u00ff|a.exe|t", L"\u00ef\u00bb\u00bf|a.exe|t"}) {
        // The second line fits Latin1 too, so only the leading characters of the first line force
        // UTF-8.
        const Lines lines{first, L"caf\u00e9|b.exe|t"};
        const std::string bytes = EncodeHistory(lines, Latin1());
        EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF")) << testing::PrintToString(bytes);
        EXPECT_EQ(DecodeHistory(bytes, Latin1()), lines);
    }
    // The same characters later in the file change nothing.
    EXPECT_EQ(EncodeHistory({L"a", L"\u00ff\u00fe"}, Latin1()), "a\r\n\xFF\xFE\r\n");
}

// The file exists but is empty, so the first Append chooses the encoding from that one line alone.
// The inner scope ends the first store before a second store reads the file.
TEST(HistoryStore, FirstBlockIntoAnEmptyFileThatBeginsLikeAMarkReadsBackUnchanged) {
    TempDir dir;
    const fs::path file = dir / "history.txt";
    WriteBytes(file, "");
    {
        HistoryStore store(file, Latin1());
        std::wstring error;
        ASSERT_TRUE(store.Load(error));
        // Written in Latin1, this title would start the file with the two bytes of a UTF-16 LE
        // mark.
        ASSERT_EQ(store.Append(L"\u00ff\u00feAd", L"ad.exe", L"t").Outcome, HistoryWrite::Written);
    }
    HistoryStore again(file, Latin1());
    std::wstring error;
    ASSERT_TRUE(again.Load(error));
    EXPECT_EQ(again.HistoryLines(), (Lines{L"\u00ff\u00feAd|ad.exe|t"}));
}

TEST(HistoryStore, WithoutAFileTheListIsEmptyAndTheFirstBlockCreatesIt) {
    TempDir dir;
    // The file is never created before Load. Load still succeeds with no lines and LoadFailed
    // stays false, and then the first Append creates the file.
    HistoryStore store(dir / "history.txt", Latin1());
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    EXPECT_TRUE(store.HistoryLines().empty());
    EXPECT_FALSE(store.LoadFailed());

    const HistoryAppend r = store.Append(L"Ad", L"ad.exe", L"2016/7/6 10:00:00");
    EXPECT_EQ(r.Outcome, HistoryWrite::Written);
    // A new file that fits the code page is plain ANSI: no mark, one line, CRLF.
    EXPECT_EQ(ReadBytes(dir / "history.txt"), "Ad|ad.exe|2016/7/6 10:00:00\r\n");
}

TEST(HistoryStore, RewritesTheWholeFileFromMemoryDroppingOutsideChanges) {
    TempDir dir;
    const fs::path file = dir / "history.txt";
    WriteBytes(file,
               "\xEF\xBB\xBF"
               "one|a.exe|t1\r\ntwo\n");
    HistoryStore store(file, Latin1());
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    EXPECT_EQ(store.HistoryLines(), (Lines{L"one|a.exe|t1", L"two"}));

    // This outside change is lost, because Append writes the store's lines and not the file's.
    WriteBytes(file, "someone else's line\r\n");
    // The lone \n after "two" is also written back as CRLF.
    ASSERT_EQ(store.Append(L"three", L"c.exe", L"t3").Outcome, HistoryWrite::Written);
    // Read with a mark, written back in the ANSI code page without one.
    EXPECT_EQ(ReadBytes(file), "one|a.exe|t1\r\ntwo\r\nthree|c.exe|t3\r\n");
}

TEST(HistoryStore, FailedWriteKeepsTheLineForTheNextWrite) {
    TempDir dir;
    bool fail = true;
    // The writer gets the path, the bytes of the whole file and an error string. Returning false
    // makes Append report Failed with that string.
    HistoryStore store(dir / "history.txt", Latin1(), [&](const fs::path& p, std::string_view bytes, std::wstring& e) {
        if (fail) {
            e = L"locked";
            return false;
        }
        return WriteFileAtomically(p, bytes, e);
    });
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    const HistoryAppend failed = store.Append(L"a", L"a.exe", L"t1");
    EXPECT_EQ(failed.Outcome, HistoryWrite::Failed);
    EXPECT_EQ(failed.Error, L"locked");
    // The failed line still counts in memory, so the next write carries it along.
    EXPECT_EQ(store.HistoryLines().size(), 1u);

    fail = false;
    EXPECT_EQ(store.Append(L"b", L"b.exe", L"t2").Outcome, HistoryWrite::Written);
    EXPECT_EQ(ReadBytes(dir / "history.txt"), "a|a.exe|t1\r\nb|b.exe|t2\r\n");
}

TEST(HistoryStore, TwelveThousandLinesAreAllKeptAndWrittenBack) {
    TempDir dir;
    const fs::path file = dir / "history.txt";
    std::string bytes;
    // Writes 12345 short lines. Load keeps every one, and Append writes them back with the new
    // line after them.
    for (int i = 0; i < 12345; ++i) bytes.append("w").append(std::to_string(i)).append("|p.exe|t\r\n");
    WriteBytes(file, bytes);
    HistoryStore store(file, Latin1());
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    EXPECT_EQ(store.HistoryLines().size(), 12345u);
    ASSERT_EQ(store.Append(L"last", L"p.exe", L"t").Outcome, HistoryWrite::Written);
    EXPECT_EQ(ReadBytes(file), bytes + "last|p.exe|t\r\n");
}

namespace {

// The portable file operations, counting how each block reached the file; `appendable`
// false makes every append find the file changed, so every block rewrites the whole file.
struct CountingOps {
    // Counts only appends that really reached the file; Stale and Failed results are not counted.
    int appends = 0;
    // Counts every Write call, whether it succeeds or fails.
    int rewrites = 0;
    bool appendable = true;
    // Starts from the portable ops and wraps Append and Write. The lambdas capture this, so the
    // CountingOps must outlive every store built from its ops.
    HistoryFileOps Ops() {
        HistoryFileOps ops = PortableHistoryFileOps();
        auto append = ops.Append;
        ops.Append = [this, append](const fs::path& p, const FileStamp& expected, std::string_view bytes,
                                    FileStamp& after, std::wstring& e) {
            // Answers Stale before the file is touched, as if another program had changed it.
            if (!appendable) return FileAppend::Stale;
            const FileAppend r = append(p, expected, bytes, after, e);
            if (r == FileAppend::Appended) ++appends;
            return r;
        };
        auto write = ops.Write;
        ops.Write = [this, write](const fs::path& p, std::string_view bytes, std::wstring& e) {
            ++rewrites;
            return write(p, bytes, e);
        };
        return ops;
    }
};

struct AppendCase {
    const char* name;
    std::optional<std::string> file;  // the history file before the run; none: no file
    Lines blocks;                     // titles, one block each
    int appends;                      // how many of them were appended
};

}  // namespace

TEST(HistoryStore, AppendsWhileTheFileIsWhatItLastReadOrWroteWithTheBytesOfAFullRewrite) {
    // Ten characters with a NUL in the middle: appending must write them exactly as a rewrite
    // would.
    const std::wstring nul(L"nul\0inside", 10);
    // How the expected appends come about: NoFileYet creates the file with its first block, then
    // appends two. MarkIsDroppedFirst, OtherLineEndsAreMendedFirst and NoBreakAfterTheLastLine
    // rewrite once to reach the form EncodeHistory gives, then append. EncodingChange appends a,
    // rewrites for the wide title, then appends b and the last title in UTF-8.
    const AppendCase cases[] = {
        {"NoFileYet", std::nullopt, {L"a", L"b", L"c"}, 2},  // the first block creates it
        {"AnsiFile", "old|o.exe|t\r\n\r\n", {L"a", L"", L"caf\u00e9", nul}, 4},
        {"EmptyFile", "", {L"a", L"b"}, 2},
        {"MarkIsDroppedFirst",
         "\xEF\xBB\xBF"
         "old|o.exe|t\r\n",
         {L"a", L"b"},
         1},
        {"OtherLineEndsAreMendedFirst", "old|o.exe|t\nx\r", {L"a", L"b"}, 1},
        {"NoBreakAfterTheLastLine", "old|o.exe|t", {L"a", L"b"}, 1},
        // A title the code page cannot hold turns the file UTF-8 (a rewrite); it then grows
        // in UTF-8, also by lines that would fit the code page.
        {"EncodingChange", "old|o.exe|t\r\n", {L"a", L"\u5e7f\u544a", L"b", L"\u5e7f"}, 3},
        {"Utf8FileStaysUtf8", "\xEF\xBB\xBF\xE5\xB9\xBF|o.exe|t\r\n", {L"a", L"b"}, 2},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path cheap = dir / "cheap.txt";
        const fs::path full = dir / "full.txt";
        if (c.file) {
            WriteBytes(cheap, *c.file);
            WriteBytes(full, *c.file);
        }
        CountingOps cheapOps, fullOps;
        // Store b always finds its file changed, so it rewrites on every block and gives the bytes
        // that appending must match.
        fullOps.appendable = false;
        HistoryStore a(cheap, Latin1(), cheapOps.Ops());
        HistoryStore b(full, Latin1(), fullOps.Ops());
        std::wstring error;
        ASSERT_TRUE(a.Load(error));
        ASSERT_TRUE(b.Load(error));
        for (const std::wstring& title : c.blocks) {
            ASSERT_EQ(a.Append(title, L"p.exe", L"2016/7/6 10:00:00").Outcome, HistoryWrite::Written);
            ASSERT_EQ(b.Append(title, L"p.exe", L"2016/7/6 10:00:00").Outcome, HistoryWrite::Written);
            // After each block, the appended file must equal both the rewritten one and the
            // encoding of a's lines.
            ASSERT_EQ(ReadBytes(cheap), ReadBytes(full));
            ASSERT_EQ(ReadBytes(cheap), EncodeHistory(a.HistoryLines(), Latin1()));
        }
        EXPECT_EQ(cheapOps.appends, c.appends);
        // Each block reached the file exactly once, by an append or by a rewrite.
        EXPECT_EQ(cheapOps.appends + cheapOps.rewrites, static_cast<int>(c.blocks.size()));
        EXPECT_EQ(fullOps.rewrites, static_cast<int>(c.blocks.size()));
    }
}

TEST(HistoryStore, FileChangedFromOutsideWithTheSameSizeIsRewrittenFromMemory) {
    TempDir dir;
    const fs::path file = dir / "history.txt";
    WriteBytes(file, "ab|x.exe|t\r\n");
    CountingOps counting;
    HistoryStore store(file, Latin1(), counting.Ops());
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    const auto stamp = fs::last_write_time(file);
    WriteBytes(file, "cd|x.exe|t\r\n");
    // The new bytes have the same size, so only the timestamp can show the change; it is moved 2 s
    // forward so it differs from the one Load saw.
    fs::last_write_time(file, stamp + std::chrono::seconds(2));
    ASSERT_EQ(store.Append(L"new", L"n.exe", L"t").Outcome, HistoryWrite::Written);
    // The file holds the store's lines, not the outside change, and it got there by one rewrite
    // and no append.
    EXPECT_EQ(ReadBytes(file), "ab|x.exe|t\r\nnew|n.exe|t\r\n");
    EXPECT_EQ(counting.appends, 0);
    EXPECT_EQ(counting.rewrites, 1);
}

TEST(HistoryStore, FailedAppendKeepsTheLineAndTheNextBlockWritesBoth) {
    TempDir dir;
    const fs::path file = dir / "history.txt";
    WriteBytes(file, "old|o.exe|t\r\n");
    HistoryFileOps ops = PortableHistoryFileOps();
    bool fail = true;
    auto append = ops.Append;
    // Fails with the given error while fail is set, then passes calls on to the portable append.
    ops.Append = [&](const fs::path& p, const FileStamp& expected, std::string_view bytes, FileStamp& after,
                     std::wstring& e) {
        if (fail) {
            e = L"disk full";
            return FileAppend::Failed;
        }
        return append(p, expected, bytes, after, e);
    };
    HistoryStore store(file, Latin1(), ops);
    std::wstring error;
    ASSERT_TRUE(store.Load(error));
    const HistoryAppend failed = store.Append(L"a", L"a.exe", L"t1");
    EXPECT_EQ(failed.Outcome, HistoryWrite::Failed);
    EXPECT_EQ(failed.Error, L"disk full");
    // A failed append leaves the file as it was.
    EXPECT_EQ(ReadBytes(file), "old|o.exe|t\r\n");
    fail = false;
    EXPECT_EQ(store.Append(L"b", L"b.exe", L"t2").Outcome, HistoryWrite::Written);
    // The next block writes the kept line and its own, in that order.
    EXPECT_EQ(ReadBytes(file), "old|o.exe|t\r\na|a.exe|t1\r\nb|b.exe|t2\r\n");
}

TEST(HistoryStore, BlockBeforeAnyLoadGoesToTheStoresFileAndKeepsItsLines) {
    // Start-up can stop before the history is loaded; a later block must still go to the
    // history file, after the lines already in it.
    TempDir dir;
    const fs::path file = dir / "history.txt";
    WriteBytes(file, "one|a.exe|t1\r\n");
    HistoryStore store(file, Latin1());
    EXPECT_FALSE(store.Loaded());
    // With no Load before it, Append reads the existing file itself, so the old line is kept ahead
    // of the new one.
    const HistoryAppend r = store.Append(L"two", L"b.exe", L"t2");
    EXPECT_EQ(r.Outcome, HistoryWrite::Written);
    EXPECT_TRUE(r.Error.empty());
    EXPECT_EQ(ReadBytes(file), "one|a.exe|t1\r\ntwo|b.exe|t2\r\n");
    EXPECT_EQ(store.HistoryLines(), (Lines{L"one|a.exe|t1", L"two|b.exe|t2"}));
}

TEST(ShortRead, FileThatGivesFewerBytesThanItsSizeIsUnreadableAndNeverRewritten) {
    // A read that stops early (a failing disk or share) must not pass for the whole file.
    // Linux's sysfs files report a size of a page and give only their text: a real file
    // whose read ends before its size.
    const fs::path shortFile = "/sys/devices/system/cpu/online";
    std::error_code ec;
    // Skips unless the file reports more bytes than a read returns. On error, file_size gives the
    // largest uintmax_t, which is why ec is tested as well.
    if (fs::file_size(shortFile, ec) <= ReadBytes(shortFile).size() || ec) GTEST_SKIP() << "no short-reading file here";
    TempDir dir;
    // Both names below link to the same file, whose reads stop short of its size.
    fs::create_symlink(shortFile, dir / "PublicData.txt", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    fs::create_symlink(shortFile, dir / "history.txt", ec);

    RuleList list;
    // The read ends before the file's size, so the rule load reports Unreadable and gives no date.
    const RuleFileLoad rules = LoadRuleFile(list, dir / "PublicData.txt", true);
    EXPECT_EQ(rules.Outcome, RuleFileOutcome::Unreadable);
    EXPECT_TRUE(rules.BuildDate.empty());

    HistoryStore store(dir / "history.txt", Latin1());
    std::wstring error;
    EXPECT_FALSE(store.Load(error));
    EXPECT_FALSE(error.empty());
    // After a failed load, the store withholds the block instead of rewriting the file, so the
    // link stays in place.
    EXPECT_EQ(store.Append(L"new", L"n.exe", L"t").Outcome, HistoryWrite::Withheld);
    EXPECT_TRUE(fs::is_symlink(dir / "history.txt")) << "the file was replaced";
}
