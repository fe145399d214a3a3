// The rule editor of the real Kestrevo.exe, driven as a user drives it: "添加" and "修改" on the
// main window, the crosshair dragged with real mouse input onto the fixture popup and onto
// Wine's notepad, "确定", the refusals, the close box and "测试".
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "app/AppConfig.h"
#include "e2e/EditorDriver.h"
#include "editor/RuleReport.h"
#include "online/Http.h"
#include "support/ServiceSupport.h"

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
    std::vector<HWND> expected;
    for (POINT p : {kEdtCaption, kEdtClass, kEdtSize, kChkMouseClk, kEdtProcName, kEdtOffsetX, kEdtOffsetY,
                    kChkForceTerminate, kBtnOk, kBtnUploadRule})
        expected.push_back(ControlAt(editor, p));
    // The force-terminate box disables the title, class and size boxes, which leave the order.
    expected.erase(expected.begin(), expected.begin() + 3);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(GetNextDlgTabItem(editor, expected[i], FALSE), expected[(i + 1) % expected.size()]) << "after " << i;

    // Enter and Escape do nothing special.
    PostMessageW(editor, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(editor, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitPastStimulus(main));
    EXPECT_TRUE(IsWindowVisible(editor));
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

namespace {

const char kPrivateRules[] =
    "\xEF\xBB\xBF"
    "261201\r\n"
    "e2e private one|KvOne|400*300|one.exe|1|1|-3|7\r\n"
    "e2e private two|KvTwo|||0|0|12|12\r\n";

TEST_F(Editor, OkAddsARuleTheNextScanUsesThatIsSavedAndComesBackAfterARestart) {
    Start();
    Popup ad = StartPopup(L"--title \"e2e 编辑器广告\" --class KvEditorAd --size 300 200 --pos 10 20");
    ASSERT_FALSE(ad.windows.empty());
    ASSERT_NE(OpenNew(), nullptr);
    Pick(Inside(ad.Main(), 150, 100));
    ASSERT_EQ(Read(), (Fields{L"e2e 编辑器广告", L"KvEditorAd", L"300*200", L"kv_popup.exe"}));

    PressButtonAt(editor, kBtnOk);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor); }, 5000)) << "OK closes the dialog";
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ad.Main()); }, 5000)) << "the next scan blocks the window";
    const std::vector<std::wstring> row{L"2", L"e2e 编辑器广告", L"KvEditorAd", L"300*200", L"否"};
    EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 2 && Rows()[1] == row; }, 5000));
    const std::string line =
        "e2e \xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8\xE5\xB9\xBF\xE5\x91\x8A|KvEditorAd|300*200|kv_popup.exe|0|0|12|12";
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFileBytes(app.File(L"PrivateData.txt")).find(line) != std::string::npos; }, 5000));

    ChooseTrayMenuItem(k.Pid(), TrayQuitItem);
    ASSERT_EQ(WaitExit(k), 0);
    Start();
    EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 2 && Rows()[1] == row; }, 5000)) << "after a restart";
}

TEST_F(Editor, ModifyShowsThePrivateRuleAndChangesItsRowInPlace) {
    WriteBytes(app.File(L"PrivateData.txt"), kPrivateRules);
    Start();
    SelectListRow(lv, 1);
    ASSERT_NE(OpenWith(L"…"), nullptr);
    EXPECT_EQ(Read(), (Fields{L"e2e private one", L"KvOne", L"400*300", L"one.exe"}));
    EXPECT_TRUE(CheckedAt(editor, kChkForceTerminate));
    EXPECT_TRUE(CheckedAt(editor, kChkMouseClk));
    EXPECT_EQ(TextAt(editor, kEdtOffsetX), L"-3");
    EXPECT_EQ(TextAt(editor, kEdtOffsetY), L"7");
    for (POINT p : {kEdtCaption, kEdtClass, kEdtSize}) EXPECT_FALSE(EnabledAt(editor, p));
    for (POINT p : {kEdtProcName, kEdtOffsetX, kEdtOffsetY, kBtnTest}) EXPECT_TRUE(EnabledAt(editor, p));

    // A disabled box still gives its text to the rule.
    SetTextAt(editor, kEdtCaption, L"e2e private one, changed");
    SetTextAt(editor, kEdtOffsetX, L"5");
    PressButtonAt(editor, kBtnOk);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor); }, 5000));
    const std::vector<std::wstring> changed{L"2", L"e2e private one, changed", L"KvOne", L"400*300", L"否"};
    EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 3 && Rows()[1] == changed; }, 5000));
    EXPECT_EQ(Rows()[2][1], L"e2e private two");
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string bytes = ReadFileBytes(app.File(L"PrivateData.txt"));
            const size_t one = bytes.find("e2e private one, changed|KvOne|400*300|one.exe|1|1|5|7\r\n");
            const size_t two = bytes.find("e2e private two|KvTwo|||0|0|12|12\r\n");
            return one != std::string::npos && two != std::string::npos && one < two;
        },
        5000));

    // A new rule afterwards starts from the new-rule states again.
    ASSERT_NE(OpenNew(), nullptr);
    EXPECT_EQ(Read(), (Fields{}));
    for (POINT p : {kEdtCaption, kEdtClass, kEdtSize}) EXPECT_TRUE(EnabledAt(editor, p));
    for (POINT p : {kEdtProcName, kEdtOffsetX, kEdtOffsetY, kBtnTest}) EXPECT_FALSE(EnabledAt(editor, p));
}

