// The rule editor of the real Kestrevo.exe, driven as a user drives it: "添加" and "修改" on the
// main window, the crosshair dragged with real mouse input onto the fixture popup and onto
// Wine's notepad, "确定", the refusals, the close box and "测试".
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "app/AppConfig.h"
#include "e2e/EditorDriver.h"

using namespace kvtest;

namespace {

const char kPublicRules[] =
    "261215\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n";

const wchar_t kEmptyTitle[] = L"标题内容不能为空!";
const wchar_t kStartMenuTitle[] = L"大哥,添加开始菜单会导致不断弹出关机窗口的,别乱来!";

std::wstring Lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

std::wstring SizeText(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return std::to_wstring(r.right - r.left) + L"*" + std::to_wstring(r.bottom - r.top);
}

POINT Inside(HWND w, int dx, int dy) {
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{r.left + dx, r.top + dy};
}

// The frame the picker draws around its target: a visible top-level window of Kestrevo.
HWND VisibleFrame(DWORD pid) {
    for (HWND w : TopLevelsOf(pid))
        if (ClassOf(w) == L"KvPickerFrame" && IsWindowVisible(w)) return w;
    return nullptr;
}

bool SameRect(HWND a, HWND b) {
    RECT ra{}, rb{};
    return GetWindowRect(a, &ra) && GetWindowRect(b, &rb) && EqualRect(&ra, &rb);
}

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
    }
    void TearDown() override {
        if (k.Running()) {
            if (editor && IsWindowVisible(editor)) PostMessageW(editor, WM_CLOSE, 0, 0);
            ChooseTrayMenuItem(k.Pid(), TrayQuitItem);
            EXPECT_EQ(WaitExit(k), 0);
        }
        CleanRegistry();
    }

    void Start() {
        k = app.Start();
        ASSERT_TRUE(k.Started());
        main = WaitMainWindow(k.Pid());
        ASSERT_NE(main, nullptr);
        // The editor is made right after the main window; it exists once start-up is done.
        ASSERT_TRUE(WaitUntil([&] { return FindEditor(k.Pid()) != nullptr; }, 10000));
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        lv = ChildByText(main, L"lvData");
    }

    HWND OpenWith(const wchar_t* buttonText) {
        PostMessageW(ChildByText(main, buttonText, L"Button"), BM_CLICK, 0, 0);
        editor = WaitEditorShown(k.Pid());
        return editor;
    }
    HWND OpenNew() { return OpenWith(L"+"); }

    // Presses on the crosshair, drags it to `to` and releases there; returns once the pick
    // has ended.
    void Pick(POINT to) {
        const POINT from = ClientToScreenPt(editor, kCrosshair);
        MoveMouse(from);
        PressLeft(from);
        ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000)) << "the press starts a pick";
        DragTo(from, to);
        ReleaseLeft(to);
        ASSERT_TRUE(WaitUntil([&] { return !Picking(editor); }, 5000)) << "the release ends the pick";
    }

    struct Fields {
        std::wstring caption, cls, size, proc;
        bool operator==(const Fields&) const = default;
    };
    Fields Read() {
        return {TextAt(editor, kEdtCaption), TextAt(editor, kEdtClass), TextAt(editor, kEdtSize),
                TextAt(editor, kEdtProcName)};
    }

    // Presses "确定" and waits for the message box with that text.
    HWND OkExpectingMessage(const std::wstring& text) {
        PressButtonAt(editor, kBtnOk);
        return WaitMessageBox(k.Pid(), text);
    }

    std::vector<std::vector<std::wstring>> Rows() { return ReadListView(lv, 5); }

    AppFolder app{kPublicRules};
    Process k;
    HWND main = nullptr, lv = nullptr, editor = nullptr;
    LabelReader labels;
};

