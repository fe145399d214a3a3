// The toolkit's own behaviour where a fault would hide: rows keep their data through
// inserts and deletes, handlers never throw into the system, the tray icon comes back
// after a taskbar restart and after adds the shell refused, and minimising hides a tray
// form.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/Button.h"
#include "ui/ListView.h"
#include "ui/TrayIcon.h"

namespace kv::uitest {
namespace {

class UiControlsTest : public ::testing::Test, public AppFixture {
protected:
    void SetUp() override { form.Create(HiddenFormArgs()); }
    ui::Form form;
};

TEST_F(UiControlsTest, ListRowsKeepTheirDataThroughInsertAndDelete) {
    ui::ListViewCreateArgs a;
    a.parent = &form;
    a.bounds = {0, 0, 280, 150};
    a.columns = {{L"序号", 40}, {L"窗口标题", 120}, {L"进程名称", 100}};
    auto* lv = ui::ListView::Create(a);
    ASSERT_NE(lv->Hwnd(), nullptr);
    EXPECT_EQ(lv->ColumnCount(), 3);

    int records[4] = {10, 20, 30, 40};
    lv->AppendRow(L"1", reinterpret_cast<intptr_t>(&records[0]));
    lv->AppendRow(L"2", reinterpret_cast<intptr_t>(&records[1]));
    lv->AppendRow(L"3", reinterpret_cast<intptr_t>(&records[2]));
    EXPECT_EQ(lv->InsertRow(1, L"X", reinterpret_cast<intptr_t>(&records[3])), 1);
    lv->SetCell(1, 2, L"popup.exe");

    const int* expected[] = {&records[0], &records[3], &records[1], &records[2]};
    ASSERT_EQ(lv->RowCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lv->RowPtr<int>(i), expected[i]) << "row " << i;
    EXPECT_EQ(lv->Cell(1, 0), L"X");
    EXPECT_EQ(lv->Cell(1, 2), L"popup.exe");
    EXPECT_EQ(lv->Cell(2, 0), L"2");

    lv->Select(2);
    EXPECT_EQ(lv->SelectedIndex(), 2);
    lv->DeleteRow(0);
    ASSERT_EQ(lv->RowCount(), 3);
    EXPECT_EQ(lv->RowPtr<int>(0), &records[3]);
    EXPECT_EQ(lv->RowPtr<int>(2), &records[2]);
    EXPECT_EQ(lv->Cell(0, 2), L"popup.exe");
    EXPECT_EQ(lv->SelectedIndex(), 1) << "the selection follows its row";

    lv->SetRowData(2, 7);
    EXPECT_EQ(lv->RowData(2), 7);
    lv->Select(-1);
    EXPECT_EQ(lv->SelectedIndex(), -1);
    lv->Clear();
    EXPECT_EQ(lv->RowCount(), 0);
    EXPECT_EQ(lv->RowData(0), 0) << "no row, no data";
}

TEST_F(UiControlsTest, OwnerDataListAsksForCellsAndKeepsTheSelectionOnItsRow) {
    ui::ListViewCreateArgs a;
    a.parent = &form;
    a.bounds = {0, 0, 280, 150};
    a.columns = {{L"序号", 40}, {L"窗口标题", 120}};
    a.ownerData = true;
    auto* lv = ui::ListView::Create(a);
    std::vector<std::wstring> titles;
    for (int i = 0; i < 100000; ++i) titles.push_back(L"title " + std::to_wstring(i));
    int asked = 0;
    lv->cellText = [&](int row, int col, std::wstring& text) {
        ++asked;
        text = col == 0 ? std::to_wstring(row + 1) : titles[static_cast<size_t>(row)];
    };
    lv->SetRowCount(static_cast<int>(titles.size()));
    EXPECT_EQ(lv->RowCount(), 100000);
    EXPECT_EQ(asked, 0) << "nothing is asked before it is shown or read";
    EXPECT_EQ(lv->Cell(99999, 0), L"100000");
    EXPECT_EQ(lv->Cell(99999, 1), L"title 99999");
    // A cell longer than the reader's buffer is cut to fit it; the reader then grows its
    // buffer and asks again.
    titles[5] = std::wstring(3000, L'x');
    EXPECT_EQ(lv->Cell(5, 1), titles[5]);

    lv->Select(7);
    titles.erase(titles.begin() + 2);
    lv->RemoveRow(2);
    EXPECT_EQ(lv->RowCount(), 99999);
    EXPECT_EQ(lv->SelectedIndex(), 6) << "the selection moves up with its row";
    titles.erase(titles.begin() + 6);
    lv->RemoveRow(6);
    EXPECT_EQ(lv->SelectedIndex(), -1) << "a removed row takes its selection along";
    EXPECT_EQ(lv->Cell(6, 1), L"title 8");
    lv->SetRowCount(0);
    EXPECT_EQ(lv->RowCount(), 0);
}

TEST_F(UiControlsTest, HandlerExceptionIsShownAndStopsAtTheWindowProcedure) {
    ui::ButtonCreateArgs a;
    a.parent = &form;
    a.bounds = {10, 10, 80, 25};
    a.text = L"确定";
    auto* b = ui::Button::Create(a);
    int after = 0;
    b->onClick = [&](ui::Component*) { throw std::runtime_error("stoi: no conversion"); };
    b->PerformClick();
    ++after;  // reached: nothing crossed SendMessage
    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_EQ(ErrorBoxes()[0], L"stoi: no conversion");
    EXPECT_EQ(after, 1);
}

TEST_F(UiControlsTest, ComponentsAreListedInCreationOrderWithTheirClassNames) {
    ui::ButtonCreateArgs b;
    b.parent = &form;
    ui::Button::Create(b);
    ui::ListViewCreateArgs l;
    l.parent = &form;
    ui::ListView::Create(l);
    ASSERT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.ComponentAt(0)->ClassName(), L"TButton");
    EXPECT_EQ(form.ComponentAt(1)->ClassName(), L"TListView");
}

TEST_F(UiControlsTest, TrayIconAddsItselfAgainWhenTheTaskbarIsRecreated) {
    ui::TrayIconCreateArgs a;
    a.owner = &form;
    a.hint = L"Kestrevo已最小化";
    a.menu = {{L"显示", nullptr}, {L"-", nullptr}, {L"退出", nullptr}};
    auto* tray = ui::TrayIcon::Create(a);
    if (!tray->Added()) GTEST_SKIP() << "no notification area on this desktop";

    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = tray->MessageWindow();
    nid.uID = ui::TrayIcon::IconId;
    // The shell forgets the icon, as a restarted Explorer does...
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    ASSERT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid)) << "the icon is really gone";
    // ...and announces the new taskbar: the icon is there again.
    SendMessageW(tray->MessageWindow(), ui::TrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(tray->Added());
    // A taskbar that announces itself while it still holds the icon keeps it shown.
    SendMessageW(tray->MessageWindow(), ui::TrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(tray->Added());
    EXPECT_FALSE(tray->Retrying());
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));

    // A disabled (removed) icon stays away.
    tray->SetEnabled(false);
    SendMessageW(tray->MessageWindow(), ui::TrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
}

