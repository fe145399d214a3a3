/*
 * Tests the rule file module on bytes, files and a RuleList. ParseRuleFile reads a date line and
 * then one rule per line of eight bar-separated fields, and reports Loaded, NoLines or Malformed
 * along with the first bad line. LoadRuleFile does the same for a path, appends the rules to a
 * list and adds a message. FormatPrivateRules and SavePrivateRules write only private rules after
 * a mark and a date stamp, either through a temporary file or through an injected writer. AddRule
 * and ModifyRule refuse text that would break the line format, and TodayStamp builds the stamp
 * from a date.
 */
#include "rules/RuleFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "rules/StrUtil.h"

#include "portable/TempFiles.h"

using namespace kv;
namespace fs = std::filesystem;

using kv::test::ReadBytes;
using kv::test::TempDir;
using kv::test::WriteBytes;

namespace {

// The UTF-8 mark: parsed files may start with it, and saved files always do.
const std::string kBom = "\xEF\xBB\xBF";

// Takes the arguments in field order. The defaults give a private rule with empty text fields,
// both flags off and zero offsets.
TRuleInfo Rule(std::wstring caption, std::wstring cls = L"", std::wstring size = L"", std::wstring proc = L"",
               bool force = false, bool click = false, int32_t x = 0, int32_t y = 0, bool isPublic = false) {
    return TRuleInfo{
        std::move(caption), std::move(cls), std::move(size), std::move(proc), force, click, x, y, isPublic};
}

// Row numbers survive Remove, so the result can show gaps and repeated numbers.
std::vector<int> RowNumbers(const RuleList& list) {
    std::vector<int> n;
    for (const auto& r : list.Rows()) n.push_back(r.Number);
    return n;
}

}  // namespace

namespace kv {
// Lets GoogleTest print a rule when a comparison fails. It sits in namespace kv so that
// argument-dependent lookup finds it for TRuleInfo.
void PrintTo(const TRuleInfo& r, std::ostream* os) {
    *os << testing::PrintToString(r.Caption) << '|' << testing::PrintToString(r.ClassName) << '|'
        << testing::PrintToString(r.Size) << '|' << testing::PrintToString(r.ProcName) << '|' << r.ForceTerminate << '|'
        << r.MouseClk << '|' << r.OffsetX << '|' << r.OffsetY << (r.IsPublic ? " public" : " private");
}
}  // namespace kv

// ---- reading ----

TEST(RuleFileParse, DateLineAloneGivesTheDateAndNoRules) {
    // The second argument of ParseRuleFile sets IsPublic on every rule read. A date line alone
    // loads, with or without a line end or a mark.
    for (const std::string& bytes : {std::string("160706"), std::string("160706\r\n"), kBom + "160706\r\n"}) {
        const RuleFileParse r = ParseRuleFile(bytes, true);
        EXPECT_EQ(r.Outcome, RuleFileOutcome::Loaded) << bytes;
        EXPECT_EQ(r.BuildDate, L"160706") << bytes;
        EXPECT_TRUE(r.Rules.empty()) << bytes;
    }
}

TEST(RuleFileParse, NoLineAtAllIsAnErrorForEmptyAndNonUtf8Files) {
    const std::string cases[] = {
        "",
        kBom,
        "160706\r\n\xC3(|b|c|d|0|0|0|0\r\n",  // one bad byte anywhere: the whole file reads as empty
        "\xFF\xFE"
        "1\0"
        "6\0",  // UTF-16 is not read
        std::string("\0"
                    "160706",
                    7),  // NUL ends the text at once
    };
    // DecodeHistory keeps a NUL inside a line, but this parser stops at the first NUL, so a
    // leading NUL leaves nothing.
    for (const auto& bytes : cases) {
        const RuleFileParse r = ParseRuleFile(bytes, true);
        EXPECT_EQ(r.Outcome, RuleFileOutcome::NoLines) << testing::PrintToString(bytes);
        EXPECT_TRUE(r.Rules.empty());
    }
}