TEST_F(Editor, RefusalsAndTheCloseBoxChangeNothing) {
    Start();
    ASSERT_NE(OpenNew(), nullptr);
    struct Case {
        std::wstring caption, offsetX, offsetY, message;
    };
    const Case cases[] = {
        {L"", L"12", L"12", kEmptyTitle},
        {L"开始", L"12", L"12", kStartMenuTitle},
        // Converted even though the click box is unchecked; X is read first.
        {L"e2e refused", L"abc", L"x", L"'abc' is not a valid integer value"},
        {L"e2e refused", L"3", L"1x", L"'1x' is not a valid integer value"},
        {L"e2e refused", L"2147483648", L"0", L"'2147483648' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SetTextAt(editor, kEdtCaption, c.caption);
        SetTextAt(editor, kEdtOffsetX, c.offsetX);
        SetTextAt(editor, kEdtOffsetY, c.offsetY);
        HWND box = OkExpectingMessage(c.message);
        ASSERT_NE(box, nullptr) << testing::PrintToString(c.message);
        EXPECT_EQ(GetWindow(box, GW_OWNER), editor) << "owned by the dialog";
        AnswerMessageBox(box, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 5000));
        EXPECT_TRUE(IsWindowVisible(editor)) << "the dialog stays open";
        EXPECT_FALSE(IsWindowEnabled(main)) << "and stays modal";
    }
    // Title boxes disabled by the force-terminate box: still refused while empty.
    SetTextAt(editor, kEdtCaption, L"");
    SetTextAt(editor, kEdtOffsetX, L"12");
    PressButtonAt(editor, kChkForceTerminate);
    ASSERT_TRUE(WaitUntil([&] { return !EnabledAt(editor, kEdtCaption); }, 3000));
    HWND box = OkExpectingMessage(kEmptyTitle);
    ASSERT_NE(box, nullptr);
    AnswerMessageBox(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 5000));

    SetTextAt(editor, kEdtCaption, L"e2e closed unsaved");
    PostMessageW(editor, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor); }, 5000));
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(Rows().size(), 1u);

    // The title "开始 " is not "开始": accepted. The file then holds only this rule, so
    // nothing was saved before.
    ASSERT_NE(OpenNew(), nullptr);
    SetTextAt(editor, kEdtCaption, L"开始 ");
    PressButtonAt(editor, kBtnOk);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor); }, 5000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string bytes = ReadFileBytes(app.File(L"PrivateData.txt"));
            return bytes.find("\xE5\xBC\x80\xE5\xA7\x8B ||||0|0|12|12\r\n") != std::string::npos &&
                   bytes.find("e2e") == std::string::npos;
        },
        5000));
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(Editor, TestButtonPutsTheCursorOnTheClickPointAndDoesNothingOnceTheWindowIsGone) {
    Start();
    Popup gone = StartPopup(L"--title \"e2e gone\" --size 300 200 --pos 10 20");
    Popup target = StartPopup(L"--title \"e2e click point\" --size 280 190 --pos 10 300");
    ASSERT_FALSE(gone.windows.empty());
    ASSERT_FALSE(target.windows.empty());
    ASSERT_NE(OpenNew(), nullptr);
    PressButtonAt(editor, kChkMouseClk);
    ASSERT_TRUE(WaitUntil([&] { return EnabledAt(editor, kBtnTest); }, 3000));
    SetTextAt(editor, kEdtOffsetX, L"30");
    SetTextAt(editor, kEdtOffsetY, L"12");

    // First a window that closes after the pick: the button then does nothing.
    Pick(Inside(gone.Main(), 100, 100));
    ASSERT_EQ(TextAt(editor, kEdtCaption), L"e2e gone");
    RECT was{};
    GetWindowRect(gone.Main(), &was);
    gone.process.Terminate();
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(gone.Main()); }, 5000));
    MoveMouse(POINT{1200, 700});
    PressButtonAtSync(editor, kBtnTest);
    // Under Wine a late motion event of an earlier cursor move can still put the cursor back
    // where the pick ended, so the check is that it is not on the old click point.
    EXPECT_FALSE(CursorAt(POINT{was.right - 30, was.top + 12}));

    Pick(Inside(target.Main(), 100, 100));
    ASSERT_EQ(TextAt(editor, kEdtCaption), L"e2e click point");
    MoveMouse(POINT{1200, 700});
    PressButtonAtSync(editor, kBtnTest);
    RECT r{};
    GetWindowRect(target.Main(), &r);
    EXPECT_TRUE(WaitUntil([&] { return CursorAt(POINT{r.right - 30, r.top + 12}); }, 3000));
    EXPECT_TRUE(IsWindow(target.Main())) << "no click is made";
}

