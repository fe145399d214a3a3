// The program session natively: start-up, blocks and the history, the rule list commands,
// saving, and the passes window events ask for, over a desktop in memory and fakes of the
// window and of the event source.
#include "app/ProgramSession.h"

#include <gtest/gtest.h>

#include <deque>

#include "portable/FakeDesktop.h"
#include "portable/Latin1.h"
#include "portable/TempFiles.h"

using namespace kv;
using namespace kv::test;

namespace {

// Records what the session shows instead of drawing it. duringBox stands for whatever the user
// does while a box's own message loop runs; it fires from ShowMessage and AskYesNo but not from
// ShowError. The row and counter fields only mirror the last values the session reported, so tests
// read what the window would display.
struct FakeUi : SessionUi {
    std::vector<std::wstring> messages, errors, questions;
    std::deque<bool> answers;         // what the user answers, in turn (no when none is left)
    std::function<void()> duringBox;  // what the user does while a box is open
    // ruleRows is set whole by RuleRowsChanged and lowered by one for each RuleRowRemoved; counter
    // stays -1 until the session first reports it.
    size_t ruleRows = 0, historyRows = 0;
    int counter = -1;
    std::wstring libDate;

    // The text is stored before duringBox runs, so a box whose callback closes the session is
    // still counted.
    void ShowMessage(const std::wstring& text) override {
        messages.push_back(text);
        if (duringBox) duringBox();
    }
    void ShowError(const std::wstring& text) override { errors.push_back(text); }
    // The question is stored, then duringBox runs, then the answer is taken: anything the callback
    // changes lands between asking and answering, as a real modal loop allows.
    bool AskYesNo(const std::wstring&, const std::wstring& text) override {
        questions.push_back(text);
        if (duringBox) duringBox();
        // An empty queue answers no, so a test that queues no answer never deletes or clears by
        // accident.
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void RuleRowsChanged(size_t count) override { ruleRows = count; }
    void RuleRowChanged(size_t) override {}
    void RuleRowRemoved(size_t) override { --ruleRows; }
    void HistoryRowsChanged(size_t count) override { historyRows = count; }
    void CounterChanged(int shown) override { counter = shown; }
    void LibBuildDateChanged(const std::wstring& shown) override { libDate = shown; }
    // paused and pausedUntil keep the values of the last PauseChanged call; pausedUntil is 0 for a
    // pause with no end.
    bool paused = false;
    uint64_t pausedUntil = 0;
    std::function<void()> duringPauseChange;  // what the window does when told
    // Both fields are set before duringPauseChange runs, so the callback sees the same state the
    // window would.
    void PauseChanged(bool p, uint64_t until) override {
        paused = p;
        pausedUntil = until;
        if (duringPauseChange) duringPauseChange();
    }
};

// Stands in for the window's timers, clocks and message queue, and nothing here runs by itself: a
// posted save only bumps saves, and the test calls SavePrivateRules, Tick, EventPassTimer or
// PauseTimer to play the message that would arrive. now starts at 1000 ms and moves only when a
// test adds to it; wall is the fixed seconds value that shows up in hit times.
struct FakeHost : SessionHost {
    int saves = 0;
    bool scanTimer = false;
    // Holds the delay of the last StartEventPassTimer call, so a test can check how long the
    // trailing pass still waits.
    int eventTimerMs = -1;  // -1: not running
    uint64_t now = 1000;
    bool terminated = false;
    void PostSave() override { ++saves; }
    void SetScanTimer(bool on) override { scanTimer = on; }
    void StartEventPassTimer(uint32_t ms) override { eventTimerMs = static_cast<int>(ms); }
    void StopEventPassTimer() override { eventTimerMs = -1; }
    // Keeps the requested pause length in milliseconds, or -1 once stopped.
    int64_t pauseTimerMs = -1;  // -1: not running
    int64_t wall = 1'800'000'000;
    void StartPauseTimer(uint64_t ms) override { pauseTimerMs = static_cast<int64_t>(ms); }
    void StopPauseTimer() override { pauseTimerMs = -1; }
    uint64_t NowMs() override { return now; }
    int64_t WallClock() override { return wall; }
    void Terminate() override { terminated = true; }
};

// Event source whose window list is filled by the test. TakeNamed hands over the whole list and
// leaves it empty through std::exchange, so each named handle reaches one pass only.
struct FakeEvents : ScanEvents {
    bool active = false;
    std::vector<WinHandle> named;
    int requests = 0;
    // The assignment makes Start both switch the source on and report success.
    bool Start() override { return active = true; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    void TakeNamed(std::vector<WinHandle>& out) override { out = std::exchange(named, {}); }
    void Request() override { ++requests; }
    void ForgetIgnored() override {}
};

// Gives each test its own temporary folder; the rule, history, hit and never-touch files the
// session reads and writes all live there.
struct Session : ::testing::Test {
    TempDir dir;
    FakeDesktop desk;
    FakeEvents events;
    FakeUi ui;
    FakeHost host;
    std::unique_ptr<ProgramSession> session;