TEST(RuleFileParse, AllThreeLineEndsSplitLinesAndNulEndsTheText) {
    const char raw[] = "160706\r\na||||0|0|0|0\nb||||0|0|0|0\rc||||0|0|0|0\r\n\0d||||0|0|0|0\r\n";
    // sizeof raw counts the literal's closing NUL, so subtracting one keeps every byte up to the
    // NUL before d. The line for d is never read.
    const std::string bytes(raw, sizeof raw - 1);
    // Rule a ends with \n, b with \r and c with \r\n, and each still ends exactly one rule.
    const RuleFileParse r = ParseRuleFile(bytes, false);
    ASSERT_EQ(r.Outcome, RuleFileOutcome::Loaded);
    ASSERT_EQ(r.Rules.size(), 3u);
    EXPECT_EQ(r.Rules[0].Caption, L"a");
    EXPECT_EQ(r.Rules[1].Caption, L"b");
    EXPECT_EQ(r.Rules[2].Caption, L"c");
}

TEST(RuleFileParse, ReadsAllEightFieldsAndIgnoresExtraOnes) {
    const RuleFileParse r = ParseRuleFile(kBom +
                                              "160706\r\n"
                                              "\xE5\xB9\xBF\xE5\x91\x8A|#32770|400*300|ad.exe|1|1|-8|12|x|y\r\n"
                                              " a b |||||0|0|0\r\n",
                                          true);
    // The first rule line has ten fields, and the last two are dropped. The second line reads as
    // the caption " a b ", three empty text fields, an empty force flag read as off, and click and
    // both offsets at 0.
    ASSERT_EQ(r.Outcome, RuleFileOutcome::Loaded);
    ASSERT_EQ(r.Rules.size(), 2u);
    EXPECT_EQ(r.Rules[0], Rule(L"\u5e7f\u544a", L"#32770", L"400*300", L"ad.exe", true, true, -8, 12, true));
    // Text fields are taken as they are, spaces included.
    EXPECT_EQ(r.Rules[1], Rule(L" a b ", L"", L"", L"", false, false, 0, 0, true));
}

TEST(RuleFileParse, FlagIsTrueOnlyForExactlyOne) {
    const std::pair<const char*, bool> cases[] = {{"1", true},   {"0", false},  {"true", false}, {"", false},
                                                  {"01", false}, {" 1", false}, {"2", false}};
    for (const auto& [text, expected] : cases) {
        // Both flag fields get the same text. The line has no line end, and it still parses.
        const std::string line = std::string("a||||") + text + "|" + text + "|0|0";
        const RuleFileParse r = ParseRuleFile("160706\r\n" + line, false);
        ASSERT_EQ(r.Rules.size(), 1u) << text;
        EXPECT_EQ(r.Rules[0].ForceTerminate, expected) << text;
        EXPECT_EQ(r.Rules[0].MouseClk, expected) << text;
    }
}

TEST(RuleFileParse, OffsetsMustBeSigned32BitIntegers) {
    // Only plain decimal within the int32 range is accepted. One past the maximum, a suffix, an
    // empty field, a leading space and hex are all refused.
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"-8", -8},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"8px", std::nullopt},
        {"", std::nullopt},
        {" 8", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // Each text is tried first as the X offset and then as the Y offset, with 0 in the other
        // field.
        for (int which = 0; which < 2; ++which) {
            const std::string x = which == 0 ? text : "0";
            const std::string y = which == 1 ? text : "0";
            const RuleFileParse r = ParseRuleFile("160706\r\na||||0|0|" + x + "|" + y + "\r\n", false);
            if (expected) {
                ASSERT_EQ(r.Outcome, RuleFileOutcome::Loaded) << text;
                EXPECT_EQ(which == 0 ? r.Rules[0].OffsetX : r.Rules[0].OffsetY, *expected) << text;
            } else {
                // One bad offset on the first rule line makes the whole load Malformed, with no
                // rules.
                EXPECT_EQ(r.Outcome, RuleFileOutcome::Malformed) << text;
                EXPECT_TRUE(r.Rules.empty()) << text;
            }
        }
    }
}