// The crosshair stands in for the arrow while a pick runs. Wine has no system cursor
// replacement (SetSystemCursor does nothing there), so what the tests see is the capture's
// own crosshair and the mark the program keeps while the system cursor is replaced.
TEST_F(Editor, CursorIsTheUsersOwnAfterTheReleaseAfterALostCaptureAndAfterACrash) {
    Start();
    Popup target = StartPopup(L"--title \"e2e cursor\" --size 300 200 --pos 10 20");
    ASSERT_FALSE(target.windows.empty());
    ASSERT_NE(OpenNew(), nullptr);
    auto shown = [] {
        CURSORINFO ci{sizeof ci};
        return GetCursorInfo(&ci) ? ci.hCursor : nullptr;
    };
    // The program's own arrow, as its dialog shows it (the system reports the cursor of the
    // foreground window's thread).
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == editor; }, 5000));
    MoveMouse(ClientToScreenPt(editor, POINT{300, 245}));
    MoveMouse(ClientToScreenPt(editor, POINT{301, 245}));
    ASSERT_TRUE(WaitUntil([&] { return shown() != nullptr; }, 3000));
    const HCURSOR own = shown();
    const POINT over = Inside(target.Main(), 150, 100);

    const POINT from = ClientToScreenPt(editor, kCrosshair);
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    DragTo(from, over);
    EXPECT_TRUE(WaitUntil([&] { return shown() != own; }, 3000)) << "the crosshair over another program";
    ReleaseLeft(over);
    ASSERT_TRUE(WaitUntil([&] { return !Picking(editor); }, 5000));
    EXPECT_FALSE(PickMarkerSet());
    MoveMouse(POINT{over.x + 2, over.y});
    EXPECT_TRUE(WaitUntil([&] { return shown() == own; }, 3000)) << "the program's own cursor after the release";

    // The capture taken away mid-pick (here by a window that shares the dialog's input).
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    DragTo(from, over);
    ASSERT_TRUE(WaitUntil([&] { return VisibleFrame(k.Pid()) != nullptr; }, 3000));
    HWND thief = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 1260, 780,
                                 10, 10, nullptr, nullptr, nullptr, nullptr);
    const DWORD editorThread = GetWindowThreadProcessId(editor, nullptr);
    ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), editorThread, TRUE));
    SetCapture(thief);
    EXPECT_TRUE(WaitUntil([&] { return !Picking(editor); }, 5000)) << "a lost capture ends the pick";
    EXPECT_FALSE(PickMarkerSet());
    EXPECT_EQ(VisibleFrame(k.Pid()), nullptr);
    ReleaseCapture();
    AttachThreadInput(GetCurrentThreadId(), editorThread, FALSE);
    DestroyWindow(thief);
    ReleaseLeft(over);
    // The dialog's thread is the one whose cursor the system reports: it must be in front.
    if (GetForegroundWindow() != editor) SetForegroundWindow(editor);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == editor; }, 5000));
    MoveMouse(POINT{over.x + 3, over.y});
    EXPECT_TRUE(WaitUntil([&] { return shown() == own; }, 3000)) << "the program's own cursor after a lost capture";

    // A second button pressed mid-pick starts nothing; releasing it ends the pick.
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    DragTo(from, over);
    MouseInput(MOUSEEVENTF_RIGHTDOWN, over);
    MouseInput(MOUSEEVENTF_RIGHTUP, over);
    EXPECT_TRUE(WaitUntil([&] { return !Picking(editor); }, 5000)) << "either button ends the pick";
    EXPECT_FALSE(PickMarkerSet());
    ReleaseLeft(over);

    // The dialog closed mid-pick (Alt+F4 with the button held): the pick ends with it.
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    DragTo(from, over);
    PostMessageW(editor, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor) && !Picking(editor); }, 5000));
    EXPECT_FALSE(PickMarkerSet());
    EXPECT_EQ(VisibleFrame(k.Pid()), nullptr);
    ReleaseLeft(over);
    ASSERT_NE(OpenNew(), nullptr);

    // A crash mid-pick leaves the mark; the next start restores the cursors and clears it.
    MoveMouse(from);
    PressLeft(from);
    ASSERT_TRUE(WaitUntil([&] { return Picking(editor); }, 5000));
    ASSERT_TRUE(PickMarkerSet());
    k.Terminate();
    ASSERT_TRUE(k.Wait(5000));
    ReleaseLeft(from);
    EXPECT_TRUE(PickMarkerSet());
    Start();
    EXPECT_TRUE(WaitUntil([&] { return !PickMarkerSet(); }, 5000)) << "restored at the next start";
}

}  // namespace

