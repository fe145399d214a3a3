/*
 * A modal dialog for the never-touch list, built in two steps: CreateForm makes the hidden
 * fixed-size window owned by owner_, and CreateControls fills it with a list, a name box and three
 * buttons. Every change goes through the session. The list view is only a copy of
 * session_.NeverTouch().Names(), refilled on each showing and after each successful add or remove.
 * Close ends the modal loop with mrOk.
 */
#include "app/everyday/NeverTouchDialog.h"

#include "rules/NeverTouch.h"
#include "ui/App.h"

namespace kv {

TFrmNeverTouch::TFrmNeverTouch(ProgramSession& session, HWND owner) : session_(session), owner_(owner) {}

void TFrmNeverTouch::CreateForm() {
    ui::FormCreateArgs a;
    a.windowClass = L"TFrmNeverTouch";
    a.caption = L"白名单";
    a.clientWidth = 330;
    a.clientHeight = 262;
    a.style = ui::FormStyle::FixedDialog;
    a.centered = true;
    a.taskbarButton = false;
    // With no taskbar button, being owned by owner_ keeps the dialog above that window.
    a.ownerWindow = owner_;
    Create(a);
    // The list changes elsewhere too (a history row's "不再拦截此程序"): each showing lists it anew.
    onShow = [this](ui::Component*) { ShowNames(); };
}

void TFrmNeverTouch::CreateControls() {
    const ui::Font font = ui::DialogFont();
    ui::LabelCreateArgs l;
    l.parent = this;
    l.name = L"lblInfo";
    l.text = L"白名单中的程序, 任何规则都不会关闭、结束或点击它的窗口。";
    l.bounds = {10, 10, 0, 0};
    l.font = font;
    l.font.color = GetSysColor(COLOR_BTNTEXT);
    lblInfo = ui::Label::Create(l);

    ui::ListViewCreateArgs lv;
    lv.parent = this;
    lv.name = L"lvNames";
    lv.bounds = {10, 32, 310, 160};
    lv.columns = {{L"程序文件名", 285}};
    lv.font = font;
    lvNames = ui::ListView::Create(lv);

    ui::EditCreateArgs e;
    e.parent = this;
    e.name = L"edtName";
    e.bounds = {10, 200, 220, 23};
    e.font = font;
    edtName = ui::Edit::Create(e);
    SendMessageW(edtName->Hwnd(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"例如 notepad.exe"));

    // Captures font and this by reference; it is called only within this method, while font still
    // exists.
    auto button = [&](const wchar_t* name, const wchar_t* text, ui::Bounds b) {
        ui::ButtonCreateArgs a;
        a.parent = this;
        a.name = name;
        a.text = text;
        a.bounds = b;
        a.font = font;
        return ui::Button::Create(a);
    };
    btnAdd = button(L"btnAdd", L"添加", {238, 199, 82, 25});
    btnRemove = button(L"btnRemove", L"删除选中", {10, 230, 90, 25});
    btnClose = button(L"btnClose", L"关闭", {238, 230, 82, 25});
    btnAdd->onClick = [this](ui::Component*) { btnAddClick(); };
    btnRemove->onClick = [this](ui::Component*) { btnRemoveClick(); };
    btnClose->onClick = [this](ui::Component*) { SetModalResult(ui::mrOk); };
}

void TFrmNeverTouch::ShowNames() {
    lvNames->Clear();
    for (const std::wstring& name : session_.NeverTouch().Names()) lvNames->AppendRow(name);
}

void TFrmNeverTouch::btnAddClick() {
    const std::wstring name = edtName->Text();
    // Both checks run before the session is asked, so each failure gets its own message box owned
    // by this dialog.
    if (!NeverTouchList::IsFileName(name)) {
        ui::MsgBox(Hwnd(), L"请输入程序的文件名, 例如 notepad.exe");
        return;
    }
    if (session_.NeverTouch().Contains(name)) {
        ui::MsgBox(Hwnd(), L"该程序已在白名单中。");
        return;
    }
    if (!session_.AddNeverTouch(name)) return;  // the session showed why
    // The box is emptied and the list refilled only on success, so a rejected name stays in the
    // box to be corrected.
    edtName->SetText(L"");
    ShowNames();
}

void TFrmNeverTouch::btnRemoveClick() {
    const int row = lvNames->SelectedIndex();
    // No selected row means there is nothing to remove.
    if (row < 0) return;
    // The name comes back from the row's first cell, so removal goes by the text shown. The list
    // is refilled only when the session reports a removal.
    if (session_.RemoveNeverTouch(lvNames->Cell(row, 0))) ShowNames();
}

}  // namespace kv