TEST(RuleFileParse, MalformedLineStopsTheLoadAndKeepsTheRulesBeforeIt) {
    const RuleFileParse r = ParseRuleFile(
        "160706\r\n"
        "a||||0|0|0|0\r\n"
        "b||||0|0|0\r\n"  // seven fields
        "c||||0|0|0|0\r\n",
        true);
    EXPECT_EQ(r.Outcome, RuleFileOutcome::Malformed);
    EXPECT_EQ(r.BadLine, 3u);
    EXPECT_EQ(r.BuildDate, L"160706");
    ASSERT_EQ(r.Rules.size(), 1u);
    EXPECT_EQ(r.Rules[0].Caption, L"a");
}

TEST(RuleFileParse, EmptyLineRepeatsThePreviousRuleButIsMalformedFirst) {
    // The empty line after a copies all of a's fields, so two written rules give three.
    const RuleFileParse repeated = ParseRuleFile("160706\r\na|C|1*2|p.exe|1|0|5|6\r\n\r\nb||||0|0|0|0\r\n", false);
    ASSERT_EQ(repeated.Outcome, RuleFileOutcome::Loaded);
    ASSERT_EQ(repeated.Rules.size(), 3u);
    EXPECT_EQ(repeated.Rules[1], repeated.Rules[0]);
    EXPECT_EQ(repeated.Rules[2].Caption, L"b");

    const RuleFileParse first = ParseRuleFile("160706\r\n\r\na||||0|0|0|0\r\n", false);
    EXPECT_EQ(first.Outcome, RuleFileOutcome::Malformed);
    EXPECT_EQ(first.BadLine, 2u);
    EXPECT_TRUE(first.Rules.empty());
}

TEST(RuleFileLoad, MissingFileChangesNothing) {
    TempDir dir;
    RuleList list;
    list.Append(Rule(L"kept"));
    // A missing file leaves the list as it was and gives no date and no message.
    const RuleFileLoad r = LoadRuleFile(list, dir / "PublicData.txt", true);
    EXPECT_EQ(r.Outcome, RuleFileOutcome::Missing);
    EXPECT_TRUE(r.BuildDate.empty());
    EXPECT_TRUE(r.Message.empty());
    EXPECT_EQ(list.Count(), 1u);
}

TEST(RuleFileLoad, AppendsAfterExistingRowsWithTheFilesPublicFlag) {
    TempDir dir;
    WriteBytes(dir / "PublicData.txt", kBom + "160801\r\np1||||0|0|0|0\r\np2||||0|0|0|0\r\n");
    WriteBytes(dir / "PrivateData.txt", "170101\r\nq1||||0|0|0|0\r\n");
    RuleList list;
    // Rows from both files go into one list, numbered on from 1. IsPublic comes from the flag
    // passed to each load, not from the file.
    const RuleFileLoad pub = LoadRuleFile(list, dir / "PublicData.txt", true);
    const RuleFileLoad priv = LoadRuleFile(list, dir / "PrivateData.txt", false);
    EXPECT_EQ(pub.Outcome, RuleFileOutcome::Loaded);
    EXPECT_EQ(pub.BuildDate, L"160801");
    EXPECT_EQ(pub.RowsAdded, 2u);
    EXPECT_EQ(priv.BuildDate, L"170101");
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(RowNumbers(list), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list.Row(1).Rule->IsPublic);
    EXPECT_FALSE(list.Row(2).Rule->IsPublic);
}