namespace {

const wchar_t kReportQuestion[] =
    L"上传的广告窗口信息将会自动集成到公共数据库中,集全部网友的力量一起消灭广告!\r\r上传的广告信息如下:\r";
const wchar_t kReportThanks[] = L"上传广告信息成功, 感谢您的分享!\r\r服务器返回结果:";
const wchar_t kReportFailed[] = L"上传广告信息失败, 请检查网络连接后再试一次!";

TEST_F(Editor, ReportReachesTheServiceWithTheExactTextAndWithoutOneSaysItFailed) {
    const std::wstring service = ServiceUrl();
    ASSERT_FALSE(service.empty()) << "the update service was not started";
    WriteSettingString(L"UpdateServiceBaseUrl", service);
    Start();
    ASSERT_NE(OpenNew(), nullptr);
    // A title of its own for each run: the service counts the reports of each exact text.
    const std::wstring title = L"e2e 举报 & 测试 " + std::to_wstring(GetTickCount());
    SetTextAt(editor, kEdtCaption, title);
    SetTextAt(editor, kEdtOffsetY, L"7a");
    const std::wstring expected =
        L"窗口标题:" + title + L" 类名: 宽高: 是否强制关闭进程:0 进程名: 是否模拟鼠标点击关闭按钮:0 鼠标X:12 Y:7a";
    // The same text sent once by the test: Kestrevo's report must be counted as its second.
    ASSERT_NE(kv::HttpGetText(kv::RuleReportUrl(service, expected), 5000).find(L" 1 次"), std::wstring::npos);

    auto report = [&](int answer) {
        PressButtonAt(editor, kBtnUploadRule);
        HWND ask = WaitMessageBox(k.Pid(), kReportQuestion + expected);
        EXPECT_NE(ask, nullptr) << "the question shows the report text";
        if (!ask) return;
        EXPECT_EQ(WindowText(ask), L"上传广告窗口信息到服务器");
        AnswerMessageBox(ask, answer);
        WaitUntil([&] { return !IsWindow(ask); }, 5000);
    };
    report(IDNO);  // declined: nothing is sent
    report(IDYES);
    HWND thanks = WaitMessageBox(k.Pid(), std::wstring(kReportThanks) + L"已收到, 谢谢! 这个窗口已被举报 2 次。");
    ASSERT_NE(thanks, nullptr) << "the answer of the service, as it came";
    EXPECT_EQ(WindowText(thanks), L"Kestrevo");
    AnswerMessageBox(thanks, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(thanks); }, 5000));
    EXPECT_TRUE(IsWindowVisible(editor)) << "the dialog stays open";

    // No service listening: the report says it failed, and the fields stay for another try.
    WriteSettingString(L"UpdateServiceBaseUrl", L"http://127.0.0.1:9");
    report(IDYES);
    HWND failed = WaitMessageBox(k.Pid(), kReportFailed, 15000);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(FindMessageBox(k.Pid(), kReportThanks), nullptr) << "no thanks for a report that never arrived";
    AnswerMessageBox(failed, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(failed); }, 5000));
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(TextAt(editor, kEdtCaption), title);
    EXPECT_EQ(TextAt(editor, kEdtOffsetY), L"7a");
    EXPECT_EQ(Rows().size(), 1u) << "a report changes no rule";
}

}  // namespace

