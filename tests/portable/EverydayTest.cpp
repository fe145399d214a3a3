// The everyday tools' portable parts: hit counts, the never-touch list, rule import and
// export, the history's find box and the counter's cap.
#include <gtest/gtest.h>

#include <random>

#include "portable/TempFiles.h"
#include "rules/HistoryFilter.h"
#include "rules/HitCounts.h"
#include "rules/NeverTouch.h"
#include "rules/RuleFile.h"
#include "rules/RuleTransfer.h"
#include "rules/StrUtil.h"

using namespace kv;

namespace {

// Tests the portable rule tools by building rules, stores and file text in memory and checking
// what each tool reports back. Rule fills only the fields these tests vary, Ptrs turns rules into
// the shared pointers that formatting and import take, and History writes lines to a temporary
// file and loads them before a test reads the store. Hit counts and the never-touch list are
// checked through a format-then-parse round trip, and import through a plan built from file text.
// The history filter is checked by successive queries that reuse one filter and one row vector,
// and against a plain folded search on seeded random typing.
TRuleInfo Rule(std::wstring caption, std::wstring cls = L"", bool click = false, int32_t ox = 0) {
    TRuleInfo r;
    r.Caption = std::move(caption);
    r.ClassName = std::move(cls);
    r.MouseClk = click;
    r.OffsetX = ox;
    return r;
}

// A history store over a file holding these lines (UTF-8 with a mark: any text fits).
struct History {
    kv::test::TempDir dir;
    // The decode lambda widens each byte to one wchar_t, and the encode lambda returns false for
    // every input.
    HistoryStore store{dir / "h.txt", AnsiCodec{[](std::string_view b) { return std::wstring(b.begin(), b.end()); },
                                                [](std::wstring_view, std::string&) { return false; }}};
    explicit History(const std::vector<std::wstring>& lines) {
        std::string bytes = "\xEF\xBB\xBF";
        // Each line ends in CR LF, so the store reads back exactly the lines given, in order, as
        // rows 0, 1, 2 and so on.
        for (const auto& l : lines) bytes += WideToUtf8(l) + "\r\n";
        kv::test::WriteBytes(dir / "h.txt", bytes);
        std::wstring error;
        // The wide error text is narrowed one character at a time only to show it in the failure
        // message.
        EXPECT_TRUE(store.Load(error)) << std::string(error.begin(), error.end());
    }
};

std::vector<RulePtr> Ptrs(const std::vector<TRuleInfo>& rules) {
    std::vector<RulePtr> out;
    // Each rule is copied into its own const shared object, so the pointers never alias the
    // caller's vector.
    for (const auto& r : rules) out.push_back(std::make_shared<const TRuleInfo>(r));
    return out;
}

}  // namespace

// A rule is its eight fields: an edit starts a new count, a public rule that comes back the
// same (a database update) keeps it, and the counts survive a write and a read.
TEST(HitCounts, CountsFollowTheEightFieldsAndSurviveTheFile) {
    HitCounts hits;
    TRuleInfo ad = Rule(L"广告"), edited = Rule(L"广告", L"Popup");
    // The copy differs from ad only in IsPublic, while edited differs in ClassName, which is one
    // of the eight fields.
    TRuleInfo publicCopy = ad;
    publicCopy.IsPublic = true;  // not one of the eight fields
    hits.Record(ad, 1000);
    hits.Record(publicCopy, 2000);
    hits.Record(Rule(L"gone"), 1500);
    // Two records of the same eight fields add up, and the later time is kept: 1000 then 2000
    // gives count 2, last 2000.
    EXPECT_EQ(hits.Of(ad), (RuleHits{2, 2000}));
    EXPECT_EQ(hits.Of(edited), RuleHits{});

    // Written for the rules still held: the count of a rule that is gone is dropped.
    const std::string file = hits.Format(Ptrs({ad, edited, ad}));
    HitCounts back;
    ASSERT_TRUE(back.Parse(file));
    // The format is written for ad, edited and ad again; edited has no hits and gone is not held,
    // so one entry is left.
    EXPECT_EQ(back.Size(), 1u);
    EXPECT_EQ(back.Of(publicCopy), (RuleHits{2, 2000}));
    EXPECT_EQ(back.Of(Rule(L"gone")), RuleHits{});
}