TEST(RuleFileLoad, MalformedFileGivesTheFixedMessageAndKeepsEarlierRows) {
    TempDir dir;
    WriteBytes(dir / "PublicData.txt", "160706\r\na||||0|0|0|0\r\nbad\r\n");
    RuleList list;
    const RuleFileLoad r = LoadRuleFile(list, dir / "PublicData.txt", true);
    EXPECT_EQ(r.Outcome, RuleFileOutcome::Malformed);
    // Every malformed file gets this same fixed text, and RowsAdded still counts the rule before
    // the bad line.
    EXPECT_EQ(r.Message, L"数据异常! 请重新更新软件!");
    EXPECT_EQ(r.RowsAdded, 1u);
    EXPECT_EQ(list.Count(), 1u);
}

TEST(RuleFileLoad, EmptyFileIsAnErrorWithAMessage) {
    TempDir dir;
    WriteBytes(dir / "PublicData.txt", "");
    RuleList list;
    const RuleFileLoad r = LoadRuleFile(list, dir / "PublicData.txt", true);
    EXPECT_EQ(r.Outcome, RuleFileOutcome::NoLines);
    // Unlike a missing file, an empty one comes with a message.
    EXPECT_FALSE(r.Message.empty());
    EXPECT_EQ(list.Count(), 0u);
}

// ---- writing ----

TEST(RuleFileSave, OnlyPublicRulesWriteTheDateLineAlone) {
    RuleList list;
    list.Append(Rule(L"pub", L"", L"", L"", false, false, 0, 0, true));
    // Public rules are never written, so a list of only public rules gives just the mark, the
    // stamp and CRLF.
    EXPECT_EQ(FormatPrivateRules(list.Snapshot(), 160706), kBom + "160706\r\n");
}

TEST(RuleFileSave, WritesPrivateRulesInRowOrderInTheFixedFormat) {
    RuleList list;
    // The public row is skipped and the others keep their order. Flags are written as 1 or 0, and
    // empty fields stay empty between bars.
    list.Append(Rule(L"\u5e7f\u544a", L"#32770", L"400*300", L"", true, false, -8, 12));
    list.Append(Rule(L"pub", L"c", L"1*1", L"p.exe", true, true, 1, 1, true));
    list.Append(Rule(L"*", L"Cls", L"", L"x.exe", false, true, 0, -2147483647 - 1));
    // The stamp 90706 is written as given, five digits with no leading zero, and the minimum
    // offset appears in full as -2147483648.
    EXPECT_EQ(FormatPrivateRules(list.Snapshot(), 90706), kBom +
                                                              "90706\r\n"
                                                              "\xE5\xB9\xBF\xE5\x91\x8A|#32770|400*300||1|0|-8|12\r\n"
                                                              "*|Cls||x.exe|0|1|0|-2147483648\r\n");
}

TEST(RuleFileSave, SavedRulesReadBackUnchanged) {
    TempDir dir;
    RuleList list;
    list.Append(Rule(L"pub", L"", L"", L"", false, false, 0, 0, true));
    // The emoji as a UTF-16 pair: the string functions work in UTF-16 units even where
    // wchar_t is 32 bits wide.
    list.Append(Rule(L"\u5e7f\u544a \xD83D\xDE00", L"#32770", L"400*300", L"", true, false, -8, 12));
    list.Append(Rule(L"x", L"", L"", L"a.exe", false, true, 2147483647, 0));
    // Only the two private rows go to the file, and the largest offset must come back unchanged.
    ASSERT_TRUE(SavePrivateRules(list, dir / "PrivateData.txt", 160706));

    RuleList back;
    const RuleFileLoad r = LoadRuleFile(back, dir / "PrivateData.txt", false);
    ASSERT_EQ(r.Outcome, RuleFileOutcome::Loaded);
    EXPECT_EQ(r.BuildDate, L"160706");
    ASSERT_EQ(back.Count(), 2u);
    // Row 0 of back is row 1 of list, because the public row 0 was not saved.
    EXPECT_EQ(*back.Row(0).Rule, *list.Row(1).Rule);
    EXPECT_EQ(*back.Row(1).Rule, *list.Row(2).Rule);
}

