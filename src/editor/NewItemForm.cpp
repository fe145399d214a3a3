/*
 * Runs the rule editor dialog. CreateForm sets the create and show handlers and builds the hidden
 * form, whose CreateControls lays out the controls and wires their handlers; PrepareEdit then
 * loads a rule or blank defaults before a showing. The OK button validates the fields and adds or
 * modifies the entry in the shared rule list, the report button sends the same fields to the
 * update service through the main window's request runner, and the crosshair picker fills the
 * fields and PickedWindow from a window on screen. WndProc cancels a pick when the dialog closes
 * or hides and answers the two query messages that let outside test programs read the picker state
 * and the cursor labels.
 */
#include "editor/NewItemForm.h"

#include <initializer_list>
#include <vector>

#include "editor/RuleReport.h"
#include "online/UpdateService.h"
#include "rules/Engine.h"
#include "rules/RuleFile.h"
#include "rules/RuleTransfer.h"
#include "rules/StrUtil.h"
#include "ui/App.h"
#include "ui/Resources.h"
#include "win/MessageIds.h"
#include "win/Win32Desktop.h"

namespace kv {

namespace {

const wchar_t kForceTerminateText[] = L"强制结束掉该进程，不进行窗口匹配";
// Time limit for one report request, in milliseconds.
constexpr unsigned kReportTimeoutMs = 5000;
const wchar_t kReportFailed[] = L"上传广告信息失败, 请检查网络连接后再试一次!";
const wchar_t kMouseClkText[] = L"模拟点击关闭按钮(专治顽固窗口,常规方法关不掉的)";

}  // namespace

// args_ holds non-owning pointers to the rule list and the request runner; both must outlive the
// dialog, since the handlers dereference them.
TFrmNewItem::TFrmNewItem(NewItemFormArgs args) : args_(std::move(args)) {}

TFrmNewItem::~TFrmNewItem() = default;

void TFrmNewItem::CreateForm() {
    // Set before Create, because FormCreate runs inside it and must already be wired.
    onCreate = [this](ui::Component*) { FormCreate(); };
    onShow = [this](ui::Component*) { FormShow(); };
    ui::FormCreateArgs a;
    a.windowClass = L"TFrmNewItem";
    a.caption = L"添加/修改内容";
    a.clientWidth = 477;
    a.clientHeight = 265;
    a.style = ui::FormStyle::FixedDialog;
    a.centered = true;
    a.taskbarButton = false;
    // Owned by the main window and given no taskbar button of its own.
    a.ownerWindow = args_.mainWindow;
    Create(a);
}

// Layout ------------------------------------------------------------------------------------

void TFrmNewItem::CreateControls() {
    const ui::Font font = ui::DialogFont();

    ui::GroupBoxCreateArgs g;
    g.parent = this;
    g.name = L"grp1";
    g.bounds = {8, 11, 353, 214};
    g.text = L"屏蔽窗口内容";
    g.font = font;
    grp1 = ui::GroupBox::Create(g);

    // Every label shares the dialog font in the system button-text colour; the ones created
    // disabled are those chkMouseClkClick later turns on.
    auto label = [&](ui::Container* parent, const wchar_t* name, const std::wstring& text, int x, int y,
                     bool enabled = true) {
        ui::LabelCreateArgs a;
        a.parent = parent;
        a.name = name;
        a.text = text;
        a.bounds = {x, y, 0, 0};
        a.font = font;
        a.font.color = GetSysColor(COLOR_BTNTEXT);
        a.enabled = enabled;
        return ui::Label::Create(a);
    };
    // Edits always go into grp1.
    auto edit = [&](const wchar_t* name, ui::Bounds b, const std::wstring& text, bool readOnly, bool enabled) {
        ui::EditCreateArgs a;
        a.parent = grp1;
        a.name = name;
        a.bounds = b;
        a.text = text;
        a.readOnly = readOnly;
        a.enabled = enabled;
        a.font = font;
        return ui::Edit::Create(a);
    };
    auto check = [&](const wchar_t* name, ui::Bounds b, const std::wstring& text, const wchar_t* hint) {
        ui::CheckBoxCreateArgs a;
        a.parent = grp1;
        a.name = name;
        a.bounds = b;
        a.text = text;
        a.hint = hint;
        a.font = font;
        return ui::CheckBox::Create(a);
    };

    lbl1 = label(grp1, L"lbl1", L"窗口标题", 12, 23);
    edtCaption = edit(L"edtCaption", {72, 20, 177, 21}, L"", false, true);
    lbl4 = label(grp1, L"lbl4", L"*表示任意", 253, 25);
    lbl2 = label(grp1, L"lbl2", L"窗口类名", 12, 53);
    // Class and size are read-only: only the picker or PrepareEdit fills them.
    edtClass = edit(L"edtClass", {72, 50, 177, 21}, L"", true, true);
    lbl3 = label(grp1, L"lbl3", L"窗口大小", 12, 84);
    edtSize = edit(L"edtSize", {72, 81, 177, 21}, L"", true, true);
    chkForceTerminate = check(L"chkForceTerminate", {12, 112, 221, 17}, kForceTerminateText,
                              L"直接强制结束进程,适用于单个进程就是广告程序的情况");
    chkForceTerminate->onClick = [this](ui::Component*) { chkForceTerminateClick(); };
    lbl6 = label(grp1, L"lbl6", L"进程名字", 34, 135);
    // Disabled until the force-terminate box is checked (chkForceTerminateClick).
    edtProcName = edit(L"edtProcName", {86, 130, 163, 21}, L"", false, false);
    chkMouseClk = check(L"chkMouseClk", {12, 157, 295, 17}, kMouseClkText, L"通过模拟点击的方法,关闭顽固广告");
    chkMouseClk->onClick = [this](ui::Component*) { chkMouseClkClick(); };
    lbl5 = label(grp1, L"lbl5", L"关闭按钮相对右上角的偏移量", 28, 180, false);
    lbl7 = label(grp1, L"lbl7", L"X:", 192, 181, false);
    // The offsets start at 12 each, the same defaults PrepareEdit writes for a new rule; they,
    // their labels and btnTest stay disabled until the mouse-click box is checked.
    edtOffsetX = edit(L"edtOffsetX", {203, 177, 33, 21}, L"12", false, false);
    Label2 = label(grp1, L"Label2", L"Y:", 241, 181, false);
    edtOffsetY = edit(L"edtOffsetY", {252, 177, 33, 21}, L"12", false, false);

    ui::ButtonCreateArgs t;
    t.parent = grp1;
    t.name = L"btnTest";
    t.bounds = {293, 177, 33, 21};
    t.text = L"测试";
    t.hint = L"先使用右侧的准星选中窗口,再测试模拟点击的坐标";
    t.enabled = false;
    t.noFocus = true;
    t.font = font;
    btnTest = ui::Button::Create(t);
    btnTest->onClick = [this](ui::Component*) { btnTestClick(); };

    ui::ButtonCreateArgs ok;
    ok.parent = this;
    ok.name = L"btn1";
    ok.bounds = {136, 231, 92, 25};
    ok.text = L"确定";
    ok.font = font;
    btn1 = ui::Button::Create(ok);
    btn1->onClick = [this](ui::Component*) { btn1Click(); };

    Label1 = label(this, L"Label1", L"拖动这里获取窗口", 371, 30);

    ui::PanelCreateArgs p;
    p.parent = this;
    p.name = L"pnl1";
    p.bounds = {378, 54, 84, 78};
    p.color = GetSysColor(COLOR_BTNFACE);
    p.border = true;
    p.hint = L"拖拽下方图标到指定广告窗口上,可自动获取窗口信息";
    pnl1 = ui::Panel::Create(p);

    WindowPickerCreateArgs picker;
    picker.parent = pnl1;
    picker.name = L"imgFocus";
    picker.bounds = {26, 22, 32, 32};
    picker.hint = L"拖动该图标选择目标窗口";
    picker.settingsKey = args_.settingsKey;
    // The picker owns the crosshair image and its timer; imgFocus and tmrFocus are plain pointers
    // into it, valid while picker_ lives.
    picker_ = std::make_unique<WindowPicker>(picker);
    imgFocus = picker_->Image();
    tmrFocus = picker_->Timer();
    // Pressing the image starts a pick and releasing it ends it.
    imgFocus->onMouseDown = [this](ui::Component*, ui::MouseButton, ui::ShiftState, int, int) { imgFocusMouseDown(); };
    imgFocus->onMouseUp = [this](ui::Component*, ui::MouseButton, ui::ShiftState, int, int) { imgFocusMouseUp(); };
    // During a pick each candidate window is shown in the fields as it comes.
    picker_->onCandidate = [this](const PickCandidate& c) { ShowCandidate(c); };

    ui::ButtonCreateArgs up;
    up.parent = this;
    up.name = L"btnUploadRule";
    up.bounds = {378, 139, 84, 25};
    up.text = L"上报该广告";
    up.font = font;
    btnUploadRule = ui::Button::Create(up);
    btnUploadRule->onClick = [this](ui::Component*) { btnUploadRuleClick(); };

    // Below the report button rather than under it, where a windowed button would hide them.
    lblX = label(this, L"lblX", L"", 384, 172);
    // lblX and lblY are the texts WM_KVQUERYEDITORLABEL sends back.
    lblY = label(this, L"lblY", L"", 384, 191);

    // Runs last, once every box has its window.
    FixTabOrder();
}

void TFrmNewItem::FixTabOrder() {
    // The tab order is the windows' Z order: the group's boxes go in the order the design
    // gives, which is not the order they sit on the form.
    const std::vector<HWND> order = {edtCaption->Hwnd(),  edtClass->Hwnd(),          edtSize->Hwnd(),
                                     chkMouseClk->Hwnd(), edtProcName->Hwnd(),       edtOffsetX->Hwnd(),
                                     edtOffsetY->Hwnd(),  chkForceTerminate->Hwnd(), btnTest->Hwnd()};
    // Each window is placed right after the previous one in Z order, the first at the top, so the
    // list's order becomes the Tab order; position, size and activation stay untouched.
    HWND after = HWND_TOP;
    for (HWND w : order) {
        SetWindowPos(w, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = w;
    }
}

// Life cycle --------------------------------------------------------------------------------

void TFrmNewItem::FormCreate() {
    // A fresh dialog edits nothing and has no picked window.
    EditIndex = -1;
    PickedWindow = nullptr;
    // A run that ended mid-pick left the crosshair as the system's arrow: put the arrow back.
    if (!args_.settingsKey.empty()) RestoreCursorsLeftByCrash(args_.settingsKey);
}

void TFrmNewItem::FormShow() {
    CenterOnScreen();
    // The crosshair picture is loaded anew at each showing.
    ui::ShowBitmapResource(imgFocus, L"ImgDrag_Focus");
}

void TFrmNewItem::PrepareEdit(int32_t index, const TRuleInfo* rule) {
    // -1 means a new rule, which btn1Click adds; any other index is modified in place.
    EditIndex = index;
    if (rule) {
        edtCaption->SetText(rule->Caption);
        edtClass->SetText(rule->ClassName);
        edtSize->SetText(rule->Size);
        // Through SetCheckedFromCode so the enabled state of the dependent boxes follows the
        // loaded flags.
        SetCheckedFromCode(chkForceTerminate, rule->ForceTerminate, &TFrmNewItem::chkForceTerminateClick);
        edtProcName->SetText(rule->ProcName);
        edtOffsetX->SetText(std::to_wstring(rule->OffsetX));
        edtOffsetY->SetText(std::to_wstring(rule->OffsetY));
        SetCheckedFromCode(chkMouseClk, rule->MouseClk, &TFrmNewItem::chkMouseClkClick);
    } else {
        // Blank rule: empty texts, both boxes unchecked, offsets back to 12.
        edtCaption->SetText(L"");
        edtClass->SetText(L"");
        edtSize->SetText(L"");
        SetCheckedFromCode(chkForceTerminate, false, &TFrmNewItem::chkForceTerminateClick);
        edtProcName->SetText(L"");
        edtOffsetX->SetText(L"12");
        edtOffsetY->SetText(L"12");
        SetCheckedFromCode(chkMouseClk, false, &TFrmNewItem::chkMouseClkClick);
    }
}

void TFrmNewItem::SetCheckedFromCode(ui::CheckBox* box, bool checked, void (TFrmNewItem::*handler)()) {
    // When the box already has that state neither it nor its dependants are touched, so their
    // enabled states must already match it.
    if (box->Checked() == checked) return;
    box->SetChecked(checked);
    (this->*handler)();
}

// Enable rules ------------------------------------------------------------------------------

void TFrmNewItem::chkForceTerminateClick() {
    // Terminating by process makes the window fields irrelevant: they turn off and the process
    // name with its label turns on, and the reverse when unchecked.
    const bool byProcess = chkForceTerminate->Checked();
    edtCaption->SetEnabled(!byProcess);
    edtClass->SetEnabled(!byProcess);
    edtSize->SetEnabled(!byProcess);
    lbl6->SetEnabled(byProcess);
    edtProcName->SetEnabled(byProcess);
}

void TFrmNewItem::chkMouseClkClick() {
    const bool click = chkMouseClk->Checked();
    // All six offset controls follow the box together.
    for (ui::Control* c : std::initializer_list<ui::Control*>{lbl5, lbl7, Label2, edtOffsetX, edtOffsetY, btnTest})
        c->SetEnabled(click);
}

// OK and report -----------------------------------------------------------------------------

void TFrmNewItem::ShowConversionError(const std::wstring& text) {
    // The standard error box, owned by this dialog: owned by the disabled main window it would
    // enable that window again when it closes, under the modal dialog.
    ui::MsgBox(Hwnd(), L"'" + text + L"' is not a valid integer value", MB_OK | MB_ICONERROR);
}

bool TFrmNewItem::ReadOffset(ui::Edit* box, int32_t& out) {
    const std::wstring text = box->Text();
    // On success out holds the value; on failure the text is quoted in the error box.
    if (TryParseInt32(text, out)) return true;
    ShowConversionError(text);
    return false;
}

// Checks run in order and the first failure shows a message and leaves the dialog open: empty
// caption, the one refused caption, then both offsets. The caption is required even when
// force-terminate has disabled its box, and the offsets are parsed even with mouse-click off.
void TFrmNewItem::btn1Click() {
    const std::wstring caption = edtCaption->Text();
    if (caption.empty()) {
        ui::MsgBox(Hwnd(), kEmptyTitleMessage);
        return;
    }
    if (caption == L"开始") {
        ui::MsgBox(Hwnd(), kStartMenuMessage);
        return;
    }
    TRuleInfo rule;
    // Short-circuit: a bad X stops before Y is read, so at most one error box appears.
    if (!ReadOffset(edtOffsetX, rule.OffsetX) || !ReadOffset(edtOffsetY, rule.OffsetY)) return;
    rule.Caption = caption;
    rule.ClassName = edtClass->Text();
    rule.Size = edtSize->Text();
    rule.ProcName = edtProcName->Text();
    rule.ForceTerminate = chkForceTerminate->Checked();
    rule.MouseClk = chkMouseClk->Checked();
    // A failing add or modify reports through OpResult; its Error text is shown and the dialog
    // stays open.
    const OpResult r = EditIndex == -1 ? AddRule(*args_.rules, rule) : ModifyRule(*args_.rules, EditIndex, rule);
    if (!r) {
        ui::MsgBox(Hwnd(), r.Error, MB_OK | MB_ICONERROR);
        return;
    }
    // Only a stored rule sets the modal result.
    SetModalResult(ui::mrOk);
}

void TFrmNewItem::btnUploadRuleClick() {
    // One request at a time (the button is off meanwhile).
    if (!args_.requests || args_.requests->Busy()) return;
    // The report takes the raw texts, offsets included, without the integer check OK applies.
    RuleReportFields f;
    f.Caption = edtCaption->Text();
    f.ClassName = edtClass->Text();
    f.Size = edtSize->Text();
    f.ForceTerminate = chkForceTerminate->Checked();
    f.ProcName = edtProcName->Text();
    f.MouseClk = chkMouseClk->Checked();
    f.OffsetX = edtOffsetX->Text();
    f.OffsetY = edtOffsetY->Text();
    // The same text is shown in the confirmation and sent in the URL.
    const std::wstring report = RuleReportText(f);
    if (!ui::AskYesNo(Hwnd(), L"上传广告窗口信息到服务器",
                      L"上传的广告窗口信息将会自动集成到公共数据库中,集全部网友的力量一起消灭广告!\r\r"
                      L"上传的广告信息如下:\r" +
                          report))
        return;
    // The answer is shown as it comes. A failed request says so; the fields stay as they
    // are, so the user can send them again.
    args_.requests->Start(RuleReportUrl(UpdateServiceBaseUrl(), report), kReportTimeoutMs, [this](RequestResult& r) {
        // A failure shows only the fixed message; on success the server's reply text is shown.
        if (!r.ok) {
            ui::MsgBox(Hwnd(), kReportFailed);
            return;
        }
        ui::MsgBox(Hwnd(), L"上传广告信息成功, 感谢您的分享!\r\r服务器返回结果:" + r.body.Text);
    });
}

// Picker ------------------------------------------------------------------------------------

void TFrmNewItem::imgFocusMouseDown() {
    picker_->Begin();
}

void TFrmNewItem::imgFocusMouseUp() {
    picker_->End();
}

void TFrmNewItem::ShowCandidate(const PickCandidate& c) {
    // Nothing to take: the fields keep what they show.
    if (!c.window) return;
    // Fields are replaced, not merged: size, class, process name, cursor position and title all
    // come from the candidate.
    edtSize->SetText(c.size);
    edtClass->SetText(c.className);
    edtProcName->SetText(c.exeName);
    lblX->SetText(L"X:" + std::to_wstring(c.cursor.x));
    lblY->SetText(L"Y:" + std::to_wstring(c.cursor.y));
    edtCaption->SetText(c.title);
    // Kept for btnTest; a later candidate replaces it.
    PickedWindow = c.window;
}

void TFrmNewItem::btnTestClick() {
    RECT r;
    // The picked window must still exist and yield its rectangle; otherwise the button does
    // nothing.
    if (!PickedWindow || !IsWindow(PickedWindow) || !GetWindowRect(PickedWindow, &r)) return;
    int32_t x = 0, y = 0;
    if (!ReadOffset(edtOffsetX, x) || !ReadOffset(edtOffsetY, y)) return;
    Win32Desktop desktop;
    WinPoint at{};
    // Only moves the cursor to the computed point so the user sees where a click would land; no
    // click is sent.
    if (ScanEngine::ClickPoint(desktop, ToWinHandle(PickedWindow), x, y, at)) SetCursorPos(at.x, at.y);
}

// Window procedure --------------------------------------------------------------------------

bool TFrmNewItem::AnswerLabelQuery(HWND replyTo, LPARAM which) {
    // Only 0 (lblX) and 1 (lblY) are answered, and only with a window to reply to; anything else
    // makes WndProc answer 0.
    if (!replyTo || (which != 0 && which != 1)) return false;
    const std::wstring text = (which == 0 ? lblX : lblY)->Text();
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(which);
    // Byte count of the UTF-16 text without a terminating NUL; an empty label sends zero bytes.
    data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(text.data());
    DWORD_PTR ignored = 0;
    // SMTO_ABORTIFHUNG with a 3000 ms limit keeps a hung asker from freezing the dialog; the
    // answer is 1 only when the send succeeded. wParam names this dialog as the sender.
    return SendMessageTimeoutW(replyTo, WM_COPYDATA, reinterpret_cast<WPARAM>(Hwnd()), reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, 3000, &ignored) != 0;
}

LRESULT TFrmNewItem::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            // No default or cancel button: Enter and Escape do nothing special.
            if (lp == 0 && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) return 0;
            break;
        case WM_CLOSE:
            // A running pick is cancelled when the dialog closes or is hidden, so it never
            // outlives the visible dialog.
            picker_->Cancel();
            break;
        case WM_SHOWWINDOW:
            if (!wp) picker_->Cancel();
            break;
        case WM_ACTIVATE:
            // Each opening starts with the focus on the first box that takes it.
            if (LOWORD(wp) != WA_INACTIVE && !IsChild(Hwnd(), GetFocus())) {
                // Only when the focus is not already inside the dialog: the base form handles
                // activation, then the first tab stop takes the focus.
                LRESULT r = ui::Form::WndProc(msg, wp, lp);
                if (HWND first = GetNextDlgTabItem(Hwnd(), nullptr, FALSE)) SetFocus(first);
                return r;
            }
            break;
        case WM_KVQUERYEDITORLABEL:
            return AnswerLabelQuery(reinterpret_cast<HWND>(wp), lp) ? 1 : 0;
        case WM_KVQUERYPICKING:
            // 1 while the picker is mid-pick.
            return picker_->Picking() ? 1 : 0;
        default:
            break;
    }
    return ui::Form::WndProc(msg, wp, lp);
}

}  // namespace kv
