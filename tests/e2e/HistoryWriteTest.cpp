// The block history as the running Kestrevo.exe writes it: a write that fails is reported
// once the scan pass is over, and blocks reach the history file also when start-up stopped
// before the history was loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"

using namespace kvtest;

namespace {

const wchar_t kHistoryFile[] = L"拦截记录.txt";
const wchar_t kWriteFailed[] = L"无法写入文件";
const POINT kAutoBlockSwitch{535 + 35, 165 + 12};

// Visible message boxes of the process whose text holds `part`.
std::vector<HWND> MessageBoxesWith(DWORD pid, const std::wstring& part) {
    std::vector<HWND> out;
    for (HWND w : TopLevelsOf(pid)) {
        if (ClassOf(w) != L"#32770" || !IsWindowVisible(w)) continue;
        for (HWND c : Descendants(w))
            if (WindowText(c).find(part) != std::wstring::npos) {
                out.push_back(w);
                break;
            }
    }
    return out;
}

class HistoryWrite : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
    }
    void TearDown() override { CleanRegistry(); }
};

TEST_F(HistoryWrite, FailedWriteIsReportedOnceAfterThePassAndAddsNoRow) {
    // One pass meets a popup that closes, ten that ignore the close request (each one holds
    // the pass for its wait, long enough for timer ticks to come through the pass's message
    // dispatch), then one more that closes. The history file is read-only.
    std::string rules = "261215\r\nKestrevo e2e write fails first||||0|0|0|0\r\n";
    std::wstring stubborn;
    for (int i = 0; i < 10; ++i) {
        rules += "Kestrevo e2e stubborn " + std::to_string(i) + "||||0|0|0|0\r\n";
        stubborn += (i ? L" --window" : L"") + std::wstring(L" --ignore-close --title \"Kestrevo e2e stubborn ") +
                    std::to_wstring(i) + L"\" --pos " + std::to_wstring(40 + 20 * i) + L" 60";
    }
    rules += "Kestrevo e2e write fails last||||0|0|0|0\r\n";
    AppFolder app(rules);
    const std::string old = "old|o.exe|t\r\n";
    WriteBytes(app.File(kHistoryFile), old);
    ASSERT_TRUE(SetFileAttributesW(app.File(kHistoryFile).c_str(), FILE_ATTRIBUTE_READONLY));

    Popup first = StartPopup(L"--title \"Kestrevo e2e write fails first\"");
    Popup held = StartPopup(stubborn);
    Popup last = StartPopup(L"--title \"Kestrevo e2e write fails last\" --pos 300 300");
    ASSERT_NE(first.Main(), nullptr);
    ASSERT_EQ(held.windows.size(), 10u);
    ASSERT_NE(last.Main(), nullptr);

    Process p = app.Start();
    std::vector<HWND> boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = MessageBoxesWith(p.Pid(), kWriteFailed)).empty(); }, 20000));
    // The box came after the pass: the last popup of that pass is gone already. (A box from
    // a tick inside the pass would hold the pass before it reached the last popup.)
    EXPECT_FALSE(IsWindow(last.Main())) << "the box came up in the middle of the pass";
    EXPECT_FALSE(IsWindow(first.Main()));
    HWND main = FindMainWindow(p.Pid());
    ASSERT_NE(main, nullptr);
    HWND lv = ChildByText(main, L"lvBlockList");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(ReadListView(lv, 4), (std::vector<std::vector<std::wstring>>{{L"1", L"old", L"o.exe", L"t"}}))
        << "no row for a line that was not written";

    // Passes go on while the box is open (the stubborn windows are met again): still one box.
    EXPECT_TRUE(WaitPastStimulus(main, 20000));
    EXPECT_EQ(MessageBoxesWith(p.Pid(), kWriteFailed).size(), 1u);
    AnswerMessageBox(boxes.front(), IDOK);
    EXPECT_TRUE(WaitUntil([&] { return MessageBoxesWith(p.Pid(), kWriteFailed).empty(); }, 5000));
    EXPECT_EQ(ReadFileBytes(app.File(kHistoryFile)), old);

    SetFileAttributesW(app.File(kHistoryFile).c_str(), FILE_ATTRIBUTE_NORMAL);
    ChooseTrayMenuItem(p.Pid(), TrayQuitItem);
    EXPECT_EQ(WaitExit(p), 0);
}

TEST_F(HistoryWrite, BlocksAfterAnEarlyStopOfStartUpGoToTheHistoryFile) {
    // A build date that is not a number ends start-up before the history is loaded; the
    // rules before it are loaded, and the user switches blocking on.
    AppFolder app("not a date\r\nKestrevo e2e after early stop||||0|0|0|0\r\n");
    const std::string old = "old|o.exe|t\r\n";
    WriteBytes(app.File(kHistoryFile), old);
    Process p = app.Start();
    HWND box = WaitMessageBox(p.Pid(), L"'not a date' is not a valid integer value");
    ASSERT_NE(box, nullptr);
    AnswerMessageBox(box, IDOK);
    HWND main = WaitMainWindow(p.Pid());
    ASSERT_NE(main, nullptr);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    ClickClient(main, kAutoBlockSwitch);  // off (the scan did not run anyway)
    ClickClient(main, kAutoBlockSwitch);  // on

    Popup popup = StartPopup(L"--title \"Kestrevo e2e after early stop\"");
    ASSERT_NE(popup.Main(), nullptr);
    EXPECT_TRUE(popup.process.Wait(5000)) << "the scan closes it";
    std::string file;
    EXPECT_TRUE(WaitUntil([&] { return (file = ReadFileBytes(app.File(kHistoryFile))).size() > old.size(); }, 3000));
    EXPECT_EQ(file.rfind(old + "Kestrevo e2e after early stop|", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    EXPECT_TRUE(WaitPastStimulus(main));
    EXPECT_TRUE(MessageBoxesWith(p.Pid(), kWriteFailed).empty());
    HWND lv = ChildByText(main, L"lvBlockList");
    ASSERT_NE(lv, nullptr);
    auto rows = ReadListView(lv, 4);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], L"1");
    EXPECT_EQ(rows[0][1], L"Kestrevo e2e after early stop");

    ChooseTrayMenuItem(p.Pid(), TrayQuitItem);
    EXPECT_EQ(WaitExit(p), 0);
}

}  // namespace