TEST(RuleFileSave, ReplacesALongerOldFileWhole) {
    TempDir dir;
    const fs::path file = dir / "PrivateData.txt";
    WriteBytes(file, std::string(4096, 'x'));
    RuleList list;
    // An empty list over a 4096-byte file leaves only the mark and the date line, and the
    // temporary file, named by adding .tmp to the target, is gone afterwards.
    ASSERT_TRUE(SavePrivateRules(list, file, 160706));
    EXPECT_EQ(ReadBytes(file), kBom + "160706\r\n");
    EXPECT_FALSE(fs::exists(dir / "PrivateData.txt.tmp"));
}

TEST(RuleFileSave, FailedWriteLeavesTheOldFileAndReportsIt) {
    TempDir dir;
    const fs::path file = dir / "PrivateData.txt";
    const std::string old = kBom + "150101\r\nold||||0|0|0|0\r\n";
    RuleList list;
    list.Append(Rule(L"new"));

    // The temporary file cannot be created.
    WriteBytes(file, old);
    // A folder at the temporary file's path stops it from being created. The error names the file,
    // and the old bytes stay.
    fs::create_directory(dir / "PrivateData.txt.tmp");
    const OpResult blocked = SavePrivateRules(list, file, 160706);
    EXPECT_FALSE(blocked.Ok);
    EXPECT_NE(blocked.Error.find(L"PrivateData.txt"), std::wstring::npos);
    EXPECT_EQ(ReadBytes(file), old);
    fs::remove(dir / "PrivateData.txt.tmp");

    // The target is a folder: the rename cannot replace it, and no temporary file stays.
    const fs::path folder = dir / "AsFolder.txt";
    // Saving onto a folder fails at the rename. The folder's contents stay, and the temporary file
    // is removed.
    fs::create_directory(folder);
    WriteBytes(folder / "inside", "x");
    const OpResult onFolder = SavePrivateRules(list, folder, 160706);
    EXPECT_FALSE(onFolder.Ok);
    EXPECT_FALSE(onFolder.Error.empty());
    EXPECT_EQ(ReadBytes(folder / "inside"), "x");
    EXPECT_FALSE(fs::exists(dir / "AsFolder.txt.tmp"));

    // The folder does not exist.
    EXPECT_FALSE(SavePrivateRules(list, dir / "nowhere" / "PrivateData.txt", 160706).Ok);
}

TEST(RuleFileSave, WriterFailureReachesTheCallerAndTheListStays) {
    RuleList list;
    list.Append(Rule(L"a"));
    // The injected writer gets the path, the bytes and an error string. Its false return and its
    // error reach the OpResult unchanged.
    const WholeFileWriter failing = [](const fs::path&, std::string_view, std::wstring& e) {
        e = L"disk full";
        return false;
    };
    // The path is relative, but only the injected writer ever sees it.
    const OpResult r = SavePrivateRules(list, "PrivateData.txt", 160706, failing);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, L"disk full");
    EXPECT_EQ(list.Count(), 1u);
}

// ---- changing ----

TEST(RuleEdit, RefusesSeparatorsAndLineBreaksInAnyTextField) {
    // Each string holds a bar, a line break or a NUL, and each one is tried in each of the four
    // text fields.
    const std::wstring bad[] = {L"a|b", L"a\rb", L"a\nb", L"\r\n", L"|", std::wstring(L"a\0b", 3)};
    for (int field = 0; field < 4; ++field) {
        for (const auto& text : bad) {
            TRuleInfo r = Rule(L"ok", L"ok", L"1*1", L"ok.exe");
            (field == 0 ? r.Caption : field == 1 ? r.ClassName : field == 2 ? r.Size : r.ProcName) = text;
            RuleList list;
            list.Append(Rule(L"orig"));
            // Version must not move: a refused edit leaves the list untouched, and add and modify
            // give the same message.
            const uint64_t version = list.Version();

            const OpResult added = AddRule(list, r);
            EXPECT_FALSE(added.Ok);
            EXPECT_EQ(added.Error, L"窗口标题、类名、窗口大小和进程名不能包含字符“|”或换行符!");
            const OpResult modified = ModifyRule(list, 0, r);
            EXPECT_FALSE(modified.Ok);
            EXPECT_EQ(modified.Error, added.Error);

            EXPECT_EQ(list.Version(), version) << field;
            EXPECT_EQ(list.Count(), 1u);
            EXPECT_EQ(list.Row(0).Rule->Caption, L"orig");
        }
    }
}