TEST_F(Editor, NewRuleOpensEmptyWithTheDesignsStates) {
    Start();
    ASSERT_NE(OpenNew(), nullptr);
    EXPECT_EQ(WindowText(editor), L"添加/修改内容");
    RECT client{};
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right, 477);
    EXPECT_EQ(client.bottom, 265);
    EXPECT_EQ(Read(), (Fields{}));
    EXPECT_FALSE(CheckedAt(editor, kChkForceTerminate));
    EXPECT_FALSE(CheckedAt(editor, kChkMouseClk));
    EXPECT_EQ(TextAt(editor, kEdtOffsetX), L"12");
    EXPECT_EQ(TextAt(editor, kEdtOffsetY), L"12");
    EXPECT_TRUE(EnabledAt(editor, kEdtCaption));
    EXPECT_FALSE(EnabledAt(editor, kEdtProcName));
    for (POINT p : {kEdtOffsetX, kEdtOffsetY, kBtnTest}) EXPECT_FALSE(EnabledAt(editor, p));
    EXPECT_FALSE(IsWindowEnabled(main)) << "shown modally";

    // Tab order: title, class, size, click box, process, offsets, force-terminate box.
    PressButtonAt(editor, kChkForceTerminate);  // everything enabled, so every box takes part
    PressButtonAt(editor, kChkMouseClk);
    ASSERT_TRUE(WaitUntil([&] { return EnabledAt(editor, kEdtOffsetX) && EnabledAt(editor, kEdtProcName); }, 3000));
    std::vector<HWND> order;
    HWND c = nullptr;
    while ((c = GetNextDlgTabItem(editor, c, FALSE)) != nullptr && order.size() < 20) {
        if (!order.empty() && c == order.front()) break;
        order.push_back(c);
    }
    std::vector<HWND> expected;
    for (POINT p : {kEdtCaption, kEdtClass, kEdtSize, kChkMouseClk, kEdtProcName, kEdtOffsetX, kEdtOffsetY,
                    kChkForceTerminate, kBtnOk, kBtnUploadRule})
        expected.push_back(ControlAt(editor, p));
    // The force-terminate box disables the title, class and size boxes, which leave the order.
    expected.erase(expected.begin(), expected.begin() + 3);
    EXPECT_EQ(order, expected);

    // Enter and Escape do nothing special.
    PostMessageW(editor, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(editor, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(WaitUntil([&] { return !IsWindowVisible(editor); }, 500));
}

TEST_F(Editor, DragOntoAWindowFillsTheFieldsAndFramesTheTarget) {
    Start();
    Popup popup = StartPopup(L"--title \"e2e picker target\" --class KvPickTarget --size 290 230 --pos 10 20");
    ASSERT_FALSE(popup.windows.empty());
    ASSERT_NE(OpenNew(), nullptr);

    const POINT from = ClientToScreenPt(editor, kCrosshair);
    const POINT to = Inside(popup.Main(), 140, 120);
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    EXPECT_TRUE(PickMarkerSet()) << "the crosshair is marked as in place while the pick runs";
    DragTo(from, to);
    // Every tick follows the window under the cursor, before any release.
    EXPECT_TRUE(WaitUntil([&] { return TextAt(editor, kEdtCaption) == L"e2e picker target"; }, 3000));
    HWND frame = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (frame = VisibleFrame(k.Pid())) && SameRect(frame, popup.Main()); }, 3000))
        << "the target is outlined";
    if (frame) {
        EXPECT_EQ(WindowFromPoint(Inside(popup.Main(), 1, 1)), popup.Main()) << "the frame lets clicks through";
        EXPECT_NE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    }
    ReleaseLeft(to);
    ASSERT_TRUE(WaitUntil([&] { return !Picking(editor); }, 5000));

    EXPECT_EQ(Read(), (Fields{L"e2e picker target", L"KvPickTarget", L"290*230", L"kv_popup.exe"}));
    EXPECT_EQ(labels.Read(editor, 0), L"X:" + std::to_wstring(to.x));
    EXPECT_EQ(labels.Read(editor, 1), L"Y:" + std::to_wstring(to.y));
    EXPECT_EQ(VisibleFrame(k.Pid()), nullptr) << "the frame goes with the pick";
    EXPECT_FALSE(PickMarkerSet()) << "the system cursors are restored at the release";
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_TRUE(IsWindow(popup.Main())) << "the scan does not act on a window being picked";
}

TEST_F(Editor, PickTakesTheProcessTopmostWindowAndAChildsTextAndNothingOfItsOwn) {
    Start();
    // Three windows of one process: the last shown lies on top; a disabled one on top of it and
    // a hidden one do not count.
    Popup several = StartPopup(
        L"--title \"e2e under the cursor\" --class KvPickMany --size 280 200 --pos 10 10"
        L" --window --title \"e2e topmost of the process\" --class KvPickMany --size 200 150 --pos 60 500"
        L" --window --title \"e2e disabled\" --class KvPickMany --size 150 120 --pos 120 560 --disabled"
        L" --window --title \"e2e hidden\" --hidden");
    ASSERT_EQ(several.windows.size(), 4u);
    ASSERT_NE(OpenNew(), nullptr);

    Pick(Inside(several.windows[0], 200, 150));
    EXPECT_EQ(Read(), (Fields{L"e2e topmost of the process", L"KvPickMany", L"200*150", L"kv_popup.exe"}));

    // A window without text: the child control under the cursor gives the title.
    several.process.Terminate();
    Popup silent =
        StartPopup(L"--title \"\" --class KvPickSilent --size 280 200 --pos 10 230 --child \"e2e child text\"");
    ASSERT_FALSE(silent.windows.empty());
    HWND child = ChildByText(silent.Main(), L"e2e child text", L"Button");
    ASSERT_NE(child, nullptr);
    Pick(Inside(child, 20, 10));
    EXPECT_EQ(Read(), (Fields{L"e2e child text", L"KvPickSilent", L"280*200", L"kv_popup.exe"}));
    const std::wstring x = labels.Read(editor, 0), y = labels.Read(editor, 1);

    // Released over the dialog itself, over the main window: nothing changes.
    Pick(ClientToScreenPt(editor, POINT{300, 245}));
    EXPECT_EQ(Read(), (Fields{L"e2e child text", L"KvPickSilent", L"280*200", L"kv_popup.exe"}));
    EXPECT_EQ(labels.Read(editor, 0), x);
    EXPECT_EQ(labels.Read(editor, 1), y);
    EXPECT_FALSE(PickMarkerSet());
}

TEST_F(Editor, DragOntoWineNotepadTakesItsMainWindow) {
    Start();
    Process notepad;
    ASSERT_TRUE(notepad.Start(L"notepad.exe"));
    HWND pad = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (HWND w : TopLevelsOf(notepad.Pid()))
                if (ClassOf(w) == L"Notepad" && IsWindowVisible(w)) pad = w;
            return pad != nullptr;
        },
        10000));
    SetWindowPos(pad, HWND_TOP, 10, 300, 290, 260, SWP_SHOWWINDOW);
    ASSERT_NE(OpenNew(), nullptr);

    // Over the text area, a child of notepad's main window.
    Pick(Inside(pad, 140, 150));
    const Fields got = Read();
    EXPECT_EQ(got.caption, WindowText(pad));
    EXPECT_FALSE(got.caption.empty());
    EXPECT_EQ(got.cls, L"Notepad");
    EXPECT_EQ(got.size, SizeText(pad));
    EXPECT_EQ(Lower(got.proc), L"notepad.exe");
    notepad.Terminate();
}

}  // namespace
