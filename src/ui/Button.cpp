/*
 * Wraps a native push button. Create has the owner form adopt the control and sets its font and
 * arguments before the window exists. For noFocus buttons it subclasses the window so a click
 * neither activates it nor keeps the focus. BN_CLICKED notifications reflected back to the control
 * become Click calls.
 */
#include "ui/Button.h"

#include <commctrl.h>

#include "ui/Form.h"

namespace kv::ui {

namespace {
// A button that never takes the focus: a click leaves the focus where it was.
LRESULT CALLBACK NoFocusProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    // Returning MA_NOACTIVATE keeps a mouse click from activating the window.
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (msg == WM_SETFOCUS) {
        // Focus goes back to the window that had it; the button keeps the focus only when no
        // window had it before.
        if (HWND prev = reinterpret_cast<HWND>(wp)) SetFocus(prev);
        return 0;
    }
    return DefSubclassProc(h, msg, wp, lp);
}
}  // namespace

Button::Button(Container* parent) : Control(parent, L"TButton") {}

Button* Button::Create(const ButtonCreateArgs& a) {
    auto* b = a.parent->OwnerForm()->Adopt(std::make_unique<Button>(a.parent));
    b->Control::SetFont(a.font);
    b->ApplyArgs(a);
    // noFocus buttons also leave out WS_TABSTOP, so the Tab key skips them.
    b->CreateChildWindow(L"BUTTON", a.text,
                         (a.noFocus ? 0 : WS_TABSTOP) | (a.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
    if (a.noFocus && b->Hwnd()) SetWindowSubclass(b->Hwnd(), &NoFocusProc, 1, 0);
    return b;
}

std::wstring Button::Text() const {
    return HwndGetText(Hwnd());
}
void Button::SetText(const std::wstring& text) {
    HwndSetText(Hwnd(), text);
}
void Button::PerformClick() {
    // BM_CLICK produces the same BN_CLICKED notification as a real click, so Click runs through
    // HandleReflected.
    SendMessageW(Hwnd(), BM_CLICK, 0, 0);
}

bool Button::HandleReflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        Click();
        result = 0;
        return true;
    }
    return false;
}

}  // namespace kv::ui