namespace {

TEST_F(Editor, ScanKeepsRunningWhileTheEditorIsOpenAndLeavesTheEditorAlone) {
    // The dialog's outer size: a fixed dialog frame around a 477 x 265 client area.
    RECT frame{0, 0, 477, 265};
    AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
    const std::string size = std::to_string(frame.right - frame.left) + "*" + std::to_string(frame.bottom - frame.top);
    WriteBytes(
        app.File(L"PublicData.txt"),
        "261215\r\n"
        "e2e blocked while editing||||0|0|0|0\r\n"
        "\xE6\xB7\xBB\xE5\x8A\xA0/\xE4\xBF\xAE\xE6\x94\xB9\xE5\x86\x85\xE5\xAE\xB9||||0|0|0|0\r\n"  // 添加/修改内容
        "*|TFrmNewItem|" +
            size + "||0|0|0|0\r\n");
    Start();
    ASSERT_NE(OpenNew(), nullptr);
    ASSERT_EQ(SizeText(editor), std::wstring(size.begin(), size.end())) << "the class-and-size rule fits the editor";
    Popup ad = StartPopup(L"--title \"e2e blocked while editing\" --pos 10 20");
    ASSERT_FALSE(ad.windows.empty());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ad.Main()); }, 5000)) << "blocked with the editor open";
    // That pass walked every rule: neither the title rule nor the class rule touched the editor.
    EXPECT_TRUE(IsWindowVisible(editor));
}

// A pass never takes user commands while it waits: the editor opened in the middle of a long
// pass (a popup that keeps every close request waiting) comes up once the pass is over, and
// the passes go on under the editor's own message loop.
TEST_F(Editor, BlockingGoesOnWhenTheEditorIsOpenedDuringALongPass) {
    WriteBytes(app.File(L"PublicData.txt"),
               "261215\r\n"
               "e2e slow stubborn||||0|0|0|0\r\n"
               "e2e new popup||||0|0|0|0\r\n");
    TempDir dir;
    const std::wstring log = dir.File(L"slow.txt");
    Popup slow =
        StartPopup(L"--title \"e2e slow stubborn\" --ignore-close --close-delay-ms 300 --log-file " + QuoteArg(log));
    ASSERT_FALSE(slow.windows.empty());
    Start();
    const auto closes = [&] {
        const std::string text = ReadFileBytes(log);
        size_t n = 0;
        for (size_t at = text.find("close "); at != std::string::npos; at = text.find("close ", at + 1)) ++n;
        return n;
    };
    // Passes are running and each waits 300 ms for the popup. The moment the next close
    // request arrives, a pass is in the middle of it: the user presses "+" right then.
    ASSERT_TRUE(WaitUntil([&] { return closes() >= 2; }, 10000));
    const size_t before = closes();
    ASSERT_TRUE(WaitUntil([&] { return closes() > before; }, 5000, 1));
    ASSERT_NE(OpenNew(), nullptr);

    Popup ad = StartPopup(L"--title \"e2e new popup\" --pos 10 20");
    ASSERT_FALSE(ad.windows.empty());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ad.Main()); }, 5000)) << "blocked while the editor is open";
    EXPECT_TRUE(IsWindowVisible(editor));
    const size_t during = closes();
    EXPECT_TRUE(WaitUntil([&] { return closes() > during; }, 5000)) << "the stubborn popup is still asked every tick";
}

}  // namespace