TEST(RuleEdit, AddedRuleIsPrivateAndNumberedByRowCount) {
    RuleList list;
    for (int i = 0; i < 5; ++i) list.Append(Rule(L"r" + std::to_wstring(i)));
    // Removing index 2 drops number 3. The new rule then gets Count plus one, which is 5, the same
    // number as the last row.
    list.Remove(2);
    // An added rule is made private even when the rule passed in says public.
    ASSERT_TRUE(AddRule(list, Rule(L"new", L"", L"", L"", false, false, 0, 0, /*isPublic=*/true)));
    EXPECT_EQ(RowNumbers(list), (std::vector<int>{1, 2, 4, 5, 5}));
    EXPECT_FALSE(list.Row(4).Rule->IsPublic);
    EXPECT_EQ(list.Row(4).Rule->Caption, L"new");
}

TEST(RuleEdit, ModifyKeepsNumberPlaceAndPublicFlag) {
    RuleList list;
    for (int i = 0; i < 10; ++i)
        list.Append(Rule(L"r" + std::to_wstring(i), L"", L"", L"", false, false, 0, 0, i == 1));
    list.Remove(0);  // row 1 (0-based) now carries number 3
    const TRuleInfo changed = Rule(L"changed", L"C", L"2*2", L"c.exe", true, true, -1, 7);
    // Modify keeps the row's number and its old IsPublic, whatever the new rule says. Row 0,
    // number 2, stays public, and row 1 stays private.
    ASSERT_TRUE(ModifyRule(list, 1, changed));
    ASSERT_TRUE(ModifyRule(list, 0, changed));
    EXPECT_EQ(list.Row(1).Number, 3);
    EXPECT_FALSE(list.Row(1).Rule->IsPublic);
    EXPECT_EQ(list.Row(0).Number, 2);
    EXPECT_TRUE(list.Row(0).Rule->IsPublic);  // public stays public
    TRuleInfo expected = changed;
    expected.IsPublic = true;
    EXPECT_EQ(*list.Row(0).Rule, expected);
    EXPECT_EQ(list.Count(), 9u);
}

TEST(RuleEdit, ModifyRefusesARowThatDoesNotExist) {
    RuleList list;
    list.Append(Rule(L"a"));
    // Index -1, the count itself and anything beyond it are all refused with a message, and the
    // row is left unchanged.
    for (int32_t index : {-1, 1, 100}) {
        const OpResult r = ModifyRule(list, index, Rule(L"b"));
        EXPECT_FALSE(r.Ok) << index;
        EXPECT_FALSE(r.Error.empty());
    }
    EXPECT_EQ(list.Row(0).Rule->Caption, L"a");
}

TEST(TodayStamp, LosesTheLeadingZeroOfTheYear) {
    // The stamp is year mod 100 times 10000, plus month times 100, plus day. Year 2000, month 1,
    // day 1 gives 0 + 100 + 1 = 101.
    EXPECT_EQ(TodayStamp(2016, 7, 6), 160706);
    EXPECT_EQ(TodayStamp(2009, 7, 6), 90706);
    EXPECT_EQ(TodayStamp(2000, 1, 1), 101);
    EXPECT_EQ(TodayStamp(2099, 12, 31), 991231);
    // For today only loose checks are possible: the day is at least 1 and the month at most 12.
    const int now = TodayStamp();
    EXPECT_GE(now % 100, 1);
    EXPECT_LE(now / 100 % 100, 12);
}
