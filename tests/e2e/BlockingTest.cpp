// The real Kestrevo.exe blocking real popups by its rules: closed by title, by class and
// size, ended by process name, clicked shut, recorded again when they come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "e2e/AppDriver.h"

using namespace kvtest;

namespace {

std::vector<std::string> HistoryLines(const AppFolder& app) {
    std::vector<std::string> lines;
    std::string bytes = ReadFileBytes(app.File(L"拦截记录.txt"));
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);  // written as UTF-8 when a title needs it
    std::istringstream in(bytes);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class Blocking : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
    }
    void TearDown() override { CleanRegistry(); }

    Process StartKestrevo(const AppFolder& app) {
        Process p = app.Start();
        EXPECT_NE(WaitMainWindow(p.Pid()), nullptr);
        return p;
    }
    void Quit(Process& p) {
        ChooseTrayMenuItem(p.Pid(), TrayQuitItem);
        EXPECT_EQ(WaitExit(p), 0);
    }
};

TEST_F(Blocking, RulesOfEveryKindBlockRealPopupsAndRecordEachOnce) {
    AppFolder app(
        "261215\r\n"
        "e2e广告||||0|0|0|0\r\n"
        "*|KvE2eStar|420*310||0|0|0|0\r\n"
        "no window has this title|||kv_e2e_adproc.exe|1|0|0|0\r\n"
        "e2e stubborn||||0|1|30|12\r\n"
        "e2e hider||||0|0|0|0\r\n");
    // A second copy of the fixture under the name the process rule kills.
    const std::wstring adproc = app.File(L"kv_e2e_adproc.exe");
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_popup.exe").c_str(), adproc.c_str(), FALSE));
    // The popups are all up before Kestrevo starts: a scan must not close the first window
    // of a fixture before its second one exists (the fixture would end with no handles told).
    Popup caption = StartPopup(L"--title 今日e2e广告推荐 --window --title 今日e2e廣告");
    Popup star = StartPopup(
        L"--title starA --class KvE2eStar --size 421 310 --window --title starB --class KvE2eStar --size 420 310");
    Popup proc = StartPopup(L"--title \"an ordinary title\" --ignore-close", 10000, adproc);
    Popup stubborn = StartPopup(L"--title \"e2e stubborn\" --pos 300 200 --close-button 30 12");
    for (Popup* p : {&caption, &star, &proc, &stubborn}) ASSERT_FALSE(p->windows.empty());
    Process k = StartKestrevo(app);

    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(caption.windows[0]) && !IsWindow(star.windows[1]); }, 5000));
    EXPECT_TRUE(IsWindow(caption.windows[1])) << "廣告 is not 广告";
    EXPECT_TRUE(IsWindow(star.windows[0])) << "one pixel wider is another size";

    EXPECT_TRUE(proc.process.Wait(5000));
    EXPECT_EQ(proc.process.ExitCode(), 0u);

    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(stubborn.windows[0]); }, 5000)) << "clicked on its second meeting";

    // A window that only hides on its close request is recorded once while it stays hidden,
    // and again when it shows again.
    Popup hider = StartPopup(L"--title \"e2e hider\" --hide-on-close");
    ASSERT_FALSE(hider.windows.empty());
    EXPECT_TRUE(WaitUntil([&] { return CountStartingWith(HistoryLines(app), "e2e hider|") == 1; }, 5000));
    ShowWindow(hider.Main(), SW_SHOWNOACTIVATE);
    EXPECT_TRUE(WaitUntil([&] { return CountStartingWith(HistoryLines(app), "e2e hider|") == 2; }, 5000));

    const auto lines = HistoryLines(app);
    EXPECT_EQ(CountStartingWith(lines,
                                "\xE4\xBB\x8A\xE6\x97\xA5"
                                "e2e"),
              1u);  // 今日e2e广告推荐, UTF-8 (not in code page 1252)
    EXPECT_EQ(CountStartingWith(lines, "starB|kv_popup.exe|"), 1u);
    EXPECT_EQ(CountStartingWith(lines, "an ordinary title|kv_e2e_adproc.exe|"), 1u);
    EXPECT_EQ(CountStartingWith(lines, "e2e stubborn|kv_popup.exe|"), 1u) << "one line for a window clicked shut";
    Quit(k);
}

TEST_F(Blocking, BuiltInTargetsAreHandledWithoutARecord) {
    AppFolder app("261215\r\n");
    Process k = StartKestrevo(app);
    const std::wstring title = L"Embarcadero RAD Studio 2010 - InstallAware Wizard";
    Popup wizard =
        StartPopup(L"--title \"" + title + L"\" --class TPoolTemplate --ignore-close --closing-child Cancel");
    Popup confirm = StartPopup(L"--title \"" + title + L"\" --class #32770 --ignore-close --closing-child &Yes");
    Popup skype = StartPopup(L"--title \"TOM-Skype (TM)\" --class TBrowserBaseForm");
    EXPECT_TRUE(WaitUntil(
        [&] { return !IsWindow(wizard.Main()) && !IsWindow(confirm.Main()) && !IsWindow(skype.Main()); }, 5000));
    EXPECT_FALSE(FileExists(app.File(L"拦截记录.txt")));
    Quit(k);
}

// Wine's own notepad, a program that no one here wrote, blocked by process name.
TEST_F(Blocking, BlocksWineNotepadByProcessName) {
    AppFolder app(
        "261215\r\n"
        "no window has this title|||notepad.exe|1|0|0|0\r\n");
    Process k = StartKestrevo(app);
    Process notepad;
    ASSERT_TRUE(notepad.Start(L"notepad.exe"));
    EXPECT_TRUE(notepad.Wait(8000));
    EXPECT_EQ(notepad.ExitCode(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return CountStartingWith(HistoryLines(app), "") == 1; }, 3000));
    Quit(k);
}

}  // namespace
