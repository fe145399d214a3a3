/*
 * Wraps a system auto check box BUTTON window as the toolkit's check box. Create adopts the object
 * into the parent's form, sets its font and common arguments before the window exists so that
 * CreateChildWindow builds it from that state, and then applies the initial check state. Click
 * notifications that the container reflects back arrive in HandleReflected and raise onClick.
 */
#include "ui/CheckBox.h"

#include "ui/Form.h"

namespace kv::ui {

CheckBox::CheckBox(Container* parent) : Control(parent, L"TCheckBox") {}

CheckBox* CheckBox::Create(const CheckBoxCreateArgs& a) {
    auto* c = a.parent->OwnerForm()->Adopt(std::make_unique<CheckBox>(a.parent));
    c->Control::SetFont(a.font);
    c->ApplyArgs(a);
    c->CreateChildWindow(L"BUTTON", a.text, WS_TABSTOP | BS_AUTOCHECKBOX);
    // This must come after CreateChildWindow, because the check state is kept only in the window
    // and Checked reads it back with BM_GETCHECK.
    c->SetChecked(a.checked);
    return c;
}

bool CheckBox::Checked() const {
    return SendMessageW(Hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void CheckBox::SetChecked(bool v) {
    SendMessageW(Hwnd(), BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0);
}
std::wstring CheckBox::Text() const {
    return HwndGetText(Hwnd());
}
void CheckBox::SetText(const std::wstring& text) {
    HwndSetText(Hwnd(), text);
}

bool CheckBox::HandleReflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
    // Both click and double-click notification codes raise onClick, and the message is reported as
    // handled with result 0.
    if (msg == WM_COMMAND && (HIWORD(wp) == BN_CLICKED || HIWORD(wp) == BN_DOUBLECLICKED)) {
        Click();
        result = 0;
        return true;
    }
    return false;
}

}  // namespace kv::ui