    // Builds the session without loading it. The first callback stamps every block with "12:00",
    // the second turns a wall time into "t" plus the number, which is how hit times read in the
    // rule list. Calling Make again after Close, on the same folder, is how tests imitate a
    // restart.
    void Make() {
        session = std::make_unique<ProgramSession>(
            SessionParts{desk, events, ui, host, dir.path(), Latin1(), PortableHistoryFileOps(), WriteFileAtomically,
                         [] { return std::wstring(L"12:00"); }, [](int64_t t) { return L"t" + std::to_wstring(t); }});
    }
    // A null argument leaves that file as it was, so a test can prepare other files first or start
    // with one missing.
    ProgramSession::StartOutcome Start(const char* publicRules, const char* privateRules = nullptr) {
        if (publicRules) WriteBytes(dir / "PublicData.txt", publicRules);
        if (privateRules) WriteBytes(dir / "PrivateData.txt", privateRules);
        Make();
        return session->Load();
    }
};

// A build date line, then one rule of eight "|"-separated fields: the caption, three empty fields
// and four zeros.
const char kPublic[] = "161215\r\npublic ad||||0|0|0|0\r\n";

// A rule with only its caption set; every other field keeps TRuleInfo's defaults.
TRuleInfo Rule(std::wstring caption) {
    TRuleInfo r;
    r.Caption = std::move(caption);
    return r;
}

}  // namespace

TEST_F(Session, StartUpOutcomes) {
    using O = ProgramSession::StartOutcome;
    struct Case {
        const char* name;
        const char* publicRules;  // null: no file
        const char* privateRules;
        O outcome;
        // message means an information box, error an error box, terminates that the session asked
        // the host to end the program.
        bool message, error, terminates;
        size_t rows;
    };
    // A bad public line asks for the end yet still loads its good line and the private rule, two
    // rows; a date that is no number stops after the one public rule was read; a private file that
    // is not UTF-8 stops with the public rule already listed.
    const std::vector<Case> cases = {
        {"both files", kPublic, "170101\r\nmine||||0|0|0|0\r\n", O::Loaded, false, false, false, 2},
        {"no private file", kPublic, nullptr, O::Loaded, false, false, false, 1},
        {"no public file: the message, the end", nullptr, nullptr, O::NoDatabase, true, false, false, 0},
        {"a bad public line: the message, the end asked for, the load goes on", "161215\r\nok||||0|0|0|0\r\nbad\r\n",
         "170101\r\nmine||||0|0|0|0\r\n", O::Loaded, true, false, true, 2},
        {"a date that is no number: the error, start-up stops", "16x215\r\nad||||0|0|0|0\r\n", nullptr, O::Stopped,
         false, true, false, 1},
        {"an empty public file: the error, start-up stops", "", nullptr, O::Stopped, false, true, false, 0},
        {"a private file that is not UTF-8", kPublic, "\xFF\xFE\x00x", O::Stopped, false, true, false, 1},
    };
    // Fresh folder and fresh UI and host fakes per case, so no file or recorded box carries over;
    // desk and events are shared, and no hit time formatter is passed since nothing is blocked
    // here.
    for (const auto& c : cases) {
        TempDir d;
        FakeUi u;
        FakeHost h;
        if (c.publicRules) WriteBytes(d / "PublicData.txt", c.publicRules);
        if (c.privateRules) WriteBytes(d / "PrivateData.txt", c.privateRules);
        ProgramSession s(SessionParts{desk, events, u, h, d.path(), Latin1(), PortableHistoryFileOps(),
                                      WriteFileAtomically, [] { return std::wstring(L"12:00"); }, nullptr});
        EXPECT_EQ(s.Load(), c.outcome) << c.name;
        EXPECT_EQ(!u.messages.empty(), c.message) << c.name;
        EXPECT_EQ(!u.errors.empty(), c.error) << c.name;
        EXPECT_EQ(h.terminated, c.terminates) << c.name;
        EXPECT_EQ(u.ruleRows, c.rows) << c.name;
        EXPECT_EQ(s.Rules().Count(), c.rows) << c.name;
    }
}

// The history line without any "|" is still a row, with the whole line in column 3. Column 0
// numbers lines from 1 and the counter equals the line count. The date shows as "20" followed by
// the six digits, so 161215 reads 20161215; rule column 4 is "是" for a public rule, and a row past
// the end reads empty.
TEST_F(Session, LoadShowsTheDatabaseDateAndTheHistoryWithItsCount) {
    WriteBytes(dir / "拦截记录.txt", "a|a.exe|1\r\nb|b.exe|2\r\nno bar at all\r\n");
    ASSERT_EQ(Start(kPublic), ProgramSession::StartOutcome::Loaded);
    EXPECT_EQ(ui.libDate, L"20161215");
    EXPECT_EQ(session->LibBuildDate(), 161215);
    EXPECT_EQ(ui.historyRows, 3u);
    EXPECT_EQ(ui.counter, 3);
    EXPECT_EQ(session->HistoryCellText(0, 0), L"1");
    EXPECT_EQ(session->HistoryCellText(1, 1), L"b");
    EXPECT_EQ(session->HistoryCellText(1, 2), L"b.exe");
    EXPECT_EQ(session->HistoryCellText(2, 3), L"no bar at all");
    EXPECT_EQ(session->RuleCellText(0, 0), L"1");
    EXPECT_EQ(session->RuleCellText(0, 1), L"public ad");
    EXPECT_EQ(session->RuleCellText(0, 4), L"是");
    EXPECT_EQ(session->RuleCellText(5, 1), L"");
}

// The box the program shows at start runs a message loop of its own: "退出" there ends the
// start-up after the box.
TEST_F(Session, ClosedDuringAStartUpBoxStopsTheLoad) {
    // Closing while the box is open makes Load return Closed instead of going on: no Terminate
    // call, and the list stays empty.
    ui.duringBox = [&] { session->Close(); };
    EXPECT_EQ(Start("161215\r\nbad line\r\n"), ProgramSession::StartOutcome::Closed);
    EXPECT_FALSE(host.terminated);
    EXPECT_EQ(session->Rules().Count(), 0u);
}

// A history file written from nothing starts with a UTF-8 byte order mark, then title|exe|time and
// CRLF.
TEST_F(Session, BlocksGoToTheHistoryAndItsListAndAFailedWriteIsReportedOnceAfterThePass) {
    ASSERT_EQ(Start("161215\r\n广告||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    EXPECT_TRUE(host.scanTimer);
    EXPECT_TRUE(events.active);
    desk.Add({.title = L"今日广告", .exe = L"ad.exe"});
    session->Tick();
    EXPECT_EQ(ui.historyRows, 1u);
    EXPECT_EQ(ReadBytes(dir / "拦截记录.txt"),
              "\xEF\xBB\xBF\xE4\xBB\x8A\xE6\x97\xA5\xE5\xB9\xBF\xE5\x91\x8A|ad.exe|12:00\r\n");
    EXPECT_EQ(ui.counter, 1) << "the counter follows each block";

    // The history file turns into a folder: both blocks of the pass fail, one error box.
    std::filesystem::remove(dir / "拦截记录.txt");
    // A folder under the history file's name makes every later write fail; two matching windows in
    // one tick still give a single error box and no new row.
    std::filesystem::create_directory(dir / "拦截记录.txt");
    desk.Add({.title = L"广告 1"});
    desk.Add({.title = L"广告 2"});
    session->Tick();
    EXPECT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.historyRows, 1u) << "a failed write adds no row";
}

// Switching off right after on stops both the scan timer and the event source; a tick already
// queued then closes nothing and counts no pass.
TEST_F(Session, SwitchedOffNoPassRunsAndTheTimersStop) {
    ASSERT_EQ(Start("161215\r\n广告||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    session->SetScanning(false);
    EXPECT_FALSE(host.scanTimer);
    EXPECT_FALSE(events.active);
    const WinHandle ad = desk.Add({.title = L"广告"}).handle;
    session->Tick();
    EXPECT_TRUE(desk.Find(ad));
    EXPECT_EQ(session->Passes(), 0u);
}

TEST_F(Session, DeleteIsRefusedForPublicRulesAskedAndSavedLater) {
    ASSERT_EQ(Start(kPublic, "170101\r\nmine||||0|0|0|0\r\nmine too||||0|0|0|0\r\n"),
              ProgramSession::StartOutcome::Loaded);
    // Three kinds of delete follow: no selection does nothing, a public row is refused with a
    // message and no question, a user row is asked about.
    session->DeleteRule(-1);  // nothing selected: nothing at all
    EXPECT_TRUE(ui.messages.empty() && ui.questions.empty());
    session->DeleteRule(0);
    EXPECT_EQ(ui.messages, std::vector<std::wstring>{kPublicRuleRefused});
    EXPECT_TRUE(ui.questions.empty());

    // A "no" keeps all three rules and posts no save.
    ui.answers = {false};
    session->DeleteRule(1);
    EXPECT_EQ(ui.questions, std::vector<std::wstring>{L"您确定删除该项吗?"});
    EXPECT_EQ(session->Rules().Count(), 3u);
    EXPECT_EQ(host.saves, 0);

    // After a "yes" the rule leaves the list, and the file changes only when the test plays the
    // posted message by calling SavePrivateRules.
    ui.answers = {true};
    session->DeleteRule(1);
    EXPECT_EQ(session->Rules().Count(), 2u);
    EXPECT_EQ(host.saves, 1) << "the save is posted, not done inside the command";
    session->SavePrivateRules();
    const std::string file = ReadBytes(dir / "PrivateData.txt");
    EXPECT_EQ(file.find("mine|"), std::string::npos);
    EXPECT_NE(file.find("mine too|"), std::string::npos);
    // "mine too" was the third rule at load; once "mine" is gone it sits in row 1 yet still shows
    // 3.
    EXPECT_EQ(session->RuleCellText(1, 0), L"3") << "numbers are never given anew";
}

// The question runs a message loop: a change of the list meanwhile (a database reload) must
// not make the answer delete another rule.
TEST_F(Session, DeleteAfterTheListChangedDuringTheQuestionDeletesNothing) {
    ASSERT_EQ(Start(kPublic, "170101\r\nmine||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    ui.answers = {true};
    // The callback removes row 1 and appends "other", so row 1 holds another rule when the "yes"
    // arrives; the session then deletes nothing and posts no save.
    ui.duringBox = [&] {
        session->Rules().Remove(1);
        session->Rules().Append(Rule(L"other"));
    };
    session->DeleteRule(1);
    EXPECT_EQ(session->Rules().Count(), 2u);
    EXPECT_EQ(host.saves, 0);
}

TEST_F(Session, ASaveStillQueuedAtCloseIsWritten) {
    ASSERT_EQ(Start(kPublic, "170101\r\nmine||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    RulePtr rule;
    int index = -1;
    // RuleForEdit refuses the public row and gives the index and rule of a user row. A rule added
    // and reported through RulesEdited is written by Close, and the save message still queued
    // afterwards finds the session closed and shows no error.
    EXPECT_FALSE(session->RuleForEdit(0, index, rule)) << "public";
    ASSERT_TRUE(session->RuleForEdit(1, index, rule));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(rule->Caption, L"mine");
    ASSERT_TRUE(AddRule(session->Rules(), Rule(L"added")));
    session->RulesEdited();
    session->Close();
    EXPECT_NE(ReadBytes(dir / "PrivateData.txt").find("added|"), std::string::npos);
    session->SavePrivateRules();  // the queued message finds the session closed
    EXPECT_TRUE(ui.errors.empty());
}

// A storm of window events gives at most one pass per interval, each over the windows named,
// and one trailing pass for what came meanwhile.
TEST_F(Session, EventPassesComeAtMostOncePerIntervalWithATrailingOne) {
    ASSERT_EQ(Start("161215\r\n广告||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    const WinHandle first = desk.Add({.title = L"广告 1"}).handle;
    events.named = {first};
    // With no pass before it, the first request runs a pass at once over the named window.
    session->EventPassRequested();
    EXPECT_EQ(session->Passes(), 1u);
    EXPECT_FALSE(desk.Find(first));

    // 5 ms later the request only starts the timer, for the interval minus the 5 ms already past;
    // a further request keeps that same timer.
    const WinHandle second = desk.Add({.title = L"广告 2"}).handle;
    host.now += 5;
    events.named = {second};
    session->EventPassRequested();
    EXPECT_EQ(session->Passes(), 1u) << "too soon: left to the trailing pass";
    EXPECT_EQ(host.eventTimerMs, static_cast<int>(kEventPassIntervalMs) - 5);
    session->EventPassRequested();  // more events meanwhile: still one timer
    host.now += 15;
    // When the timer fires, the trailing pass runs over the window named meanwhile and the timer
    // is stopped.
    session->EventPassTimer();
    EXPECT_EQ(session->Passes(), 2u);
    EXPECT_EQ(host.eventTimerMs, -1);
    EXPECT_FALSE(desk.Find(second));

    host.now += kEventPassIntervalMs;
    session->EventPassRequested();
    EXPECT_EQ(session->Passes(), 3u) << "after a quiet interval: at once";
}

TEST_F(Session, ReloadReplacesThePublicRulesKeepsTheUsersOwnAfterThemAndShowsTheDate) {
    // Reload puts the new public rules first and the user's rule after them, row 2 with "否" in
    // column 4, and shows the new date.
    ASSERT_EQ(Start(kPublic, "170101\r\nmine||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    WriteBytes(dir / "PublicData.txt", "161230\r\nnew one||||0|0|0|0\r\nnew two||||0|0|0|0\r\n");
    ASSERT_TRUE(session->ReloadPublicRules());
    ASSERT_EQ(session->Rules().Count(), 3u);
    EXPECT_EQ(session->RuleCellText(0, 1), L"new one");
    EXPECT_EQ(session->RuleCellText(2, 1), L"mine");
    EXPECT_EQ(session->RuleCellText(2, 4), L"否");
    EXPECT_EQ(session->LibBuildDate(), 161230);
    EXPECT_EQ(ui.libDate, L"20161230");
    EXPECT_EQ(ui.ruleRows, 3u);

    // A database whose first line is no date makes reload fail and leaves the rules and the date
    // as they were.
    WriteBytes(dir / "PublicData.txt", "not a date\r\n");
    EXPECT_FALSE(session->ReloadPublicRules());
    EXPECT_EQ(session->Rules().Count(), 3u);
    EXPECT_EQ(session->LibBuildDate(), 161230);
}

// Everyday tools --------------------------------------------------------------------------------

TEST_F(Session, APauseStopsBlockingAndEndsByItselfOrByTheSwitch) {
    ASSERT_EQ(Start("161215\r\n广告||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    // The window rebuilds its tray menu when told: blocking must already be as it will stay,
    // or the menu greys "暂停拦截" after a resume.
    std::vector<bool> scanningWhenTold;
    // Records, at each PauseChanged, whether blocking is on at that moment.
    ui.duringPauseChange = [&] { scanningWhenTold.push_back(session->Scanning()); };
    // Pause takes minutes: 15 * 60 * 1000 = 900000 ms, so with now at 1000 the pause ends at
    // 901000. Pausing stops the scan timer and the event source.
    session->Pause(15);
    EXPECT_TRUE(ui.paused);
    EXPECT_EQ(ui.pausedUntil, host.now + 15 * 60 * 1000);
    EXPECT_EQ(host.pauseTimerMs, 15 * 60 * 1000);
    EXPECT_FALSE(host.scanTimer);
    EXPECT_FALSE(events.active);
    const WinHandle ad = desk.Add({.title = L"广告"}).handle;
    // A tick already queued when the pause began closes nothing.
    session->Tick();  // a tick still queued does nothing
    EXPECT_TRUE(desk.Find(ad));

    // The pause timer ending restarts scanning, and the next tick closes the window.
    session->PauseTimer();  // the pause is over
    EXPECT_FALSE(ui.paused);
    EXPECT_TRUE(host.scanTimer);
    EXPECT_TRUE(events.active);
    session->Tick();
    EXPECT_FALSE(desk.Find(ad));

    // Pause(0) has no end: pausedUntil is 0 and no pause timer starts.
    session->Pause(0);  // until resumed: no timer
    EXPECT_TRUE(ui.paused);
    EXPECT_EQ(ui.pausedUntil, 0u);
    EXPECT_EQ(host.pauseTimerMs, -1);
    // Three more ways out follow: the switch on resumes, Resume resumes and stops the pause timer,
    // the switch off ends the pause and leaves blocking off.
    session->SetScanning(true);  // the auto-block switch turned on ends it
    EXPECT_FALSE(ui.paused);
    EXPECT_TRUE(host.scanTimer);
    session->Pause(60);
    session->Resume();  // the tray's "恢复拦截"
    EXPECT_FALSE(ui.paused);
    EXPECT_TRUE(host.scanTimer);
    EXPECT_EQ(host.pauseTimerMs, -1);
    session->Pause(60);
    session->SetScanning(false);  // the switch turned off ends the pause as well
    EXPECT_FALSE(ui.paused);
    EXPECT_FALSE(host.scanTimer);
    EXPECT_EQ(host.pauseTimerMs, -1);
    // Paused (x4): not scanning; resumed by the timer, the switch on, the menu: scanning;
    // ended by the switch off: not.
    EXPECT_EQ(scanningWhenTold, (std::vector<bool>{false, true, false, true, false, true, false, false}));

    // With blocking already off, Pause does nothing and reports no pause.
    session->Pause(60);  // blocking is off: nothing to pause
    EXPECT_FALSE(ui.paused);
}

// Hit counts follow a rule's eight fields, survive a restart in a file of their own, and
// sorting by them changes only the view: the scan keeps the rules' order.
TEST_F(Session, HitCountsAndTheSortedViewOfTheRuleList) {
    // "pop 1" and "pop 2" match the public rule pop, "mine" the user's rule.
    ASSERT_EQ(Start("161215\r\nad||||0|0|0|0\r\npop||||0|0|0|0\r\n", "161215\r\nmine||||0|0|0|0\r\n"),
              ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    desk.Add({.title = L"pop 1"});
    desk.Add({.title = L"pop 2"});
    desk.Add({.title = L"mine"});
    session->Tick();
    // Column 5 is the hit count and column 6 the last hit time, from WallClock through the
    // fixture's formatter; a rule never hit shows 0 and an empty time.
    EXPECT_EQ(session->RuleCellText(1, 5), L"2");
    EXPECT_EQ(session->RuleCellText(1, 6), L"t1800000000");
    EXPECT_EQ(session->RuleCellText(0, 5), L"0");
    EXPECT_EQ(session->RuleCellText(0, 6), L"");
    // RuleHits.txt keeps count|time followed by the rule's eight fields, so a count is tied to
    // those fields rather than to a row.
    EXPECT_NE(ReadBytes(dir / "RuleHits.txt").find("2|1800000000|pop||||0|0|0|0"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "PublicData.txt").find("1800000000"), std::string::npos) << "never in the rule files";

    // The first sort on a column is ascending, the second on the same column descending: pop (2),
    // mine (1), ad (0). RuleIndexOfRow maps view row 0 back to list index 1, pop.
    session->SortRulesBy(5);  // ascending: ad (0), mine (1), pop (2)
    session->SortRulesBy(5);  // descending
    EXPECT_EQ(session->RuleCellText(0, 1), L"pop");
    EXPECT_EQ(session->RuleCellText(1, 1), L"mine");
    EXPECT_EQ(session->RuleIndexOfRow(0), 1);
    // Deleting the second row of the view deletes that rule, not the list's second.
    ui.answers = {true};
    // View row 1 is "mine", list index 2, so that rule goes and "pop" stays at list index 1.
    session->DeleteRule(1);
    ASSERT_EQ(session->Rules().Count(), 2u);
    EXPECT_EQ(session->Rules().Row(1).Rule->Caption, L"pop");
    // The scan keeps the rules' order: "ad" before "pop" when both match one window.
    desk.Add({.title = L"pop ad"});
    // "pop ad" matches both rules, yet one window gives one block, so the history grows from 3 to
    // 4 lines and the hit goes to "ad", first in list order.
    session->Tick();
    ASSERT_EQ(session->History().LineCount(), 4u);

    // A restart reads the counts back; a public rule keeps its count across a database update
    // while its fields stay; an edited rule is another rule.
    session->Close();
    // The new database keeps "ad" with the same eight fields, so its count of 1 from the "pop ad"
    // window returns; "pop" changed its last field and starts again at 0.
    WriteBytes(dir / "PublicData.txt", "161230\r\nad||||0|0|0|0\r\npop||||0|0|0|1\r\n");
    Make();
    ASSERT_EQ(session->Load(), ProgramSession::StartOutcome::Loaded);
    EXPECT_EQ(session->RuleCellText(0, 5), L"1") << "ad";
    EXPECT_EQ(session->RuleCellText(1, 5), L"0") << "pop with another offset is another rule";
}

TEST_F(Session, ProgramsOnTheNeverTouchListAreLeftAloneAndTheListIsKept) {
    WriteBytes(dir / "拦截记录.txt", "old|mytool.exe|1\r\n");
    ASSERT_EQ(Start("161215\r\n广告||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    // HistoryExeOfRow reads the program of a history row, here the file's older line.
    EXPECT_EQ(session->HistoryExeOfRow(0), L"mytool.exe");
    ASSERT_TRUE(session->AddNeverTouch(session->HistoryExeOfRow(0)));
    // Names are compared ignoring case, so MyTool.EXE counts as already listed; 白名单.txt gets a
    // byte order mark and CRLF after each name.
    EXPECT_FALSE(session->AddNeverTouch(L"MyTool.EXE")) << "already there";
    EXPECT_EQ(ReadBytes(dir / "白名单.txt"), "\xEF\xBB\xBFmytool.exe\r\n");
    // A window whose program is on the list survives a tick even though its title matches a rule.
    const WinHandle mine = desk.Add({.title = L"广告 in my tool", .exe = L"MyTool.exe"}).handle;
    session->Tick();
    EXPECT_TRUE(desk.Find(mine));

    // After the restart the list is read back from 白名单.txt; removal also ignores case, and then
    // the same window is closed.
    session->Close();
    Make();
    ASSERT_EQ(session->Load(), ProgramSession::StartOutcome::Loaded);
    EXPECT_TRUE(session->NeverTouch().Contains(L"mytool.exe"));
    session->SetScanning(true);
    session->Tick();
    EXPECT_TRUE(desk.Find(mine));
    ASSERT_TRUE(session->RemoveNeverTouch(L"MYTOOL.exe"));
    session->Tick();
    EXPECT_FALSE(desk.Find(mine));
}

// Start-up that stopped before the history was listed (a bad database date): the list holds
// this run's blocks alone, numbered from 1, also through the find box; the file keeps its lines.
TEST_F(Session, AfterAnEarlyStopTheListHoldsOnlyThisRunsBlocks) {
    // After the early stop the older line stays in the file but not in the list; new blocks are
    // appended to it with no byte order mark and listed as 1 and 2.
    WriteBytes(dir / "拦截记录.txt", "old ad|o.exe|1\r\n");
    ASSERT_EQ(Start("not a date\r\nad||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Stopped);
    session->SetScanning(true);
    desk.Add({.title = L"ad 1"});
    session->Tick();
    desk.Add({.title = L"ad 2"});
    session->Tick();
    EXPECT_EQ(ReadBytes(dir / "拦截记录.txt"), "old ad|o.exe|1\r\nad 1|app.exe|12:00\r\nad 2|app.exe|12:00\r\n");
    ASSERT_EQ(ui.historyRows, 2u);
    EXPECT_EQ(session->HistoryCellText(0, 0), L"1");
    EXPECT_EQ(session->HistoryCellText(0, 1), L"ad 1");
    EXPECT_EQ(session->HistoryCellText(1, 0), L"2");
    // Filtering on "ad" matches the older line too, yet only this run's two rows are listed; "ad
    // 2" keeps its number 2.
    session->FilterHistory(L"ad");
    EXPECT_EQ(ui.historyRows, 2u) << "the older line matches, and is still not listed";
    session->FilterHistory(L"ad 2");
    ASSERT_EQ(ui.historyRows, 1u);
    EXPECT_EQ(session->HistoryCellText(0, 0), L"2");
    session->FilterHistory(L"");

    // Cleared, the history starts anew from line 1.
    ui.answers = {true};
    ASSERT_TRUE(session->ClearHistory());
    desk.Add({.title = L"ad 3"});
    session->Tick();
    ASSERT_EQ(ui.historyRows, 1u);
    EXPECT_EQ(session->HistoryCellText(0, 0), L"1");
    EXPECT_EQ(session->HistoryCellText(0, 1), L"ad 3");
}

// Filtering keeps each line's own number, a new matching block joins the filtered list at once,
// and the counter counts every line, filtered or not.
TEST_F(Session, TheFindBoxFiltersTheHistoryAndClearingAsksThenEmptiesItAndTheCounter) {
    WriteBytes(dir / "拦截记录.txt", "\xEF\xBB\xBF今日广告|ad.exe|1\r\nnotepad|np.exe|2\r\n广告推荐|x.exe|3\r\n");
    ASSERT_EQ(Start("161215\r\n广告||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    session->SetScanning(true);
    session->FilterHistory(L"广告");
    EXPECT_EQ(ui.historyRows, 2u);
    EXPECT_EQ(session->HistoryCellText(1, 0), L"3") << "the line's own number";
    EXPECT_EQ(session->HistoryCellText(1, 1), L"广告推荐");
    desk.Add({.title = L"新广告"});
    session->Tick();
    EXPECT_EQ(ui.historyRows, 3u) << "a block that matches shows at once";
    EXPECT_EQ(ui.counter, 4);
    session->FilterHistory(L"");
    EXPECT_EQ(ui.historyRows, 4u);

    // A "no" keeps all four lines; a "yes" truncates the file to zero bytes, with no byte order
    // mark, and resets rows and counter.
    ui.answers = {false};
    EXPECT_FALSE(session->ClearHistory());
    EXPECT_EQ(session->History().LineCount(), 4u);
    ui.answers = {true};
    EXPECT_TRUE(session->ClearHistory());
    EXPECT_EQ(ReadBytes(dir / "拦截记录.txt"), "");
    EXPECT_EQ(ui.historyRows, 0u);
    EXPECT_EQ(ui.counter, 0);
}

TEST_F(Session, ExportWritesTheUsersRulesAndImportAddsOnlyNewValidOnes) {
    ASSERT_EQ(Start(kPublic, "170101\r\nmine||||0|0|0|0\r\n"), ProgramSession::StartOutcome::Loaded);
    // The export holds the user's rules only.
    ASSERT_TRUE(session->ExportRules(dir / "export.txt"));
    const std::string exported = ReadBytes(dir / "export.txt");
    EXPECT_NE(exported.find("mine||||0|0|0|0\r\n"), std::string::npos);
    EXPECT_EQ(exported.find("public ad"), std::string::npos) << "only the user's own rules";

    // Of the four rule lines, "mine" repeats a user rule and "public ad" a public one, both
    // duplicates; "bad" is invalid; only "new" is added, as a user rule, with one posted save. The
    // date line counts as none of them.
    WriteBytes(dir / "import.txt", "161215\r\nmine||||0|0|0|0\r\nnew||||0|1|5|5\r\npublic ad||||0|0|0|0\r\nbad\r\n");
    session->ImportRules(dir / "import.txt");
    EXPECT_EQ(session->Rules().Count(), 3u);
    EXPECT_EQ(session->Rules().Row(2).Rule->Caption, L"new");
    EXPECT_FALSE(session->Rules().Row(2).Rule->IsPublic);
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(ui.messages.back(), L"已导入 1 条规则; 跳过重复的 2 条, 无效的 1 条。");

    // A file with no date line and a missing file import nothing: no rule, no further save, and
    // the last message says nothing was imported.
    WriteBytes(dir / "bad.txt", "no date line||||0|0|0|0\r\n");
    session->ImportRules(dir / "bad.txt");
    session->ImportRules(dir / "missing.txt");
    EXPECT_EQ(session->Rules().Count(), 3u);
    EXPECT_EQ(host.saves, 1);
    EXPECT_NE(ui.messages.back().find(L"没有导入任何规则"), std::wstring::npos);
}