// The shell as it answers at logon before the taskbar is ready: it refuses the first adds.
int refusedAdds = 0;
BOOL WINAPI ShellRefusingAdds(DWORD what, PNOTIFYICONDATAW nid) {
    if (what == NIM_ADD && refusedAdds > 0) {
        --refusedAdds;
        return FALSE;
    }
    return Shell_NotifyIconW(what, nid);
}

TEST_F(UiControlsTest, TrayIconAddRefusedByTheShellIsRetriedUntilItSucceeds) {
    refusedAdds = 3;
    ui::TrayIconCreateArgs a;
    a.owner = &form;
    a.retryMs = 20;
    a.shellNotify = ShellRefusingAdds;
    auto* tray = ui::TrayIcon::Create(a);
    EXPECT_FALSE(tray->Added());
    EXPECT_TRUE(tray->Retrying());
    kvtest::WaitUntil([&] { return refusedAdds == 0 && !tray->Retrying(); }, 5000);
    EXPECT_EQ(refusedAdds, 0) << "every refused add was tried again";
    if (!tray->Added()) GTEST_SKIP() << "no notification area on this desktop";
    EXPECT_FALSE(tray->Retrying());

    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = tray->MessageWindow();
    nid.uID = ui::TrayIcon::IconId;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid)) << "the shell holds the icon";

    // Disabling while adds are refused ends the attempts.
    tray->SetEnabled(false);
    refusedAdds = 1000;
    tray->SetEnabled(true);
    EXPECT_TRUE(tray->Retrying());
    tray->SetEnabled(false);
    EXPECT_FALSE(tray->Retrying());
    EXPECT_FALSE(tray->Added());
}

TEST_F(UiControlsTest, MinimisingATrayFormHidesItAndRestoreBringsItBack) {
    ui::TrayIconCreateArgs a;
    a.owner = &form;
    a.enabled = false;  // the behaviour is the form's; no need to touch the shell
    ui::TrayIcon::Create(a);
    ASSERT_TRUE(form.hideOnMinimize);
    form.Show();
    ASSERT_TRUE(form.IsShown());
    SendMessageW(form.Hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(form.IsShown());
    form.Restore();
    form.Show();
    EXPECT_TRUE(form.IsShown());
    EXPECT_FALSE(form.Minimized());
}

}  // namespace
}  // namespace kv::uitest
