/*
 * Tests ScanEngine against a FakeDesktop: each Tick or EventPass takes a snapshot of titled
 * top-level windows, matches the rules of a RuleList against it (through ScanIndex, or a plain
 * search when UseLinearSearch is on), acts through the desktop and writes each block to a
 * Recorder. The desktop keeps a text log of every action ("send <handle> 16", "kill <pid>", "click
 * x,y back cx,cy", "raise <handle>", "sleep <ms>", "post <handle> <msg>"), with handles printed in
 * decimal, and the tests compare that log and the records. A window that ignores its close request
 * is clicked the next time it is met. Event passes read only the windows they are given, and a
 * pass asked for while another runs is kept for later. Protected windows and the never-touch list
 * stop every action, and ClickPoint clamps its result to the 32-bit range.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "portable/FakeDesktop.h"
#include "rules/Engine.h"
#include "rules/Protection.h"

using namespace kv;
using namespace kv::test;

namespace {

// Arguments come in TRuleInfo's field order: caption, class, size, process name, force-terminate,
// click, x and y offsets, then a last field that is always false. With the defaults the rule
// matches by caption alone and does nothing beyond a close request.
TRuleInfo Rule(std::wstring caption, std::wstring cls = L"", std::wstring size = L"", std::wstring proc = L"",
               bool force = false, bool click = false, int32_t ox = 0, int32_t oy = 0) {
    return TRuleInfo{std::move(caption), std::move(cls), std::move(size), std::move(proc), force, click, ox, oy, false};
}

// The engine holds the desktop, the rules and the recorder it is built with, so it is declared
// after them: members are built in declaration order, and all three exist before the engine does.
struct EngineFixture : ::testing::Test {
    FakeDesktop desk;
    RuleList rules;
    Recorder rec;
    ScanEngine engine{desk, rules, rec};

    // A window that has been closed or killed is no longer found, so it counts as gone.
    bool Alive(WinHandle h) { return desk.Find(h) != nullptr; }
    // What the window events of every window on the desktop name.
    std::vector<WinHandle> Named() {
        // Giving this whole list to EventPass acts as if every window on the desktop had sent an
        // event.
        std::vector<WinHandle> out;
        desk.TopLevelWindows(out);
        return out;
    }
    // Keeps only the lines that start with "send" or "kill" (rfind with position 0 tests for a
    // prefix). Clicks, raises, sleeps and posts are left out.
    std::vector<std::string> Closes() {
        std::vector<std::string> out;
        for (auto& l : desk.log)
            if (l.rfind("send", 0) == 0 || l.rfind("kill", 0) == 0) out.push_back(l);
        return out;
    }
};

}  // namespace

// Which of the windows (by title) a single rule closes, over a table of cases.
TEST_F(EngineFixture, SingleRuleMatchingTable) {
    struct Case {
        const char* name;
        TRuleInfo rule;
        std::vector<FakeWindow> windows;
        // Listed in ascending order, because the loop below collects closed indexes in that order.
        std::vector<size_t> closed;  // indexes into windows
    };
    // The two rects differ by one pixel of width, so the exact size filter "400*300" matches r400
    // and not r401.
    const WinRect r400{0, 0, 400, 300};
    const WinRect r401{0, 0, 401, 300};
    // Points to note: a star rule that names class X and no size still closes a class-Y window
    // once force is set and its process is ad.exe. A star inside a caption rule is matched as a
    // plain character. Process names are compared with case, and only count when force is set.
    const std::vector<Case> cases = {
        {"substring matches exactly", Rule(L"广告"), {{.title = L"今日广告推荐"}, {.title = L"今日廣告"}}, {0}},
        {"traditional form does not match", Rule(L"广告"), {{.title = L"今日廣告"}}, {}},
        {"case-sensitive", Rule(L"Ad"), {{.title = L"my ad"}}, {}},
        {"star inside a caption is literal", Rule(L"*ad*"), {{.title = L"bad ad"}, {.title = L"x *ad* y"}}, {1}},
        {"star rule by class and exact size",
         Rule(L"*", L"X", L"400*300"),
         {{.title = L"a", .cls = L"X", .rect = r401}, {.title = L"b", .cls = L"X", .rect = r400}},
         {1}},
        {"star rule without size matches nothing",
         Rule(L"*", L"X", L""),
         {{.title = L"a", .cls = L"X", .rect = r400}},
         {}},
        {"star rule without size still matches by process",
         Rule(L"*", L"X", L"", L"ad.exe", true),
         {{.title = L"a", .cls = L"Y", .exe = L"ad.exe"}},
         {0}},
        {"caption rule with class star never matches", Rule(L"pop", L"*"), {{.title = L"pop", .cls = L"Popup"}}, {}},
        {"caption rule class filter", Rule(L"pop", L"Popup"), {{.title = L"pop", .cls = L"Popup"}}, {0}},
        {"a window that fails a filter does not hide a lower one that passes",
         Rule(L"pop", L"Good"),
         {{.title = L"pop1", .cls = L"Bad"}, {.title = L"pop2", .cls = L"Good"}},
         {1}},
        {"every matching window in one tick",
         Rule(L"pop"),
         {{.title = L"pop1"}, {.title = L"x"}, {.title = L"pop2"}},
         {0, 2}},
        {"every window of every process of that name",
         Rule(L"zzz", L"", L"", L"ad.exe", true),
         {{.title = L"a", .pid = 3, .exe = L"ad.exe"}, {.title = L"b", .pid = 4, .exe = L"ad.exe"}},
         {0, 1}},
        {"size filter exact", Rule(L"pop", L"", L"400*300"), {{.title = L"pop", .rect = r400}}, {0}},
        {"size filter with three parts never matches",
         Rule(L"pop", L"", L"400*300*2"),
         {{.title = L"pop", .rect = r400}},
         {}},
        {"size filter without star never matches",
         Rule(L"pop", L"", L"400x300"),
         {{.title = L"pop", .rect = r400}},
         {}},
        {"negative position keeps the size",
         Rule(L"pop", L"", L"400*300"),
         {{.title = L"pop", .rect = {-500, -20, -100, 280}}},
         {0}},
        {"empty caption is inert", Rule(L"", L"Popup"), {{.title = L"pop"}}, {}},
        {"process name counts only with force",
         Rule(L"zzz", L"", L"", L"ad.exe", false),
         {{.title = L"pop", .exe = L"ad.exe"}},
         {}},
        {"process name is case-sensitive",
         Rule(L"zzz", L"", L"", L"AD.EXE", true),
         {{.title = L"pop", .exe = L"ad.exe"}},
         {}},
    };
    // Every case gets its own desktop, rule list, recorder and engine, so no window, cache or
    // record carries over from one case to the next. The fixture's own members are not used here.
    for (const auto& c : cases) {
        FakeDesktop d;
        RuleList rl;
        Recorder rc;
        ScanEngine e(d, rl, rc);
        rl.Append(c.rule);
        for (auto w : c.windows) d.Add(w);
        // The handles are taken before the tick, because a window the tick closes can no longer be
        // found and its index would otherwise be lost.
        const auto handles = [&] {
            std::vector<WinHandle> h;
            for (auto& w : d.windows) h.push_back(w.handle);
            return h;
        }();
        e.Tick();
        std::vector<size_t> closed;
        for (size_t i = 0; i < handles.size(); ++i)
            if (!d.Find(handles[i])) closed.push_back(i);
        EXPECT_EQ(closed, c.closed) << c.name;
        // Each closed window adds exactly one record, so a window closed by two routes would fail
        // here.
        EXPECT_EQ(rc.blocks.size(), c.closed.size()) << c.name;
    }
}

TEST_F(EngineFixture, ForceTerminateKillsOnlyWhenMatchedByProcess) {
    // The window below is named "updater", not 广告. It matches only through ad.exe with force, so
    // the process is killed first ("kill 7"), and only then is its window asked to close.
    rules.Append(Rule(L"广告", L"", L"", L"ad.exe", true));
    auto& byProc = desk.Add({.title = L"updater", .pid = 7, .exe = L"ad.exe"});
    engine.Tick();
    EXPECT_EQ(Closes(), (std::vector<std::string>{"kill 7", "send " + std::to_string(byProc.handle) + " 16"}));
    ASSERT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(rec.blocks[0], (std::pair<std::wstring, std::wstring>{L"updater", L"ad.exe"}));

    desk.log.clear();
    // The second window does contain 广告, so the same rule matches it by caption. It gets only the
    // close request, with no kill, even though the rule has force set.
    auto h = desk.Add({.title = L"今日广告", .pid = 8, .exe = L"ad.exe"}).handle;
    engine.Tick();
    EXPECT_EQ(Closes(), (std::vector<std::string>{"send " + std::to_string(h) + " 16"}));
}

TEST_F(EngineFixture, StubbornWindowIsClickedOnSecondMeetingAndRecordedOnce) {
    // The click point is the window's right edge minus the x offset and its top plus the y offset:
    // 500 - 20 = 480 and 50 + 10 = 60. That is the window's clickPoint, so the click closes it.
    rules.Append(Rule(L"stubborn", L"", L"", L"", false, true, 20, 10));
    auto& w = desk.Add({.title = L"stubborn",
                        .rect = {100, 50, 500, 350},
                        .onClose = FakeWindow::OnClose::Ignore,
                        .closeOnClick = true,
                        .clickPoint = {480, 60}});
    const WinHandle h = w.handle;
    // A cursor position that no other test uses, so the "back 7,9" in the log shows the cursor was
    // put back where it was.
    desk.cursor = {7, 9};

    // At the first meeting there is only a close request. The window ignores it, so it survives,
    // gets no record and is marked as having survived a close.
    engine.Tick();
    EXPECT_TRUE(Alive(h));
    EXPECT_TRUE(rec.blocks.empty());
    EXPECT_EQ(std::count_if(desk.log.begin(), desk.log.end(), [](auto& l) { return l.rfind("click", 0) == 0; }), 0);
    EXPECT_TRUE(engine.SurvivedClose(h));

    desk.log.clear();
    // At the second meeting it is clicked instead, recorded once, and the cursor returns to 7,9.
    engine.Tick();
    EXPECT_FALSE(Alive(h));
    EXPECT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(desk.log, (std::vector<std::string>{"click 480,60 back 7,9"}));
    EXPECT_EQ(desk.cursor.x, 7);
}

TEST_F(EngineFixture, WindowHiddenByTheClickIsRecordedOnceAndNotSentACloseAgain) {
    rules.Append(Rule(L"stubborn", L"", L"", L"", false, true, 20, 10));
    desk.Add({.title = L"stubborn",
              .rect = {100, 50, 500, 350},
              .onClose = FakeWindow::OnClose::Ignore,
              .closeOnClick = true,
              .clickOnlyHides = true,
              .clickPoint = {480, 60}});
    // After the click hides the window, the next passes still list it (hidden windows are taken),
    // but the engine sends no close and writes no second record.
    engine.Tick();
    desk.log.clear();
    engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 1u);
    EXPECT_TRUE(Closes().empty());
}

TEST_F(EngineFixture, SecondRuleOnSameWindowClicksAtOnce) {
    rules.Append(Rule(L"stubborn"));
    // Both rules match the same window in one pass. The first rule's close request has already
    // failed by the time the second rule's turn comes, so the second rule clicks at once. 5,5 in
    // the expected log is the desktop's default cursor.
    rules.Append(Rule(L"stub", L"", L"", L"", false, true, 20, 10));
    desk.Add({.title = L"stubborn",
              .rect = {100, 50, 500, 350},
              .onClose = FakeWindow::OnClose::Ignore,
              .closeOnClick = true,
              .clickPoint = {480, 60}});
    engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 1u);
    EXPECT_TRUE(std::find(desk.log.begin(), desk.log.end(), "click 480,60 back 5,5") != desk.log.end());
}

// A window that only hides on its close request stays in the snapshot (hidden windows are
// taken): it is recorded once while it stays hidden, and again only when it shows again.
TEST_F(EngineFixture, WindowThatHidesIsRecordedOnceWhileHiddenAndAgainWhenItShows) {
    rules.Append(Rule(L"hider"));
    rules.Append(Rule(L"hid"));  // a second rule on the same window in the same pass
    desk.Add({.title = L"hider", .onClose = FakeWindow::OnClose::Hide});
    // Five ticks, yet one close and one record, even though two rules name the window in each
    // pass.
    for (int i = 0; i < 5; ++i) engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(Closes().size(), 1u);
    // Showing the window again lets it be met anew. By the end of the next two ticks there is a
    // second close request and a second record.
    desk.windows[0].visible = true;  // it comes back
    engine.Tick();
    engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 2u);
    EXPECT_EQ(Closes().size(), 2u);
}

// A window created hidden that a rule names: one close request and one record, not one
// every 360 ms for as long as it exists.
TEST_F(EngineFixture, HiddenWindowIsRecordedOnce) {
    rules.Append(Rule(L"ghost"));
    // The window is hidden from the start and ignores its close, so it stays in every snapshot.
    // Four ticks still give one close and one record.
    desk.Add({.title = L"ghost", .visible = false, .onClose = FakeWindow::OnClose::Ignore});
    for (int i = 0; i < 4; ++i) engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(Closes().size(), 1u);
}

TEST_F(EngineFixture, OwnWindowsAreNeverActedOn) {
    auto main = desk.Add({.title = L"Kestrevo main"}).handle;
    auto editor = desk.Add({.title = L"Kestrevo editor", .cls = L"Editor", .rect = {0, 0, 400, 300}}).handle;
    // Both of the program's own windows are given to the engine. The caption rule below matches
    // both titles.
    engine.SetOwnWindows(main, editor);
    rules.Append(Rule(L"Kestrevo"));
    engine.Tick();
    EXPECT_TRUE(Alive(main));
    EXPECT_TRUE(Alive(editor));
    // The main window is not even in the snapshot, so no rule can match it.
    EXPECT_TRUE(std::none_of(engine.WinCapList().begin(), engine.WinCapList().end(),
                             [&](auto& c) { return c.Handle == main; }));

    // Not even by a class-and-size rule: the rule editor stays open while the scan runs.
    rules.Append(Rule(L"*", L"Editor", L"400*300"));
    engine.Tick();
    EXPECT_TRUE(Alive(editor));
    EXPECT_TRUE(rec.blocks.empty());
}

TEST_F(EngineFixture, SnapshotSkipsUntitledKeepsHiddenAndCachesProcessAndClass) {
    rules.Append(Rule(L"*", L"Popup", L"1*1"));  // makes the size of class Popup worth reading
    desk.Add({.title = L""});
    desk.Add({.title = L"hidden", .visible = false});
    desk.Add({.title = L"shown"});
    engine.Tick();
    // The untitled window is left out and the hidden one is kept. It comes first because it was
    // added first, and Add puts later windows lower in Z order.
    ASSERT_EQ(engine.WinCapList().size(), 2u);
    EXPECT_EQ(engine.WinCapList()[0].Caption, L"hidden");
    EXPECT_EQ(engine.WinClsList()[1].Size, L"400*300");
    // One process lookup per titled window.
    EXPECT_EQ(desk.exeQueries, 2);

    // The second tick reads neither process nor class again, so what was read for a window is kept
    // by its handle.
    engine.Tick();
    EXPECT_EQ(desk.exeQueries, 2);  // nothing re-read for windows already known
    EXPECT_EQ(desk.classQueries, 2);

    // A window that goes is forgotten; a new window is read when it appears.
    desk.windows[2].alive = false;
    // A window added with a fresh handle of its own, in another process.
    auto& later = desk.Add({.title = L"later", .exe = L"other.exe"});
    later.handle = 0x999;
    engine.Tick();
    // The gone window has left the list and the new one has taken its place. Its process was read
    // once, which brings the count to 3.
    ASSERT_EQ(engine.WinCapList().size(), 2u);
    EXPECT_EQ(engine.WinCapList()[1].ExeName, L"other.exe");
    EXPECT_EQ(desk.exeQueries, 3);
}

TEST_F(EngineFixture, BuiltInTargetsAreHandledAfterThePassAndNeverRecorded) {
    desk.Add({.handle = 0x900,
              .title = L"Embarcadero RAD Studio 2010 - InstallAware Wizard",
              .cls = L"TPoolTemplate",
              .children = {{L"Cancel", 0x904}}});
    desk.Add({.handle = 0x910,
              .title = L"Embarcadero RAD Studio 2010 - InstallAware Wizard",
              .cls = L"#32770",
              .children = {{L"&Yes", 0x914}}});
    desk.Add({.handle = 0x920, .title = L"TOM-Skype (TM)", .cls = L"TBrowserBaseForm"});
    engine.Tick();
    // 0x904 prints as 2308 and 0x914 as 2324. Each wizard's child button gets two sends, with a
    // 500 ms sleep between the two wizards. The window 0x920 (2336) gets a post, not a send. None
    // of this goes to the recorder.
    const std::vector<std::string> expected{"send 2308 513", "send 2308 514", "sleep 500",
                                            "send 2324 513", "send 2324 514", "post 2336 16"};
    EXPECT_EQ(desk.log, expected);
    EXPECT_TRUE(rec.blocks.empty());
}

TEST_F(EngineFixture, RulesChangedFromInsideAnActionAreSafeAndNestedTicksSkip) {
    // The popups ignore their close request, so the pass has to wait for them and processes
    // messages while it waits. The hook below runs during that wait.
    for (int i = 0; i < 4; ++i) rules.Append(Rule(L"pop" + std::to_wstring(i)));
    // They close a moment after the request: the pass waits for them.
    for (int i = 0; i < 4; ++i)
        desk.Add({.title = L"pop" + std::to_wstring(i), .onClose = FakeWindow::OnClose::Ignore});
    int nested = 0;
    // The hook closes the popups once the log shows an action, then changes the rule list and
    // starts a tick from inside the running pass.
    desk.onProcessMessages = [&] {
        for (auto& w : desk.windows)
            if (w.title.rfind(L"pop", 0) == 0 && !desk.log.empty()) w.alive = false;
        // What a message sent from outside could do while an action waits.
        if (rules.Count() > 0) rules.Remove(0);
        rules.Append(Rule(L"late"));
        ++nested;
        engine.Tick();
    };
    // The pass goes on with the rules it started with: removing rule 0 and appending "late" does
    // not change which popups it closes.
    engine.Tick();
    EXPECT_GT(nested, 0);
    // The pass went on with the rules it started with: every popup closed exactly once.
    EXPECT_EQ(rec.blocks.size(), 4u);
    // Without the hook the next tick sees the changed list. "late" is now a rule, so the new
    // window makes the fifth record.
    desk.onProcessMessages = nullptr;
    desk.Add({.title = L"late"});
    engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 5u);
}

TEST_F(EngineFixture, EmptyRuleListOnlySnapshotsAndChecksBuiltIns) {
    desk.Add({.title = L"anything"});
    engine.Tick();
    // Without rules, and without built-in targets on the desktop, a tick takes the snapshot and
    // acts on nothing.
    EXPECT_TRUE(desk.log.empty());
    EXPECT_EQ(engine.WinCapList().size(), 1u);
}

// The index must give exactly what the plain search gives, rule by rule and action by action.
TEST(ScanIndexDifferential, IndexedAndLinearEnginesDecideAlike) {
    // A fixed seed, so a failing round can be run again exactly.
    std::mt19937 rng(20261215);
    // The words overlap as substrings ("ad" in "adad" and "dad", "广" in "广告"), so a single title
    // often matches several caption rules.
    const std::vector<std::wstring> words = {L"ad", L"广告", L"adad", L"d",    L"pop", L"up",   L"*", L"a",
                                             L"广", L"告",   L"dad",  L"free", L"ee",  L"推荐", L"x"};
    const std::vector<std::wstring> classes = {L"A", L"B", L"C", L""};
    const std::vector<std::wstring> exes = {L"a.exe", L"b.exe", L"c.exe", L""};
    auto pick = [&](const auto& v) { return v[rng() % v.size()]; };
    auto text = [&](int maxWords) {
        std::wstring t;
        for (int n = rng() % (maxWords + 1); n > 0; --n) t += pick(words);
        return t;
    };
    size_t blocks = 0, kills = 0, clicks = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<FakeWindow> windows;
        for (int n = rng() % 30; n > 0; --n) {
            // Window sizes are 100, 200 or 300 on each side, like the sizes the rules draw below,
            // so size filters really do match.
            const int w = 100 + 100 * (rng() % 3), h = 100 + 100 * (rng() % 3);
            FakeWindow fw{.title = text(4),
                          .cls = pick(classes),
                          .rect = {0, 0, w, h},
                          .pid = static_cast<uint32_t>(rng() % 5),
                          .exe = pick(exes)};
            fw.onClose = rng() % 3 == 0 ? FakeWindow::OnClose::Ignore : FakeWindow::OnClose::Close;
            // Handles 0x100, 0x104, 0x108 and so on, the same in both desktops.
            fw.handle = 0x100 + windows.size() * 4;
            windows.push_back(fw);
        }
        std::vector<TRuleInfo> ruleSet;
        for (int n = rng() % 40; n > 0; --n) {
            // About one rule in four is a star rule. The rest take a caption of up to two words,
            // which may be empty.
            TRuleInfo r = rng() % 4 == 0 ? Rule(L"*") : Rule(text(2));
            r.ClassName = rng() % 2 ? pick(classes) : L"";
            r.Size = rng() % 3 == 0
                         ? L""
                         : std::to_wstring(100 + 100 * (rng() % 3)) + L"*" + std::to_wstring(100 + 100 * (rng() % 3));
            r.ProcName = pick(exes);
            r.ForceTerminate = rng() % 2;
            r.MouseClk = rng() % 2;
            r.OffsetX = 1 + rng() % 60;  // a point inside the window, where a click can land
            r.OffsetY = rng() % 60;
            ruleSet.push_back(r);
            if (rng() % 5 == 0) ruleSet.push_back(r);  // duplicates
        }
        FakeDesktop d1, d2;
        RuleList l1, l2;
        Recorder r1, r2;
        ScanEngine linear(d1, l1, r1), indexed(d2, l2, r2);
        // The same rules and windows go to both engines. One is forced to the plain search, the
        // other uses the index.
        linear.UseLinearSearch(true);
        for (auto& r : ruleSet) l1.Append(r), l2.Append(r);
        d1.windows = d2.windows = windows;
        // Two ticks, so the windows that ignore their close are met a second time and the click
        // path is compared too.
        for (int tick = 0; tick < 2; ++tick) {
            linear.Tick();
            indexed.Tick();
        }
        ASSERT_EQ(d1.log, d2.log) << "round " << round;
        ASSERT_EQ(r1.blocks, r2.blocks) << "round " << round;
        blocks += r1.blocks.size();
        for (auto& l : d1.log) kills += l.rfind("kill", 0) == 0, clicks += l.rfind("click", 0) == 0;

        // And the searches themselves, rule by rule, on the first snapshot.
        d1.windows = windows;
        linear.TakeWindowSnapshot();
        std::vector<RulePtr> ptrs = l1.Snapshot();
        // The index keeps all hits in one array. found.start[i] up to found.start[i + 1] is the
        // slice that belongs to rule i.
        ScanIndex index(ptrs);
        MatchLists found;
        index.Match(linear.WinCapList(), linear.WinClsList(), found);
        for (size_t i = 0; i < ptrs.size(); ++i) {
            const TRuleInfo& r = *ptrs[i];
            std::vector<Hit> expect;
            // The reference search: star rules search by class, size and process; other rules
            // search by caption and process; a rule with an empty caption expects no hit at all.
            if (r.Caption == L"*")
                FindAllByClass(linear.WinClsList(), r.ClassName, r.Size, EffectiveProcName(r), expect);
            else if (!r.Caption.empty())
                FindAllByCaption(linear.WinCapList(), r.Caption, EffectiveProcName(r), expect);
            const std::vector<Hit> got(found.hits.begin() + found.start[i], found.hits.begin() + found.start[i + 1]);
            ASSERT_EQ(got, expect) << "round " << round << " rule " << i;
        }
    }
    // The random cases must really exercise every kind of action.
    EXPECT_GT(blocks, 300u);
    // Kills and clicks are counted from the linear engine's log, which equals the indexed one by
    // the assertion above.
    EXPECT_GT(kills, 30u);
    EXPECT_GT(clicks, 30u);
}

// Passes asked for by window events -------------------------------------------------------

TEST_F(EngineFixture, EventPassMeetsOnlyNewWindowsAndStubbornOnesKeepTheTickRhythm) {
    // The first rule clicks on the second meeting. The second rule only matters for the popup
    // added later in this test.
    rules.Append(Rule(L"stubborn", L"", L"", L"", false, true, 20, 10));
    rules.Append(Rule(L"广告"));
    const WinHandle h = desk.Add({.title = L"stubborn",
                                  .rect = {100, 50, 500, 350},
                                  .onClose = FakeWindow::OnClose::Ignore,
                                  .closeOnClick = true,
                                  .clickPoint = {480, 60}})
                            .handle;

    engine.EventPass(Named());  // first meeting: the close request only
    EXPECT_EQ(Closes(), (std::vector<std::string>{"send " + std::to_string(h) + " 16"}));
    desk.log.clear();
    engine.EventPass(Named());  // met before: left to the ticks
    EXPECT_TRUE(desk.log.empty());
    engine.Tick();  // the tick whose interval the event pass met it in leaves it too
    EXPECT_TRUE(desk.log.empty());
    engine.Tick();  // the next one meets it again: click, and it is gone
    EXPECT_NE(std::find(desk.log.begin(), desk.log.end(), "click 480,60 back 5,5"), desk.log.end());
    EXPECT_FALSE(Alive(h));
    EXPECT_EQ(rec.blocks.size(), 1u);

    // A popup that appears is closed by the pass its event asks for, without waiting for a tick.
    desk.log.clear();
    // A new popup whose event names it.
    const WinHandle ad = desk.Add({.title = L"今日广告"}).handle;
    engine.EventPass(Named());
    EXPECT_FALSE(Alive(ad));
    EXPECT_EQ(Closes(), (std::vector<std::string>{"send " + std::to_string(ad) + " 16"}));
    EXPECT_EQ(rec.blocks.size(), 2u);
}

TEST_F(EngineFixture, EventPassesNeverRecordAHidingWindowMoreOftenThanTicks) {
    rules.Append(Rule(L"hider"));
    desk.Add({.title = L"hider", .onClose = FakeWindow::OnClose::Hide});
    // Each loop shows the window again and sends an event pass. The event passes still write one
    // record between them, as a single tick would.
    for (int i = 0; i < 5; ++i) {
        desk.windows[0].visible = true;  // it shows itself again and again
        engine.EventPass(Named());
    }
    EXPECT_EQ(rec.blocks.size(), 1u);
    // This tick belongs to the same interval as the event passes, so it adds nothing. Only the
    // tick after it records the window again.
    engine.Tick();  // the interval of the event passes
    EXPECT_EQ(rec.blocks.size(), 1u);
    engine.Tick();
    EXPECT_EQ(rec.blocks.size(), 2u);
}

TEST_F(EngineFixture, EventPassLeavesBuiltInTargetsToTheTicks) {
    desk.Add({.handle = 0x920, .title = L"TOM-Skype (TM)", .cls = L"TBrowserBaseForm"});
    // The event pass does not look at the built-in targets. The next tick posts to 0x920, which
    // prints as 2336.
    engine.EventPass(Named());
    EXPECT_TRUE(desk.log.empty());
    engine.Tick();
    EXPECT_EQ(desk.log, (std::vector<std::string>{"post 2336 16"}));
}

TEST_F(EngineFixture, PassRequestedDuringAPassIsRememberedNotNested) {
    // pop1 ignores its close, so the pass waits, and while it waits the hook below runs.
    rules.Append(Rule(L"pop"));
    // It closes a moment after the request, so the pass waits and takes sent messages.
    const WinHandle pop1 = desk.Add({.title = L"pop1", .onClose = FakeWindow::OnClose::Ignore}).handle;
    int depth = 0, maxDepth = 0;
    WinHandle pop2 = 0;
    // The hook ends pop1, adds pop2, then asks for both an event pass and a tick from inside the
    // running pass, and removes itself so it runs only once.
    desk.onProcessMessages = [&] {
        // What a window event arriving while an action waits does.
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        desk.Find(pop1)->alive = false;
        pop2 = desk.Add({.title = L"pop2"}).handle;
        engine.EventPass({pop2});
        engine.Tick();
        --depth;
        desk.onProcessMessages = nullptr;
    };
    engine.Tick();
    // A depth of 1 shows that neither nested call ran a pass of its own.
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(rec.blocks.size(), 1u);  // pop2 was not seen by the running pass
    // The request made during the pass is reported once and then cleared.
    EXPECT_TRUE(engine.TakeMissedPassRequest());
    EXPECT_FALSE(engine.TakeMissedPassRequest());  // once
    // An event pass with no windows still acts on pop2, because the window named during the
    // skipped request was kept.
    engine.EventPass({});                          // the windows named meanwhile were kept
    EXPECT_EQ(rec.blocks.size(), 2u);
    EXPECT_FALSE(Alive(pop2));
    // The nested Tick was skipped too, but it leaves no request behind.
    EXPECT_FALSE(engine.TakeMissedPassRequest());  // a skipped tick is not a request
}

// An event names its window: the pass reads that window alone, not the whole desktop.
TEST_F(EngineFixture, EventPassLooksOnlyAtTheNamedWindowsInZOrder) {
    rules.Append(Rule(L"广告"));
    // Fifty windows that match nothing, so a pass that read the whole desktop would show many more
    // process lookups.
    for (int i = 0; i < 50; ++i) desk.Add({.title = L"document " + std::to_wstring(i)});
    const WinHandle upper = desk.Add({.title = L"广告 1"}).handle;
    desk.Add({.title = L"document 50"});
    const WinHandle lower = desk.Add({.title = L"广告 2"}).handle;
    const int exeBefore = desk.exeQueries;

    // Only the named window goes into the snapshot: one entry and one process lookup. It is
    // closed, and the upper match, which was not named, is left.
    engine.EventPass({lower});
    EXPECT_EQ(engine.WinCapList().size(), 1u);
    EXPECT_EQ(desk.exeQueries, exeBefore + 1);
    EXPECT_FALSE(Alive(lower));
    EXPECT_TRUE(Alive(upper));

    // Several windows come in Z order (the order their events came in does not matter), each
    // once, and a window already gone is left out.
    const WinHandle third = desk.Add({.title = L"广告 3"}).handle;
    // lower is already gone and third is named twice. What is left is upper and then third, in Z
    // order rather than the order given, each once. The records become 广告 2, 广告 1, 广告 3.
    engine.EventPass({third, upper, lower, third});
    ASSERT_EQ(engine.WinCapList().size(), 2u);
    EXPECT_EQ(engine.WinCapList()[0].Handle, upper);
    EXPECT_EQ(engine.WinCapList()[1].Handle, third);
    EXPECT_EQ(rec.blocks.size(), 3u);
    EXPECT_EQ(rec.blocks[1].first, L"广告 1");
    EXPECT_EQ(rec.blocks[2].first, L"广告 3");
}

// Bursts: every window a rule matches goes in one pass; the history lines come in the order
// that ticks acting on one window per rule at a time would have written them.
TEST(EngineBurst, OnePassWritesWhatTicksOfOneWindowPerRuleWouldHave) {
    // A fixed seed, so a failing round can be reproduced.
    std::mt19937 rng(20261216);
    const std::vector<std::wstring> words = {L"ad", L"广告", L"pop", L"up", L"free", L"x"};
    const std::vector<std::wstring> exes = {L"a.exe", L"b.exe", L"c.exe"};
    size_t blocks = 0, kills = 0, multi = 0;
    for (int round = 0; round < 400; ++round) {
        FakeDesktop desk;
        for (int n = rng() % 25; n > 0; --n) {
            std::wstring title;
            for (int k = 1 + rng() % 3; k > 0; --k) title += words[rng() % words.size()];
            const uint32_t p = rng() % 3;
            FakeWindow w{.title = title, .cls = rng() % 2 ? L"A" : L"B", .pid = p, .exe = exes[p]};
            // About one window in ten is protected, and the reference below never acts on it.
            if (rng() % 10 == 0) w.protection = Protection::ShellProcess;
            desk.Add(w);
        }
        std::vector<TRuleInfo> ruleSet;
        for (int n = 1 + rng() % 6; n > 0; --n) {
            TRuleInfo r = Rule(words[rng() % words.size()]);
            if (rng() % 3 == 0) r.ClassName = L"A";
            if (rng() % 4 == 0) r.ProcName = exes[rng() % exes.size()], r.ForceTerminate = true;
            ruleSet.push_back(r);
        }

        // The reference: ticks in which each rule acts on the topmost window that passes its
        // tests in that tick's snapshot, until a tick acts on nothing.
        FakeDesktop ref = desk;
        std::vector<std::pair<std::wstring, std::wstring>> expected;
        for (bool acted = true; acted;) {
            acted = false;
            std::vector<FakeWindow> snap;
            for (auto& w : ref.windows)
                if (w.alive) snap.push_back(w);
            for (const auto& r : ruleSet) {
                for (const auto& w : snap) {
                    // A caption match comes first. A window counts as matched by its process only
                    // when the caption does not match, force is set and the process names are
                    // equal.
                    const bool direct = w.title.find(r.Caption) != std::wstring::npos;
                    const bool byProc = !direct && r.ForceTerminate && w.exe == r.ProcName;
                    if (!(direct || byProc) || (!r.ClassName.empty() && w.cls != r.ClassName) ||
                        w.protection != Protection::None)
                        continue;
                    // acted is set even when the window turns out to be gone already, so the loop
                    // runs one more tick before it stops.
                    acted = true;
                    // The snapshot may still hold a window that an earlier rule's kill ended in
                    // this same tick. Such a window makes no record, but it still uses up this
                    // rule's turn in the tick (the break below).
                    if (FakeWindow* live = ref.Find(w.handle)) {
                        // Killing a process ends every window of that pid, not only the window
                        // that matched.
                        if (byProc)
                            for (auto& x : ref.windows)
                                if (x.pid == live->pid) x.alive = false;
                        live->alive = false;
                        expected.emplace_back(w.title, w.exe);
                    }
                    // One window per rule per tick: that is the order the engine's single pass has
                    // to reproduce.
                    break;
                }
            }
        }

        RuleList rules;
        Recorder rec;
        ScanEngine engine(desk, rules, rec);
        for (auto& r : ruleSet) rules.Append(r);
        engine.Tick();
        ASSERT_EQ(rec.blocks, expected) << "round " << round;
        blocks += rec.blocks.size();
        // Counts rounds in which one pass recorded more windows than there are rules. Only the
        // burst handling can do that.
        multi += rec.blocks.size() > ruleSet.size();
        for (auto& l : desk.log) kills += l.rfind("kill", 0) == 0;
    }
    EXPECT_GT(blocks, 1000u);
    EXPECT_GT(multi, 100u);  // passes that closed more windows than there are rules
    EXPECT_GT(kills, 50u);
}

TEST_F(EngineFixture, StubbornWindowsOfABurstWaitOnceAndEachGetsItsClick) {
    rules.Append(Rule(L"stubborn", L"", L"", L"", false, true, 20, 10));
    std::vector<WinHandle> burst;
    for (int i = 0; i < 20; ++i) {
        // Windows 30 pixels wide, 40 apart, so no window covers another's click point at x + 10.
        const int x = 20 + 40 * i;
        burst.push_back(desk.Add({.title = L"stubborn " + std::to_wstring(i),
                                  .rect = {x, 50, x + 30, 350},
                                  .onClose = FakeWindow::OnClose::Ignore,
                                  .closeOnClick = true,
                                  .clickPoint = {x + 10, 60}})
                            .handle);
    }
    engine.Tick();
    EXPECT_EQ(Closes().size(), 20u);
    // Twenty close requests go out and all are ignored. Nothing is recorded yet, because each
    // window has only been met once.
    EXPECT_TRUE(rec.blocks.empty());
    // One wait for the whole burst, not one per window.
    EXPECT_LE(desk.sleptMs, ScanEngine::kCloseWaitMs + 5);
    for (WinHandle h : burst) EXPECT_TRUE(engine.SurvivedClose(h));

    // At the second meeting every window is clicked at its own point and closes, which gives 20
    // records.
    engine.Tick();  // met again: each one is clicked and goes
    EXPECT_EQ(rec.blocks.size(), 20u);
    for (WinHandle h : burst) EXPECT_FALSE(Alive(h));
}

// Protected windows ------------------------------------------------------------------------

TEST_F(EngineFixture, ProtectedWindowsAreNeverClosedKilledOrClickedAndThePassGoesOn) {
    for (Protection p : {Protection::OwnProcess, Protection::ShellWindow, Protection::ShellProcess,
                         Protection::CriticalProcess, Protection::HigherIntegrity}) {
        FakeDesktop d;
        RuleList rl;
        Recorder rc;
        ScanEngine e(d, rl, rc);
        // Every kind of rule aimed at the protected window: caption, class and size, process
        // name with termination, and a stubborn-window click.
        rl.Append(Rule(L"Shell"));
        rl.Append(Rule(L"*", L"Shell_TrayWnd", L"1280*30"));
        rl.Append(Rule(L"no such title", L"", L"", L"explorer.exe", true));
        rl.Append(Rule(L"Tray", L"", L"", L"", false, true, 10, 10));
        rl.Append(Rule(L"广告"));
        // The window matches all of the first four rules (caption, class and size, process with
        // force, click caption), and it ignores close requests, so a click would be tried if
        // anything were allowed to act on it.
        const WinHandle shell = d.Add({.title = L"Shell Tray",
                                       .cls = L"Shell_TrayWnd",
                                       .rect = {0, 770, 1280, 800},
                                       .pid = 4,
                                       .exe = L"explorer.exe",
                                       .onClose = FakeWindow::OnClose::Ignore,
                                       .closeOnClick = true,
                                       .clickPoint = {1270, 780},
                                       .protection = p})
                                    .handle;
        const WinHandle ad = d.Add({.title = L"今日广告", .pid = 9}).handle;
        for (int tick = 0; tick < 3; ++tick) e.Tick();
        EXPECT_TRUE(d.Find(shell)) << ProtectionName(p);
        // The protected window's handle appears in no log line at all: no send, no raise and no
        // click point.
        for (auto& l : d.log)
            EXPECT_EQ(l.find(std::to_string(shell)), std::string::npos) << ProtectionName(p) << ": " << l;
        EXPECT_TRUE(std::none_of(d.log.begin(), d.log.end(), [](auto& l) {
            return l.rfind("kill", 0) == 0 || l.rfind("click", 0) == 0;
        })) << ProtectionName(p);
        // The rest of the pass went on: the popup below was closed and is the only record.
        EXPECT_FALSE(d.Find(ad)) << ProtectionName(p);
        ASSERT_EQ(rc.blocks.size(), 1u) << ProtectionName(p);
        EXPECT_EQ(rc.blocks[0].first, L"今日广告");
        // Two windows, one protection query each, across three ticks and five rules.
        EXPECT_EQ(d.protectionQueries, 2) << "asked once per window, not per rule or tick";
    }
}

// The user's own programs: no rule of any kind acts on them, the built-in targets neither,
// and the list applies from the next pass on.
TEST_F(EngineFixture, ProgramsOnTheNeverTouchListAreLeftAloneByEveryRule) {
    rules.Append(Rule(L"广告"));
    rules.Append(Rule(L"*", L"Popup", L"400*300"));
    rules.Append(Rule(L"no such title", L"", L"", L"mytool.exe", true));
    rules.Append(Rule(L"stubborn", L"", L"", L"", false, true, 20, 10));
    // The window matches the caption rule 广告 and the stubborn click rule. It would be closed and
    // then clicked if it were not on the list.
    const WinHandle mine = desk.Add({.title = L"广告 stubborn",
                                     .pid = 3,
                                     .exe = L"MyTool.exe",
                                     .onClose = FakeWindow::OnClose::Ignore,
                                     .closeOnClick = true,
                                     .clickPoint = {480, 110}})
                               .handle;
    auto list = std::make_shared<NeverTouchList>();
    // "mytool.EXE" on the list covers the process "MyTool.exe", so this list ignores case, unlike
    // a rule's process name.
    list->Add(L"mytool.EXE");
    engine.SetNeverTouch(list);
    for (int i = 0; i < 3; ++i) engine.Tick();
    EXPECT_TRUE(desk.log.empty()) << desk.log.front();
    EXPECT_TRUE(Alive(mine));
    // The list is checked before protection, so no protection query is made for this window.
    EXPECT_EQ(desk.protectionQueries, 0) << "decided before the system is asked";

    // The list is replaced with an empty one, and the next tick acts on the window again.
    engine.SetNeverTouch(std::make_shared<NeverTouchList>());
    engine.Tick();
    EXPECT_FALSE(Closes().empty());
}

// Each block names the rule behind it (for the rule's hit count).
TEST_F(EngineFixture, EveryBlockTellsItsRule) {
    rules.Append(Rule(L"pop"));
    rules.Append(Rule(L"ad"));
    desk.Add({.title = L"ad 1"});
    desk.Add({.title = L"pop 1"});
    desk.Add({.title = L"pop ad"});
    engine.Tick();
    // In Z order the windows are ad 1, pop 1, pop ad. As with ticks of one window per rule: pop
    // closes pop 1 and ad closes ad 1, then pop closes pop ad, which gives pop, ad, pop.
    EXPECT_EQ(rec.byRule, (std::vector<std::wstring>{L"pop", L"ad", L"pop"}));
    EXPECT_EQ(rec.blocks.size(), 3u);
}

TEST_F(EngineFixture, ProtectedBuiltInTargetIsLeftAlone) {
    desk.Add({.handle = 0x920,
              .title = L"TOM-Skype (TM)",
              .cls = L"TBrowserBaseForm",
              .protection = Protection::ShellProcess});
    engine.Tick();
    EXPECT_TRUE(desk.log.empty());
}

TEST(Protection, ByExeNameIgnoresCaseAndKnowsTheSystemAndTheShell) {
    // Names are compared whole and without case. "explorer.exe.exe" and "xexplorer.exe" only
    // contain a protected name, so they get None, and so does the empty name.
    const std::vector<std::pair<std::wstring, Protection>> cases = {
        {L"csrss.exe", Protection::CriticalProcess},
        {L"WINLOGON.EXE", Protection::CriticalProcess},
        {L"Lsass.exe", Protection::CriticalProcess},
        {L"dwm.exe", Protection::CriticalProcess},
        {L"smss.exe", Protection::CriticalProcess},
        {L"services.exe", Protection::CriticalProcess},
        {L"wininit.exe", Protection::CriticalProcess},
        {L"explorer.exe", Protection::ShellProcess},
        {L"Explorer.EXE", Protection::ShellProcess},
        {L"ShellExperienceHost.exe", Protection::ShellProcess},
        {L"notepad.exe", Protection::None},
        {L"explorer.exe.exe", Protection::None},
        {L"xexplorer.exe", Protection::None},
        {L"", Protection::None},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ProtectionByExeName(name), expected) << std::string(name.begin(), name.end());
}

// Safe clicks ------------------------------------------------------------------------------

TEST_F(EngineFixture, ClickGoesOutOnlyWhereItCanLandOnTheTarget) {
    struct Case {
        const char* name;
        std::vector<FakeWindow> above;  // windows over the stubborn one, topmost first
        bool ignoresRaise;
        bool clicked;
        bool raised;
        std::function<void(FakeDesktop&, FakeWindow&)> setUp;
    };
    // The window's click point is 500 - 20 = 480 and 50 + 10 = 60.
    const WinRect overClose{400, 40, 520, 100};  // covers the click point (480, 60)
    // Fields in order: name, windows above, the target ignores a raise, clicked, raised, extra
    // setup. With an always-on-top window still covering the point, the target is raised but not
    // clicked. The screen cases put 480,60 outside: the right edge at 470, or the top at 100.
    const std::vector<Case> cases = {
        {"nothing in the way", {}, false, true, false, nullptr},
        {"a window elsewhere", {{.title = L"doc", .rect = {0, 400, 300, 600}}}, false, true, false, nullptr},
        {"a covering window: brought up, then clicked",
         {{.title = L"doc", .rect = overClose}},
         false,
         true,
         true,
         nullptr},
        {"a hidden covering window",
         {{.title = L"doc", .rect = overClose, .visible = false}},
         false,
         true,
         false,
         nullptr},
        {"an always-on-top window covers it still",
         {{.title = L"doc", .rect = overClose, .onTop = true}},
         false,
         false,
         true,
         nullptr},
        {"it cannot be brought up", {{.title = L"doc", .rect = overClose}}, true, false, false, nullptr},
        {"a minimised window", {}, false, false, false, [](FakeDesktop&, FakeWindow& w) { w.minimized = true; }},
        {"the point is off the screen",
         {},
         false,
         false,
         false,
         [](FakeDesktop& d, FakeWindow&) {
             d.screen = {0, 0, 470, 800};
         }},
        {"the point is outside the cursor's clip rectangle",
         {},
         false,
         false,
         false,
         [](FakeDesktop& d, FakeWindow&) {
             d.screen = {0, 100, 1280, 800};
         }},
        {"the user holds a mouse button",
         {},
         false,
         false,
         false,
         [](FakeDesktop& d, FakeWindow&) { d.buttonsHeld = true; }},
        {"input cannot reach it", {}, false, false, false, [](FakeDesktop&, FakeWindow& w) { w.inputBlocked = true; }},
    };
    for (const auto& c : cases) {
        FakeDesktop d;
        RuleList rl;
        Recorder rc;
        ScanEngine e(d, rl, rc);
        rl.Append(Rule(L"stubborn", L"", L"", L"", false, true, 20, 10));
        std::vector<WinHandle> above;
        // Added before the target, so these windows sit above it in Z order.
        for (auto w : c.above) {
            w.onClose = FakeWindow::OnClose::Ignore;
            above.push_back(d.Add(w).handle);
        }
        const WinHandle h = d.Add({.title = L"stubborn",
                                   .rect = {100, 50, 500, 350},
                                   .onClose = FakeWindow::OnClose::Ignore,
                                   .closeOnClick = true,
                                   .clickPoint = {480, 60},
                                   .ignoresRaise = c.ignoresRaise})
                                .handle;
        // The first tick only sends the close request. The setup is applied after it, so it
        // affects the second meeting, where the click would happen.
        e.Tick();
        if (c.setUp) c.setUp(d, *d.Find(h));
        d.log.clear();
        e.Tick();
        // The default cursor is 5,5, so a click that happened logs "back 5,5".
        const bool clicked = std::find(d.log.begin(), d.log.end(), "click 480,60 back 5,5") != d.log.end();
        const bool raised = std::find(d.log.begin(), d.log.end(), "raise " + std::to_string(h)) != d.log.end();
        EXPECT_EQ(clicked, c.clicked) << c.name;
        EXPECT_EQ(raised, c.raised) << c.name;
        EXPECT_EQ(d.Find(h) == nullptr, c.clicked) << c.name;
        EXPECT_EQ(rc.blocks.size(), c.clicked ? 1u : 0u) << c.name;
        // Without the click the close request still goes out.
        EXPECT_EQ(d.log.back(), c.clicked ? "click 480,60 back 5,5" : "send " + std::to_string(h) + " 16") << c.name;
        // Windows in the way are raised past or left alone, but never closed.
        for (WinHandle a : above) EXPECT_TRUE(d.Find(a)) << c.name;
    }
}

TEST(ClickPoint, OffsetsAtTheLimitsOfARuleFileStayOnTheCoordinateRange) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        WinRect rect;
        int32_t ox, oy;
        WinPoint expected;
    };
    // The point is right minus ox and top plus oy, computed without overflow and clamped to the
    // int32 range. For example, 500 - kMin and 50 + kMax both go above kMax and become kMax. -100
    // - kMax and -300 + kMin both go below kMin and become kMin. 500 - (kMin + 1) equals 500 +
    // kMax and becomes kMax. 500 - kMax fits and stays as it is.
    const std::vector<Case> cases = {
        {{100, 50, 500, 350}, 20, 10, {480, 60}},          {{-1000, -800, -600, -500}, -5, -5, {-595, -805}},
        {{100, 50, 500, 350}, kMin, kMax, {kMax, kMax}},   {{100, 50, 500, 350}, kMax, kMin, {500 - kMax, kMin + 50}},
        {{-200, -300, -100, 0}, kMax, kMin, {kMin, kMin}}, {{100, 50, 500, 350}, kMin + 1, 0, {kMax, 50}},
    };
    for (const auto& c : cases) {
        FakeDesktop d;
        const WinHandle h = d.Add({.title = L"w", .rect = c.rect}).handle;
        WinPoint pt;
        ASSERT_TRUE(ScanEngine::ClickPoint(d, h, c.ox, c.oy, pt));
        EXPECT_EQ(pt.x, c.expected.x) << c.ox << "," << c.oy;
        EXPECT_EQ(pt.y, c.expected.y) << c.ox << "," << c.oy;
    }
    FakeDesktop d;
    WinPoint pt;
    // An empty desktop has no window 0x123, so ClickPoint finds no rect and returns false.
    EXPECT_FALSE(ScanEngine::ClickPoint(d, 0x123, 0, 0, pt));  // no window, no point
}