TEST(HitCounts, ADamagedFileLosesOnlyItsBadLines) {
    HitCounts hits;
    // Lines with a non-numeric count or too few fields are skipped, and the empty line is ignored.
    EXPECT_TRUE(
        hits.Parse("\xEF\xBB\xBF"
                   "3|1700000000|ad||||0|0|0|0\r\n"
                   "x|1|bad count||||0|0|0|0\r\n"
                   "2|5|not a rule\r\n"
                   "\r\n"
                   "4|1800000000|ad||||0|0|00|0\r\n"));  // the same rule spelled otherwise
    // The last line spells a field as 00, which is the same rule, so the counts add up: 3 + 4 = 7,
    // and the later time, 1800000000, is kept.
    EXPECT_EQ(hits.Of(Rule(L"ad")), (RuleHits{7, 1800000000}));
    EXPECT_EQ(hits.Size(), 1u);
    // Input in which no line parses makes Parse return false, but empty input is accepted.
    EXPECT_FALSE(hits.Parse("garbage\r\nmore garbage"));
    EXPECT_TRUE(hits.Parse(""));
}

TEST(NeverTouch, NamesCompareWithoutCaseAndOnlyFileNamesGoIn) {
    NeverTouchList list;
    EXPECT_TRUE(list.Add(L"MyTool.exe"));
    EXPECT_TRUE(list.Add(L"ÉDITEUR.EXE"));
    EXPECT_TRUE(list.Add(L"记事本.exe"));
    EXPECT_FALSE(list.Add(L"mytool.EXE")) << "already there";
    // A name is refused if it is empty, contains a path separator or pipe, has a leading space, or
    // ends in a line break.
    for (const wchar_t* bad : {L"", L"C:\\x.exe", L"a/b.exe", L"a|b.exe", L" x.exe", L"x.exe\r\n"})
        EXPECT_FALSE(list.Add(bad)) << std::wstring(bad).size();
    EXPECT_TRUE(list.Contains(L"MYTOOL.exe"));
    EXPECT_TRUE(list.Contains(L"éditeur.exe"));
    EXPECT_TRUE(list.Contains(L"记事本.exe"));
    // Matching is on the whole name, not on a prefix or suffix.
    EXPECT_FALSE(list.Contains(L"mytool.exe.exe"));

    NeverTouchList back;
    // The invalid and empty lines appended after the formatted list are skipped, so only the
    // formatted names come back.
    back.Parse(list.Format() + "not\\a name\r\n\r\n");
    EXPECT_EQ(back.Names(), list.Names());
    EXPECT_TRUE(back.Remove(L"mytool.exe"));
    EXPECT_FALSE(back.Contains(L"MyTool.exe"));
    EXPECT_FALSE(back.Remove(L"mytool.exe"));
}

TEST(RuleImport, AddsNewRulesSkipsDuplicatesAndInvalidLinesAndRefusesWhatIsNoRuleFile) {
    const std::vector<RulePtr> held = Ptrs({Rule(L"held"), Rule(L"public one")});
    // Counting the lines below: the held title and the repeated new one are 2 duplicates; too few
    // fields, no title, the Start button and y as a number are 4 invalid lines.
    const ImportPlan plan = PlanImport(
        "\xEF\xBB\xBF"
        "161215\r\n"
        "new one|Cls|400*300||0|1|12|10\r\n"
        "held||||0|0|0|0\r\n"                 // held already
        "new one|Cls|400*300||0|1|12|10\r\n"  // twice in the file
        "\r\n"                                // empty lines are nothing
        "too|few|fields\r\n"
        "||||0|0|0|0\r\n"      // no title
        "开始||||0|0|0|0\r\n"  // the Start button
        "x||||0|0|y|0\r\n"     // not a number
        "second||||1|0|0|0",
        held);
    ASSERT_TRUE(plan.Ok);
    ASSERT_EQ(plan.Add.size(), 2u);
    EXPECT_EQ(plan.Add[0].Caption, L"new one");
    // The sixth field of that line is 1, and it sets MouseClk.
    EXPECT_TRUE(plan.Add[0].MouseClk);
    EXPECT_EQ(plan.Add[1].Caption, L"second");
    EXPECT_EQ(plan.Duplicates, 2u);
    EXPECT_EQ(plan.Invalid, 4u);
    EXPECT_EQ(ImportSummary(plan), L"已导入 2 条规则; 跳过重复的 2 条, 无效的 4 条。");

    // Each of these is refused: empty input, bytes without the UTF-8 mark, rule lines with no
    // mark, and a mark alone.
    for (std::string_view bad : {std::string_view(""), std::string_view("\xFF\xFE bytes"),
                                 std::string_view("ad||||0|0|0|0\r\n"), std::string_view("\xEF\xBB\xBF")}) {
        const ImportPlan refused = PlanImport(bad, held);
        EXPECT_FALSE(refused.Ok);
        EXPECT_TRUE(refused.Add.empty());
        EXPECT_FALSE(refused.Error.empty());
    }

    // An export reads back as the same rules.
    const std::vector<RulePtr> own = Ptrs({Rule(L"a"), Rule(L"b", L"C", true, -5)});
    // Importing into an empty set checks the export's header and fields; the second rule tests
    // class, click and a negative offset.
    const ImportPlan again = PlanImport(FormatExport(own, 161215), {});
    ASSERT_TRUE(again.Ok);
    ASSERT_EQ(again.Add.size(), 2u);
    EXPECT_TRUE(SameRule(again.Add[1], *own[1]));
}

