/*
 * Wraps a system EDIT window as the toolkit's single-line edit box. Create adopts the object into
 * the form, applies the font and common arguments, and then makes the window with ES_READONLY
 * taken from the arguments. The text is kept only in the window. Change notifications reflected by
 * the container come back through HandleReflected and raise onChange.
 */
#include "ui/Edit.h"

#include "ui/Form.h"

namespace kv::ui {

Edit::Edit(Container* parent) : Control(parent, L"TEdit") {}

Edit* Edit::Create(const EditCreateArgs& a) {
    auto* e = a.parent->OwnerForm()->Adopt(std::make_unique<Edit>(a.parent));
    e->Control::SetFont(a.font);
    e->ApplyArgs(a);
    // readOnly_ mirrors the ES_READONLY style, so ReadOnly answers without querying the window.
    e->readOnly_ = a.readOnly;
    e->CreateChildWindow(L"EDIT", a.text, WS_TABSTOP | ES_AUTOHSCROLL | (a.readOnly ? ES_READONLY : 0),
                         WS_EX_CLIENTEDGE);
    return e;
}

std::wstring Edit::Text() const {
    return HwndGetText(Hwnd());
}
void Edit::SetText(const std::wstring& text) {
    HwndSetText(Hwnd(), text);
}

void Edit::SetReadOnly(bool v) {
    readOnly_ = v;
    SendMessageW(Hwnd(), EM_SETREADONLY, v ? TRUE : FALSE, 0);
}

bool Edit::HandleReflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
    // Every EN_CHANGE raises onChange, with no check of what caused the change.
    if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE) {
        if (onChange) onChange(this);
        result = 0;
        return true;
    }
    if (msg == WM_CTLCOLORSTATIC) {  // read-only and disabled edits keep the system look
        // Returning true here keeps the container's own colour branch from painting read-only and
        // disabled edits with the container colour.
        result = DefWindowProcW(GetParent(Hwnd()), msg, wp, reinterpret_cast<LPARAM>(Hwnd()));
        return true;
    }
    return false;
}

}  // namespace kv::ui