TEST(HistoryFilter, FindsLinesWithoutCaseAsTheTextGrowsShrinksAndTheHistoryGrows) {
    History h({L"今日广告推荐|ad.exe|12:00", L"Untitled - Notepad|notepad.exe|12:01", L"NOTE|x.exe|12:02",
               L"广告|y.exe|12:03", L"other|z.exe|12:04"});
    HistoryStore& mem = h.store;
    HistoryFilter f;
    std::vector<uint32_t> rows;
    // The filter and row vector are shared across calls, so each query starts from the state the
    // previous one left.
    const auto find = [&](std::wstring_view q) {
        f.Apply(mem, q, rows);
        return rows;
    };
    EXPECT_EQ(find(L""), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(find(L"n"), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(find(L"no"), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(find(L"notep"), (std::vector<uint32_t>{1}));
    EXPECT_EQ(find(L"广告"), (std::vector<uint32_t>{0, 3}));
    // Case is ignored and the pipe is matched as ordinary text, so every line matches.
    EXPECT_EQ(find(L"EXE|12:0"), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(find(L"12:04"), (std::vector<uint32_t>{4}));
    EXPECT_EQ(find(L"zzz"), (std::vector<uint32_t>{}));
    EXPECT_EQ(find(L"\r\n"), (std::vector<uint32_t>{0, 1, 2, 3, 4})) << "a pasted line break is nothing";
    // A line added while the text stays.
    find(L"广告");
    // Appending while the query stays the same must still bring the new line into the next result.
    mem.Append(L"新广告", L"w.exe", L"12:05");
    EXPECT_EQ(find(L"广告"), (std::vector<uint32_t>{0, 3, 5}));
    EXPECT_EQ(find(L"广告推"), (std::vector<uint32_t>{0}));
}

// The incremental narrowing gives what a plain search of every line gives.
TEST(HistoryFilter, AgreesWithAPlainSearchOnRandomTyping) {
    // A fixed seed makes every run type the same sequence.
    std::mt19937 rng(1216);
    const std::wstring alphabet = L"abAB|广告x ";
    std::vector<std::wstring> lines;
    for (int i = 0; i < 300; ++i) {
        std::wstring l;
        // Lines are 0 to 11 characters long, so empty lines are in the mix.
        for (int n = rng() % 12; n > 0; --n) l += alphabet[rng() % alphabet.size()];
        lines.push_back(l);
    }
    History h(lines);
    HistoryStore& mem = h.store;
    HistoryFilter f;
    std::vector<uint32_t> rows;
    std::wstring q;
    for (int step = 0; step < 400; ++step) {
        // Two steps in three add a character and the rest delete one; past four characters the
        // query restarts empty.
        if (q.empty() || rng() % 3)
            q += alphabet[rng() % alphabet.size()];
        else
            q.pop_back();
        if (q.size() > 4) q.clear();
        f.Apply(mem, q, rows);
        std::vector<uint32_t> expected;
        // The expected rows come from folding each line and the query and running a plain
        // substring search.
        const std::wstring fq = FoldFileName(q);
        for (size_t i = 0; i < lines.size(); ++i)
            if (FoldFileName(lines[i]).find(fq) != std::wstring::npos) expected.push_back(static_cast<uint32_t>(i));
        ASSERT_EQ(rows, expected) << "step " << step;
    }
}

// Counts up to 9999 are shown as they are, and anything larger is shown as 9999.
TEST(BlockCounter, ShowsTheCountAndStopsAt9999) {
    EXPECT_EQ(ShownBlockCount(0), 0);
    EXPECT_EQ(ShownBlockCount(2345), 2345);
    EXPECT_EQ(ShownBlockCount(9999), 9999);
    EXPECT_EQ(ShownBlockCount(10000), 9999);
    EXPECT_EQ(ShownBlockCount(12345), 9999);
}
